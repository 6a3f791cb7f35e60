#pragma once
// What the user's rules and past decisions make of plans: the rules ("always" or "never" clean a
// path) and the learner's preferences applied to a scan's items, the decisions a recorded clean
// teaches, and the patterns learnt. The engine owns one. It keeps nothing itself (the history
// database holds the rules and the decisions) and may be used from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Learning/DecisionEvent.h"
#include "BMEngine/Learning/Learner.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/Operation.h"

namespace tidora {

class PlanLearning {
public:
    struct Result {
        std::vector<PlanItem> items;
        std::vector<SkipNote> skipped;
    };

    // Only decisions this recent count: 360 days, in seconds.
    static constexpr double decisionWindow = 31'104'000;

    // `store`: absent when the history database is unavailable (then no rule applies and nothing is
    // learnt). `ruleTitles`: each rule's title by its id, for the notes the user reads.
    PlanLearning(std::shared_ptr<OperationStore> store, std::string home,
                 std::map<std::string, std::string> ruleTitles);

    // The rule deciding for a path: the longest rule path at or above it, ignoring letter case;
    // the first of equally long ones.
    static std::optional<UserPreference> preference(const std::string& path,
                                                    const std::vector<UserPreference>& rules);
    // Whether learning leaves the rule's items alone: neither assessed nor recorded as decisions
    // (application bundles and data, Docker volumes, files the user picked).
    static bool leavesAlone(std::string_view ruleID);

    // The user's rules and the learned preferences applied to a scan's items: items under a never
    // rule become skip notes. Never fails: unreadable rules or decisions count as none.
    Result apply(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date now) const;
    // What a recorded clean teaches, from the plan as it was before the clean, dated `now`.
    std::vector<DecisionEvent> decisions(const CleanRequest& request, const CleanPlan& plan,
                                         const OperationSummary& summary, ClientKind actor,
                                         Date now) const;
    // The patterns the decisions (of the decision window) show, at most `limit` (at least one).
    std::vector<LearnedPattern> patterns(const std::vector<DecisionEvent>& decisions, Date now,
                                         std::int64_t limit) const;

private:
    const std::shared_ptr<OperationStore> m_store;
    const std::string m_home;
    const std::map<std::string, std::string> m_ruleTitles;
    const Learner m_learner{7'776'000, 2.0, 0.8, 0.3};
};

}  // namespace tidora

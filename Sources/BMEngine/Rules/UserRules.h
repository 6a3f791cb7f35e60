#pragma once
// The rules and what was learnt, as clients see them: the engine's cleaning rules, the user's
// "always" and "never" rules (listed, added, removed) and the learned patterns (listed,
// forgotten). The rules and the decisions live in the history database; this keeps nothing of its
// own and may be used from any thread. (What rules and learning do to a plan: PlanLearning.)

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Learning/PlanLearning.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/Learning.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

class UserRules {
public:
    struct Collaborators {
        // The engine's path rules.
        const std::vector<CleaningRule>& rules;
        const SafetyGuard& safety;
        // Absent when the history database could not be opened.
        std::shared_ptr<OperationStore> store;
        const PlanLearning& learning;
        std::function<Date()> clock;
    };

    explicit UserRules(Collaborators collaborators);

    // The engine's path rules, then the nine rules without paths.
    std::vector<CleaningRule> listRules() const;

    // The user's rules; throws storage_unavailable.
    std::vector<UserPreference> preferences() const;
    // The user's rules; none when they cannot be read.
    std::vector<UserPreference> readablePreferences() const;
    // The paths of the user's never rules; none when they cannot be read.
    std::vector<std::string> neverRulePaths() const;
    // Stores a rule for the canonical form of `path`. Throws invalid_request for a path the safety
    // guard cannot resolve, or an always rule on a path it never cleans.
    UserPreference setPreference(const std::string& path, PreferenceAction action,
                                 const std::optional<std::string>& note) const;
    // The rules left after the removal; throws preference_not_found for an unknown id.
    std::vector<UserPreference> removePreference(const std::string& id) const;

    std::vector<LearnedPattern> learnedPatterns(std::int64_t limit) const;
    // The first 200 learned patterns after forgetting.
    std::vector<LearnedPattern> forget(const std::string& patternKey) const;

private:
    const Collaborators m_with;
};

}  // namespace tidora

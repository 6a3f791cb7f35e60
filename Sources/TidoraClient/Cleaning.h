#pragma once
// A clean of chosen items of a plan the agent holds, as a client runs it: the plan is fetched, the
// items are chosen here, the client may look at them and cancel, one clean request is sent, and a
// clean the agent holds for the user's confirmation becomes an approval request that is waited for.
// The request never claims a person's confirmation: userConfirmed is always false. Also the texts a
// client shows around a clean. Nothing is printed; calls block on the agent client.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "BMXPC/AgentClient.h"

namespace tidora::client::Cleaning {

// Which items of a plan to clean; the ways add up, none narrows another.
struct Selection {
    // The items the agent pre-selected.
    bool selected = false;
    std::vector<std::string> items{};
    std::vector<CleanCategory> categories{};
    bool all = false;

    // True when no way of choosing is given at all.
    bool empty() const { return !selected && items.empty() && categories.empty() && !all; }

    // The plan's items chosen, in plan order, each once. Throws BMError item_not_in_plan naming the
    // ids the plan does not have (sorted, each once), invalid_request when none is chosen.
    std::vector<PlanItem> choose(const CleanPlan& plan) const;

    // The parts of choose for a client with texts of its own: the ids the plan does not have
    // (sorted, each once), and the plan's items chosen, in plan order, each once (maybe none).
    std::set<std::string> unknownIDs(const CleanPlan& plan) const;
    std::vector<PlanItem> chosen(const CleanPlan& plan) const;
};

enum class DryRun { no, yes };

struct Order {
    std::string planID{};
    Selection selection{};
    CleanMode mode = CleanMode::automatic;
    DryRun dryRun = DryRun::no;
    // Seconds to wait for the user's approval when the agent asks for it; 0 or less files the
    // request and does not wait.
    std::int64_t approvalWait = 600;
};

// Where a client shows something or decides. Each may be empty. A BMError thrown by one ends the
// clean with that error.
struct Events {
    // Before a real clean is sent (never for a dry run), with the chosen items; false cancels it.
    std::function<bool(const std::vector<PlanItem>& chosen)> confirm{};
    // The agent asked for the user's confirmation (never for a dry run); the approval request is
    // filed next.
    std::function<void(const BMError& refusal)> refused{};
    // The approval request was filed; the wait for the user starts.
    std::function<void(const ApprovalRequest& filed)> approvalFiled{};
};

// Runs the clean. The summary of the operation the agent ran (directly, or on the user's approval),
// or nothing when `confirm` cancelled it. Throws BMError: the agent's failures unchanged, the
// choice's, and an approval that did not end completed (Approvals::outcome).
std::optional<OperationSummary> run(const AgentClient& client, const Order& order,
                                    const Events& events);

// "About to clean <n> item(s), <size> (mode: <mode>)." and, when some need approval, "<n> item(s)
// need your approval in Tidora:" with the item lines of the first 15 and "  … and <n> more".
std::vector<std::string> previewLines(const std::vector<PlanItem>& chosen, CleanMode mode);

// The text report of a finished or simulated operation: the heading, a line per item, an empty line,
// the totals that are not zero, skipped and failed counts, and the undo line of a real, restorable
// operation.
std::vector<std::string> summaryLines(const OperationSummary& summary);

}  // namespace tidora::client::Cleaning

#pragma once
// Uninstalling an application and the data it keeps, as a client runs it: the agent makes the
// uninstall plan, the items are chosen here, the client shows them and may cancel, and then either
// a dry run is sent or an approval request is filed and waited for. A real uninstall is never sent
// as a direct clean: the user's approval is always needed. Also the texts a client shows around
// it. Nothing is printed; calls block on the agent client.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "BMXPC/AgentClient.h"
#include "TidoraClient/Cleaning.h"

namespace tidora::client::Uninstalling {

// Which items of an uninstall plan to remove.
struct Choice {
    // Only the application itself.
    bool keepData = false;
    // Also the items that only match the application's name, unless their application is running.
    bool includeNameMatches = false;

    // The plan's items to remove, in plan order: with keepData only applications; of those, the
    // items the agent selected and, with includeNameMatches, every other item whose owning
    // application is not running. Throws BMError invalid_request when none is left: the reason of
    // the plan's first skip note, else "Nothing to remove".
    std::vector<PlanItem> choose(const CleanPlan& plan) const;
};

struct Order {
    // A name, a bundle identifier or a bundle path; the agent resolves it.
    std::string app{};
    Choice choice{};
    CleanMode mode = CleanMode::automatic;
    Cleaning::DryRun dryRun = Cleaning::DryRun::no;
    // Seconds to wait for the user's approval; 0 or less files the request and does not wait.
    std::int64_t approvalWait = 600;
    // Shown to the user with the approval request.
    std::optional<std::string> note{};
};

// Where a client shows something or decides. Each may be empty. A BMError thrown by one ends the
// uninstall with that error.
struct Events {
    // The plan and the ids of the chosen items, before anything is sent.
    std::function<void(const CleanPlan& plan, const std::set<std::string>& chosenIDs)> planned{};
    // Before the approval request is filed (never for a dry run), with the chosen items; false
    // cancels the uninstall.
    std::function<bool(const std::vector<PlanItem>& chosen)> confirm{};
    // The approval request was filed; the wait for the user starts.
    std::function<void(const ApprovalRequest& filed)> approvalFiled{};
};

struct Outcome {
    CleanPlan plan{};
    // The dry run's summary, or that of the uninstall the user approved; nothing when cancelled.
    std::optional<OperationSummary> summary{};
};

// Runs the uninstall. Throws BMError: the agent's failures unchanged, the choice's, and an approval
// that did not end completed (Approvals::outcome).
Outcome run(const AgentClient& client, const Order& order, const Events& events);

// The document of a dry run: the plan as the agent made it, all its items, and the dry run's
// summary. Only ever written.
struct DryRunReport {
    CleanPlan plan;
    OperationSummary result;

    static constexpr auto codingFields() {
        return FieldList{field("plan", &DryRunReport::plan),
                         field("result", &DryRunReport::result)};
    }
};

// The listing: "! <reason>" per skip note, one line per item with [x] for the chosen, and the
// "[ ] = kept." legend with the reason of the first item not chosen.
std::vector<std::string> planLines(const CleanPlan& plan, const std::set<std::string>& chosenIDs);
// "Ask Tidora to remove <n> item(s), <size>?"
std::string question(const std::vector<PlanItem>& chosen);
// An empty line, one line per operation item, and the undo line of a real, restorable one.
std::vector<std::string> resultLines(const OperationSummary& summary);

}  // namespace tidora::client::Uninstalling

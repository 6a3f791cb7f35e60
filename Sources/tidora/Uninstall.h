#pragma once
// `tidora uninstall <app>`: removes an application and the data it keeps in the user's Library.
// The agent makes the uninstall plan; the command chooses its items (--keep-data,
// --include-name-matches), lists them, and either runs a dry run or files an approval request and
// waits for the user's decision in the application. A real uninstall is never sent as a direct
// clean: the user's approval is always needed, and a yes at the terminal only lets the command go
// on to ask for it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Uninstall {
    GlobalOptions options;
    // A name, a bundle identifier or a bundle path; the agent resolves it.
    std::string app;
    bool dryRun = false;
    bool includeNameMatches = false;
    bool keepData = false;
    CleanMode mode = CleanMode::automatic;
    bool yes = false;
    // Seconds to wait for the user's approval.
    std::int64_t wait = 600;
    std::optional<std::string> note;

    // The JSON document of a dry run: the plan as the agent made it, all items, and the dry run's
    // summary. Only ever written.
    struct DryRunPayload {
        CleanPlan plan;
        OperationSummary result;

        static constexpr auto codingFields() {
            return std::tuple{field("plan", &DryRunPayload::plan), field("result", &DryRunPayload::result)};
        }
    };

    static CLI::App* configure(CLI::App& root, Uninstall& command);
    int run() const;

    // The plan's items to remove, in plan order: with --keep-data only applications; of those, the
    // items the agent selected and, with --include-name-matches, every other item whose owning
    // application is not running. Throws BMError invalid_request when none is left: the reason of
    // the plan's first skip note, else "Nothing to remove".
    std::vector<PlanItem> choose(const CleanPlan& plan) const;

    // The listing: "! <reason>" per skip note, one line per item with [x] for the chosen, and the
    // "[ ] = kept." legend with the reason of the first item not chosen.
    static void printPlan(const CleanPlan& plan, const std::set<std::string>& chosen);
    // An empty line, one line per operation item, and the undo line of a real, restorable one.
    static void printResult(const OperationSummary& summary);

private:
    int waitForApproval(const AgentClient& client, const CleanRequest& request, bool json) const;
    int report(const OperationSummary& summary, bool json) const;
};

}  // namespace tidora

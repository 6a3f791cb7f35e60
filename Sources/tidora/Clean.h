#pragma once
// `tidora clean`: cleans chosen items of a plan the agent holds. It chooses the items locally, asks
// on an interactive terminal (and refuses to go on unattended without --yes), sends one clean
// request and prints the operation. A clean the agent holds for the user's confirmation becomes an
// approval request that the command waits for. The tool never claims a person's confirmation: its
// requests always carry userConfirmed false.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Clean {
    GlobalOptions options;
    std::string plan;
    bool selected = false;
    std::vector<std::string> items;
    std::vector<CleanCategory> category;
    bool all = false;
    CleanMode mode = CleanMode::automatic;
    bool dryRun = false;
    bool yes = false;
    // Seconds to wait for the user's approval.
    std::int64_t wait = 600;

    static CLI::App* configure(CLI::App& root, Clean& command);
    // Throws CommandLine::UsageError when no selector is given.
    void validate() const;
    int run() const;

    // The plan's items that the selectors choose, in plan order, each once. Throws BMError
    // item_not_in_plan for --items ids the plan does not have, invalid_request when none is chosen.
    std::vector<PlanItem> choose(const CleanPlan& plan) const;

    // The text report of a finished or simulated operation.
    static void printSummary(const OperationSummary& summary);

private:
    int report(const OperationSummary& summary, bool json) const;
    int waitForApproval(const AgentClient& client, const CleanRequest& request, const BMError& refusal, bool json) const;
};

}  // namespace tidora

#pragma once
// `tidora clean`: cleans chosen items of a plan the agent holds (client::Cleaning). On an
// interactive terminal it lists what it is about to clean and asks, and it refuses to go on
// unattended without --yes; a clean the agent holds for the user's confirmation is waited for in
// the application.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/CleanRequest.h"
#include "TidoraClient/Cleaning.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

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

    static CommandLine::Node configure(CommandLine::Node root, Clean& command);
    // The item choice the selectors ask for.
    client::Cleaning::Selection selection() const;
    // Throws CommandLine::UsageError when no selector is given.
    void validate() const;
    // 1 when an item failed, 0 otherwise, or the failure's status.
    int run(Output& out) const;
};

}  // namespace tidora::cli

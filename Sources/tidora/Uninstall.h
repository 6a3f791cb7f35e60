#pragma once
// `tidora uninstall <app>`: removes an application and the data it keeps in the user's Library
// (client::Uninstalling). It lists the items it chose, asks on an interactive terminal, and either
// runs a dry run or waits for the user's approval in the application; a yes at the terminal only
// lets it go on to ask for that approval.

#include <cstdint>
#include <optional>
#include <string>

#include "BMProtocol/CleanRequest.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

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

    static CommandLine::Node configure(CommandLine::Node root, Uninstall& command);
    // JSON: 0 once the agent answered; text: 1 when an item failed, else 0; or the failure's status.
    int run(Output& out) const;
};

}  // namespace tidora::cli

#include "tidora/GlobalOptions.h"

#include <cstdlib>
#include <string_view>

#include <CLI/CLI.hpp>

#include "tidora/Terminal.h"

namespace tidora::cli {

bool GlobalOptions::useJSON() const {
    if (json) return true;
    if (human) return false;
    if (const char* chosen = std::getenv("TIDORA_OUTPUT")) {
        const std::string_view value(chosen);
        if (value == "json") return true;
        if (value == "human") return false;
    }
    return !Terminal::standardOutputIsTerminal();
}

AgentClient GlobalOptions::client() const {
    return AgentClient(
        service, ClientInfo{ClientKind::cli, "tidora", std::string(BMConstants::version)}, 30);
}

void GlobalOptions::add(CLI::App& command, GlobalOptions& options) {
    command.add_flag("--json", options.json,
                     "Emit JSON. Default when stdout is not a terminal or TIDORA_OUTPUT=json.");
    command.add_flag("--human", options.human, "Force human-readable output.");
    // An empty group hides the option from every help text.
    command.add_option("--service", options.service)
        ->group("")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace tidora::cli

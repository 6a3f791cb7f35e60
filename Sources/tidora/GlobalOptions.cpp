/*
 * Implements the shared options: the output choice is settled by the flags first, then the
 * TIDORA_OUTPUT variable, then whether standard output is a terminal, and the agent client is
 * built from the service name.
 */
#include "tidora/GlobalOptions.h"

#include <cstdlib>
#include <string_view>

#include "tidora/CommandLine.h"
#include "tidora/Terminal.h"

namespace tidora::cli {

bool GlobalOptions::useJSON() const {
    if (json) return true;
    if (human) return false;
    // An unset variable, or any other value such as "JSON" or "text", falls through to the
    // terminal test.
    if (const char* chosen = std::getenv("TIDORA_OUTPUT")) {
        const std::string_view value(chosen);
        if (value == "json") return true;
        if (value == "human") return false;
    }
    // Piping into a file or another program gets JSON; an interactive terminal gets text.
    return !Terminal::standardOutputIsTerminal();
}

AgentClient GlobalOptions::client() const {
    return AgentClient(
        service, ClientInfo{ClientKind::cli, "tidora", std::string(BMConstants::version)}, 30);
}

void GlobalOptions::add(CommandLine::Node command, GlobalOptions& options) {
    command.addFlag("--json", options.json,
                    "Emit JSON. Default when stdout is not a terminal or TIDORA_OUTPUT=json.");
    command.addFlag("--human", options.human, "Force human-readable output.");
    // An empty group hides the option from every help text.
    command.addOption("--service", options.service).group("").takeLast();
}

}  // namespace tidora::cli

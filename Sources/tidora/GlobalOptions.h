#pragma once
// The options every command of the tool holds as `options`: the output choice and the hidden
// service name of the agent. Commands build their one agent client from it.

#include <string>

#include "BMProtocol/BMConstants.h"
#include "BMXPC/AgentClient.h"

namespace tidora::cli {

namespace CommandLine {
class Node;
}

struct GlobalOptions {
    bool json = false;
    bool human = false;
    // The agent's service name; the socket of that name in the runtime folder is dialled.
    std::string service = std::string(BMConstants::agentMachServiceName);

    // JSON with --json; else text with --human; else TIDORA_OUTPUT exactly "json" or "human"
    // decides; else JSON exactly when standard output is not a terminal. Reads the environment
    // and the terminal at each call.
    bool useJSON() const;

    // The run's agent client: this service, the tool's identity, a default time-out of 30 s.
    AgentClient client() const;

    // Declares --json, --human and the hidden --service on a command.
    static void add(CommandLine::Node command, GlobalOptions& options);
};

}  // namespace tidora::cli

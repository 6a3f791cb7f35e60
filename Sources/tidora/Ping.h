#pragma once
// `tidora ping`: whether the agent answers, and which agent it is.

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Ping {
    GlobalOptions options;

    static CommandLine::Node configure(CommandLine::Node root, Ping& command);
    // The agent's AgentInfo as JSON, or its two lines. 0, or the failure's status.
    int run(Output& out) const;
};

}  // namespace tidora::cli

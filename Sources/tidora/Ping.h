#pragma once
// `tidora ping`: whether the agent answers, and which agent it is.

#include "tidora/GlobalOptions.h"

namespace tidora {

struct Ping {
    GlobalOptions options;

    static CLI::App* configure(CLI::App& root, Ping& command);
    // The agent's AgentInfo as JSON, or two lines: "agent <version> · pid <pid> · <signing>" and
    // the bundle path (else the executable path). 0, or the failure's status.
    int run() const;
};

}  // namespace tidora

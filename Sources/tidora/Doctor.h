#pragma once
// `tidora doctor`: the health check seen from the terminal. The agent's report, or the finding
// that the agent cannot be reached, plus what the tool sees of itself; the exit status tells
// healthy (0), unhealthy (1), agent unreachable (3) or Full Disk Access missing (4).

#include "TidoraClient/Doctor.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Doctor {
    GlobalOptions options;
    bool openSettings = false;

    static CommandLine::Node configure(CommandLine::Node root, Doctor& command);
    int run(Output& out) const;

    // 3 without an agent; else 4 when the agent has no Full Disk Access, 1 when it reports itself
    // unhealthy, 0 otherwise.
    static int exitStatus(const client::Doctor::Report& report);
};

}  // namespace tidora::cli

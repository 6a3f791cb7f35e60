#pragma once
// `tidora quarantine`: the items waiting in the agent's quarantine, largest first, with the day
// each will be deleted for good. Restoring is `tidora undo`; deleting early is done in the app.

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Quarantine {
    GlobalOptions options;

    static CommandLine::Node configure(CommandLine::Node root, Quarantine& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli

#pragma once
// `tidora undo <operation-id>`: asks the agent to put back what an operation quarantined, trashed
// or moved to the cloud drive, and shows what came back and what stayed where it was.

#include <string>

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Undo {
    GlobalOptions options;
    std::string operationID;

    static CommandLine::Node configure(CommandLine::Node root, Undo& command);
    // 0 whenever the agent answered, however many items came back.
    int run(Output& out) const;
};

}  // namespace tidora::cli

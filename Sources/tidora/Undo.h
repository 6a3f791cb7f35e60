#pragma once
// `tidora undo <operation-id>`: asks the agent to put back what an operation quarantined, trashed
// or moved to the cloud drive, and shows what came back and what stayed where it was.

#include <string>
#include <vector>

#include "BMProtocol/Operation.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Undo {
    GlobalOptions options;
    std::string operationID;

    static CLI::App* configure(CLI::App& root, Undo& command);
    // 0 whenever the agent answered, however many items came back.
    int run() const;

    // "Restored <n> item(s):", a line per restored item, and "  ! <path>: <message>" for each item
    // still restorable that carries a message.
    static std::vector<std::string> lines(const OperationSummary& summary);
};

}  // namespace tidora

#pragma once
// `tidora history`: the operations the agent has recorded, newest first, or one operation item by
// item. Reads only; the history itself and what it keeps belong to the agent.

#include <cstdint>
#include <optional>
#include <string>

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct History {
    GlobalOptions options;
    std::optional<std::string> operationID;
    // Passed to the agent unchanged; ignored when an operation id is given.
    std::int64_t limit = 20;

    static CommandLine::Node configure(CommandLine::Node root, History& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli

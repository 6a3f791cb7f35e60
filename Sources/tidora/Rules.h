#pragma once
// `tidora rules`: the cleaning rules the agent works with.

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Rules {
    GlobalOptions options;

    static CommandLine::Node configure(CommandLine::Node root, Rules& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli

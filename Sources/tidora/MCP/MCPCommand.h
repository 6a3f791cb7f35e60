#pragma once
// `tidora mcp`: the assistant server group. `serve` runs the Model Context Protocol server on
// standard input and output for an assistant that started the tool; it declares no option at all
// and always talks to the agent under its own service name. The group alone shows its help.

#include "tidora/CommandLine.h"
#include "tidora/Output.h"

namespace tidora::mcp {

struct MCPCommand {
    struct Serve {
        static CLI::App* configure(CLI::App& group, Serve& command);
        // 0 once the assistant has closed the input and every call is answered. Nothing but
        // protocol messages reaches standard output; `out` is not written.
        int run(cli::Output& out) const;
    };

    static void attach(CLI::App& root, cli::CommandLine::Registry& registry);
};

}  // namespace tidora::mcp

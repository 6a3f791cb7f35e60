#pragma once
// `tidora mcp`: the assistant server group. `serve` runs the Model Context Protocol server on
// standard input and output for an assistant that started the tool; it declares no option at all
// and always talks to the agent under its own service name. `install`, `uninstall` and `status`
// register the server with an assistant, remove it and report where it is registered, through
// AssistantConfigurator; they never talk to the agent (their --service is accepted and ignored).
// The group alone shows its help.

#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"
#include "tidora/MCP/AssistantConfigurator.h"
#include "tidora/Output.h"

namespace tidora::mcp {

struct MCPCommand {
    struct Serve {
        static cli::CommandLine::Node configure(cli::CommandLine::Node group, Serve& command);
        // 0 once the assistant has closed the input and every call is answered. Nothing but
        // protocol messages reaches standard output; `out` is not written.
        int run(cli::Output& out) const;
    };

    // 0; 1 when the configurator fails (the failure's text as an internal_error). With --print
    // the entry's text on standard output, whatever the output mode, and nothing else happens.
    struct Install {
        cli::GlobalOptions options;
        AssistantConfigurator::Client client;
        bool print = false;

        static cli::CommandLine::Node configure(cli::CommandLine::Node group, Install& command);
        int run(cli::Output& out) const;
    };

    // 0, also when the assistant had no entry; 1 when the configurator fails.
    struct Uninstall {
        cli::GlobalOptions options;
        AssistantConfigurator::Client client;

        static cli::CommandLine::Node configure(cli::CommandLine::Node group, Uninstall& command);
        int run(cli::Output& out) const;
    };

    // Always 0. JSON: the three rows; text: one line per row.
    struct Status {
        cli::GlobalOptions options;

        static cli::CommandLine::Node configure(cli::CommandLine::Node group, Status& command);
        int run(cli::Output& out) const;
    };

    // The configurator of a command run: this process's environment and the user's home folder.
    static AssistantConfigurator configurator();

    static void attach(cli::CommandLine::Node root, cli::CommandLine::Registry& registry);
};

}  // namespace tidora::mcp

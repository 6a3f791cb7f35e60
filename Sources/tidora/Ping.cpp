/*
 * Registers the ping subcommand with the global options and runs it. It makes one Ping call to the
 * agent and prints the returned AgentInfo as JSON or as the lines from client::Ping. A failed call
 * goes through Output::fail, so its exit status comes from the error code.
 */
#include "tidora/Ping.h"

#include "TidoraClient/Ping.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Ping::configure(CommandLine::Node root, Ping& command) {
    const CommandLine::Node app =
        root.addSubcommand("ping", "Check that the Tidora background agent answers.");
    GlobalOptions::add(app, command.options);
    return app;
}

int Ping::run(Output& out) const {
    const bool json = options.useJSON();
    AgentInfo info;
    try {
        info = options.client().call(BMMethod::Ping{});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(info);
    } else {
        out.lines(client::Ping::lines(info));
    }
    return 0;
}

}  // namespace tidora::cli

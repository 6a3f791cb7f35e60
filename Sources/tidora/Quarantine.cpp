/*
 * Registers the quarantine subcommand and, when run, fetches the quarantined items from the agent
 * in one call, printing them as one JSON document or as text lines built by client::Quarantine.
 * The shared options added in configure decide both the output format and the client that run
 * uses.
 */
#include "tidora/Quarantine.h"

#include "TidoraClient/Quarantine.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Quarantine::configure(CommandLine::Node root, Quarantine& command) {
    const CommandLine::Node app = root.addSubcommand(
        "quarantine",
        "List what is waiting in quarantine (restorable until it is deleted for good).");
    app.footer(
        "Restore with `tidora undo <operation-id>`. Deleting before quarantine ends is done in "
        "Tidora.app.");
    GlobalOptions::add(app, command.options);
    return app;
}

int Quarantine::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<QuarantinedItem> items;
    try {
        items = options.client().call(BMMethod::ListQuarantine{});
    } catch (const BMError& error) {
        // An agent failure ends the command with the status out.fail returns, and no list is
        // printed.
        return out.fail(error, json);
    }
    if (json) {
        out.json(items);
    } else {
        out.lines(client::Quarantine::lines(items));
    }
    return 0;
}

}  // namespace tidora::cli

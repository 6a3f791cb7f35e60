/*
 * Registers the usage subcommand with an optional folder argument that defaults to "~" and a --top
 * limit. When run, it announces the measurement, asks the agent for the folder's size tree in one
 * call, and prints it through client::Usage as JSON or as lines. Both formats hand --top to
 * client::Usage.
 */
#include "tidora/Usage.h"

#include "TidoraClient/Usage.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Usage::configure(CommandLine::Node root, Usage& command) {
    const CommandLine::Node app = root.addSubcommand(
        "usage", "Show what takes space in a folder (default: your home). Read-only.");
    app.footer(
        "The first run on a large folder can take a few minutes; results are cached for 10 "
        "minutes.");
    GlobalOptions::add(app, command.options);
    app.addOption("path", command.path, "Folder (home or /Applications, default ~).")
        .typeName("TEXT")
        .defaultText(command.path);
    CommandLine::addInteger(app, "--top", command.top, "Number of children to show.");
    return app;
}

int Usage::run(Output& out) const {
    const bool json = options.useJSON();
    // Measuring a large folder takes a while; say so before the agent is asked.
    if (!json) {
        out.line("Measuring " + path + "\u2026");
        out.flush();
    }
    UsageNode node;
    try {
        node = options.client().call(BMMethod::DiskUsage{path});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(client::Usage::shown(node, top));
    } else {
        out.lines(client::Usage::lines(node, top));
    }
    return 0;
}

}  // namespace tidora::cli

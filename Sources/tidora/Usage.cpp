#include "tidora/Usage.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/Usage.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CLI::App* Usage::configure(CLI::App& root, Usage& command) {
    CLI::App* app = root.add_subcommand(
        "usage", "Show what takes space in a folder (default: your home). Read-only.");
    app->footer(
        "The first run on a large folder can take a few minutes; results are cached for 10 "
        "minutes.");
    GlobalOptions::add(*app, command.options);
    app->add_option("path", command.path, "Folder (home or /Applications, default ~).")
        ->type_name("TEXT")
        ->default_str(command.path);
    CommandLine::addInteger(*app, "--top", command.top, "Number of children to show.");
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

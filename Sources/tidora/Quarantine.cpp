#include "tidora/Quarantine.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/Quarantine.h"

namespace tidora::cli {

CLI::App* Quarantine::configure(CLI::App& root, Quarantine& command) {
    CLI::App* app = root.add_subcommand(
        "quarantine",
        "List what is waiting in quarantine (restorable until it is deleted for good).");
    app->footer(
        "Restore with `tidora undo <operation-id>`. Deleting before quarantine ends is done in "
        "Tidora.app.");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Quarantine::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<QuarantinedItem> items;
    try {
        items = options.client().call(BMMethod::ListQuarantine{});
    } catch (const BMError& error) {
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

#include "tidora/Automation.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/Automation.h"

namespace tidora::cli {

CLI::App* Automation::configure(CLI::App& root, Automation& command) {
    CLI::App* app = root.add_subcommand(
        "automation",
        "Show what scripts and AI assistants may do. Change it in Tidora \u203a Settings.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Automation::run(Output& out) const {
    const bool json = options.useJSON();
    AutomationSettings settings;
    try {
        settings = options.client().call(BMMethod::GetAutomationSettings{});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(settings);
    } else {
        out.lines(client::Automation::lines(settings));
    }
    return 0;
}

}  // namespace tidora::cli

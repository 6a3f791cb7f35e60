/*
 * Defines `tidora automation`: one GetAutomationSettings call to the agent, written as JSON or as
 * client::Automation's lines; 0 on success, else the status out.fail gives.
 */
#include "tidora/Automation.h"

#include "TidoraClient/Automation.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Automation::configure(CommandLine::Node root, Automation& command) {
    const CommandLine::Node app = root.addSubcommand(
        "automation",
        "Show what scripts and AI assistants may do. Change it in Tidora \u203a Settings.");
    app.footer("");
    GlobalOptions::add(app, command.options);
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

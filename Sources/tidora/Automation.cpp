#include "tidora/Automation.h"

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "tidora/Output.h"

namespace tidora {

CLI::App* Automation::configure(CLI::App& root, Automation& command) {
    CLI::App* app =
        root.add_subcommand("automation", "Show what scripts and AI assistants may do. Change it in Tidora \u203a Settings.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Automation::run() const {
    const bool json = options.useJSON();
    AutomationSettings settings;
    try {
        settings = options.client().automationSettings();
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }
    if (json) {
        Output::json(settings);
    } else {
        for (const auto& text : lines(settings)) Output::writeLine(text);
    }
    return 0;
}

std::vector<std::string> Automation::lines(const AutomationSettings& settings) {
    return {"Automation: " + std::string(settings.level.title()) + " (" + std::string(settings.level.raw()) + ")",
            "Auto-clean limit without approval: " + ByteCount::format(settings.maxBytesWithoutApproval),
            std::string("Approvals require Touch ID / password: ") + (settings.requireAuthentication ? "yes" : "no")};
}

}  // namespace tidora

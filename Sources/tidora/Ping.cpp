#include "tidora/Ping.h"

#include <CLI/CLI.hpp>

#include "tidora/Output.h"

namespace tidora {

CLI::App* Ping::configure(CLI::App& root, Ping& command) {
    CLI::App* app = root.add_subcommand("ping", "Check that the Tidora background agent answers.");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Ping::run() const {
    const bool json = options.useJSON();
    AgentInfo info;
    try {
        info = options.client().ping();
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }
    if (json) {
        Output::json(info);
        return 0;
    }
    const std::string signing = info.teamIdentifier ? "team " + *info.teamIdentifier : "ad-hoc signed";
    Output::writeLine("agent " + info.version + " \u00b7 pid " + std::to_string(info.pid) + " \u00b7 " + signing);
    Output::writeLine(info.bundlePath ? *info.bundlePath : info.executablePath);
    return 0;
}

}  // namespace tidora

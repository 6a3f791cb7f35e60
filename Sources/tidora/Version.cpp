#include "tidora/Version.h"

#include <CLI/CLI.hpp>

#include "tidora/Output.h"

namespace tidora {

CLI::App* Version::configure(CLI::App& root, Version& command) {
    CLI::App* app = root.add_subcommand("version", "Show the tool's version and the agent protocol it speaks.");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Version::run() const {
    const Payload payload{std::string(BMConstants::version), BMConstants::protocolVersion};
    if (options.useJSON()) {
        Output::json(payload);
    } else {
        Output::writeLine("tidora " + payload.version + " (protocol " + std::to_string(payload.protocolVersion) + ")");
    }
    return 0;
}

}  // namespace tidora

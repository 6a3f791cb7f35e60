/*
 * Registers the version subcommand and prints the build's version constants, either as a Payload
 * encoded to JSON or as one text line. It makes no agent call.
 */
#include "tidora/Version.h"

#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Version::configure(CommandLine::Node root, Version& command) {
    const CommandLine::Node app =
        root.addSubcommand("version", "Show the tool's version and the agent protocol it speaks.");
    GlobalOptions::add(app, command.options);
    return app;
}

int Version::run(Output& out) const {
    // Both formats read this one Payload, so the text line and the JSON carry equal values.
    const Payload payload{std::string(BMConstants::version), BMConstants::protocolVersion};
    if (options.useJSON()) {
        out.json(payload);
    } else {
        out.line("tidora " + payload.version + " (protocol " +
                 std::to_string(payload.protocolVersion) + ")");
    }
    return 0;
}

}  // namespace tidora::cli

/*
 * Registers the safety group with its check subcommand and runs the check. The path verdicts come
 * from the agent, or with --local from client::Safety in this process, and are printed as JSON or
 * as one line each. The group node only holds the subcommand; the work happens in Check::run.
 */
#include "tidora/Safety.h"

#include "TidoraClient/Safety.h"

namespace tidora::cli {

void Safety::attach(CommandLine::Node root, CommandLine::Registry& registry) {
    const CommandLine::Node group = root.addSubcommand("safety", "Inspect the hard safety rules.");
    group.footer("");
    // Check is attached under the group node, so it is reached as "safety check".
    CommandLine::attach<Check>(group, registry);
}

CommandLine::Node Safety::Check::configure(CommandLine::Node safety, Check& command) {
    const CommandLine::Node app = safety.addSubcommand(
        "check",
        "Show whether Tidora would be allowed to remove the given paths. Never deletes anything.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    app.addFlag("--local", command.local, "Evaluate in this process instead of asking the agent.");
    // Marked required, so the command line must supply at least one path.
    app.addOption("paths", command.paths, "Paths to evaluate (absolute or starting with ~/).")
        .required()
        .typeName("PATH");
    return app;
}

int Safety::Check::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<PathVerdict> verdicts;
    // With --local the client is never created; the verdicts are computed from the paths alone.
    if (local) {
        verdicts = client::Safety::localVerdicts(paths);
    } else {
        try {
            verdicts = client::Safety::verdicts(options.client(), paths);
        } catch (const BMError& error) {
            return out.fail(error, json);
        }
    }

    if (json) {
        out.json(verdicts);
    } else {
        for (const auto& verdict : verdicts) out.line(client::Safety::line(verdict));
    }
    return 0;
}

}  // namespace tidora::cli

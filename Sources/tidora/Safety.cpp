#include "tidora/Safety.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/Safety.h"

namespace tidora::cli {

void Safety::attach(CLI::App& root, CommandLine::Registry& registry) {
    CLI::App* group = root.add_subcommand("safety", "Inspect the hard safety rules.");
    group->footer("");
    CommandLine::attach<Check>(*group, registry);
}

CLI::App* Safety::Check::configure(CLI::App& safety, Check& command) {
    CLI::App* app = safety.add_subcommand(
        "check",
        "Show whether Tidora would be allowed to remove the given paths. Never deletes anything.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_flag("--local", command.local,
                  "Evaluate in this process instead of asking the agent.");
    app->add_option("paths", command.paths, "Paths to evaluate (absolute or starting with ~/).")
        ->required()
        ->type_name("PATH");
    return app;
}

int Safety::Check::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<PathVerdict> verdicts;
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

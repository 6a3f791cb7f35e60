#include "tidora/Rules.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "TidoraClient/Rules.h"

namespace tidora::cli {

CLI::App* Rules::configure(CLI::App& root, Rules& command) {
    CLI::App* app =
        root.add_subcommand("rules", "List the cleaning rules (what Tidora looks for).");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Rules::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<CleaningRule> rules;
    try {
        rules = options.client().call(BMMethod::ListRules{});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(rules);
    } else {
        for (const CleaningRule& rule : rules) out.line(client::Rules::text(rule));
    }
    return 0;
}

}  // namespace tidora::cli

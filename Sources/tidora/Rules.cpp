#include "tidora/Rules.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

CLI::App* Rules::configure(CLI::App& root, Rules& command) {
    CLI::App* app = root.add_subcommand("rules", "List the cleaning rules (what Tidora looks for).");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Rules::run() const {
    const bool json = options.useJSON();
    std::vector<CleaningRule> rules;
    try {
        rules = options.client().rules();
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }
    if (json) {
        Output::json(rules);
    } else {
        for (const CleaningRule& rule : rules) Output::writeLine(text(rule));
    }
    return 0;
}

std::string Rules::text(const CleaningRule& rule) {
    const std::string tier = rule.tier == CleanTier::review ? "review" : "safe";
    std::string paths;
    for (std::size_t i = 0; i < rule.paths.size(); ++i) paths += (i == 0 ? "" : ", ") + rule.paths[i];
    return Format::padRight(rule.id, 24) + " " + Format::padRight(tier, 7) + " " + rule.title + "\n  " +
           rule.description + "\n  " + paths;
}

}  // namespace tidora

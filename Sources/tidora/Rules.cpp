/*
 * Registers the rules subcommand and, when run, asks the agent for its cleaning rules in one call,
 * then prints them as one JSON document or as one text line per rule.
 */
#include "tidora/Rules.h"

#include <vector>

#include "TidoraClient/Rules.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Rules::configure(CommandLine::Node root, Rules& command) {
    const CommandLine::Node app =
        root.addSubcommand("rules", "List the cleaning rules (what Tidora looks for).");
    app.footer("");
    GlobalOptions::add(app, command.options);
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
        // Rules are printed in the order the agent returned them; an empty list prints nothing.
        for (const CleaningRule& rule : rules) out.line(client::Rules::text(rule));
    }
    return 0;
}

}  // namespace tidora::cli

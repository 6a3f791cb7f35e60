/*
 * Runs `tidora learning` with a single agent call. That call either forgets the pattern named by
 * --forget or lists up to `limit` learned patterns. Both calls answer with a list of patterns,
 * which is printed as JSON or as text.
 */
#include "tidora/Learning.h"

#include <vector>

#include "TidoraClient/Learning.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Learning::configure(CommandLine::Node root, Learning& command) {
    const CommandLine::Node app = root.addSubcommand(
        "learning", "Show what Tidora learned from your decisions, or forget a pattern.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    CommandLine::addOptionalText(app, "--forget", command.forget,
                                 "Forget everything learned about this pattern key.");
    CommandLine::addInteger(app, "--limit", command.limit, "Maximum patterns to show.");
    return app;
}

int Learning::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<LearnedPattern> patterns;
    try {
        const AgentClient agent = options.client();
        // Both methods return the same pattern list, so one variable and one printing path serve
        // both. With --forget, limit is never sent.
        patterns = forget ? agent.call(BMMethod::ForgetPattern{*forget})
                          : agent.call(BMMethod::LearnedPatterns{limit});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(patterns);
    } else {
        // The text lines are shaped by client::Learning::lines, which is also given the --forget
        // key.
        out.lines(client::Learning::lines(patterns, forget));
    }
    return 0;
}

}  // namespace tidora::cli

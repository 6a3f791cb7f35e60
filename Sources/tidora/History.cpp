/*
 * Runs `tidora history`. With an operation id it asks the agent for that one operation and prints
 * its detail; otherwise it asks for the most recent `limit` operations and prints one line for
 * each. Output is JSON or text as the global options decide. An agent error ends the run through
 * Output::fail, and its result is returned as the exit status.
 */
#include "tidora/History.h"

#include <vector>

#include "TidoraClient/History.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node History::configure(CommandLine::Node root, History& command) {
    const CommandLine::Node app =
        root.addSubcommand("history", "List past clean operations, or show one.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    CommandLine::addOptionalText(app, "operation-id", command.operationID,
                                 "Operation id to show in detail.");
    CommandLine::addInteger(app, "--limit", command.limit, "Number of operations to list.");
    return app;
}

int History::run(Output& out) const {
    const bool json = options.useJSON();
    const AgentClient agent = options.client();
    // Any id given, even an empty one, takes this path, and limit is not sent.
    if (operationID) {
        OperationSummary summary;
        try {
            // Only BMError is caught; anything else thrown by the call leaves run.
            summary = agent.call(BMMethod::GetOperation{*operationID});
        } catch (const BMError& error) {
            return out.fail(error, json);
        }
        if (json) {
            out.json(summary);
        } else {
            out.lines(client::History::detail(summary));
        }
        return 0;
    }

    std::vector<OperationSummary> operations;
    try {
        operations = agent.call(BMMethod::History{limit});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        // JSON output skips the empty-history message, and the rows go out in the form that
        // client::History::rows gives them.
        out.json(client::History::rows(operations));
    } else if (operations.empty()) {
        out.line("No clean operations yet.");
    } else {
        // One text line per operation, in the order the agent returned them.
        for (const OperationSummary& summary : operations) out.line(client::History::line(summary));
    }
    return 0;
}

}  // namespace tidora::cli

/*
 * Registers the undo subcommand with its required operation id and runs it as one Undo call to the
 * agent, whose summary is printed as JSON or as text lines. The exit status then depends on
 * whether client::Undo reports items that were left unrestored.
 */
#include "tidora/Undo.h"

#include "TidoraClient/Undo.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Undo::configure(CommandLine::Node root, Undo& command) {
    const CommandLine::Node app =
        root.addSubcommand("undo",
                           "Restore the quarantined or trashed items of an operation. "
                           "Deleted items cannot be restored.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    app.addOption("operation-id", command.operationID, "Operation id from `tidora history`.")
        .required()
        .typeName("TEXT");
    return app;
}

int Undo::run(Output& out) const {
    const bool json = options.useJSON();
    OperationSummary summary;
    try {
        summary = options.client().call(BMMethod::Undo{operationID});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(summary);
    } else {
        out.lines(client::Undo::lines(summary));
    }
    // When items stay behind, the status is 1 in both formats; only text mode adds an error line
    // naming the failure.
    if (!client::Undo::leftItems(summary)) return 0;
    // The reasons are in the items (the lines above); the status says that not all came back.
    if (!json) out.errorText("error: " + client::Undo::failureText(summary) + "\n");
    return 1;
}

}  // namespace tidora::cli

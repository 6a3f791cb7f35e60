#include "tidora/Undo.h"

#include <CLI/CLI.hpp>

#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

CLI::App* Undo::configure(CLI::App& root, Undo& command) {
    CLI::App* app = root.add_subcommand(
        "undo", "Restore the quarantined or trashed items of an operation. Deleted items cannot be restored.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_option("operation-id", command.operationID, "Operation id from `tidora history`.")
        ->required()
        ->type_name("TEXT");
    return app;
}

int Undo::run() const {
    OperationSummary summary;
    try {
        summary = options.client().undo(operationID);
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(summary);
    } else {
        for (const std::string& text : lines(summary)) Output::writeLine(text);
    }
    return 0;
}

std::vector<std::string> Undo::lines(const OperationSummary& summary) {
    std::vector<std::string> restored;
    for (const OperationItem& item : summary.items) {
        if (item.status == ItemStatus::restored) restored.push_back("  " + Format::shownPath(item.path));
    }
    std::vector<std::string> out{"Restored " + std::to_string(restored.size()) + " item(s):"};
    out.insert(out.end(), restored.begin(), restored.end());
    for (const OperationItem& item : summary.items) {
        if (item.isRestorable() && item.message) {
            out.push_back("  ! " + Format::shownPath(item.path) + ": " + *item.message);
        }
    }
    return out;
}

}  // namespace tidora

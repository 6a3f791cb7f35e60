#include "tidora/History.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "tidora/CommandLine.h"
#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

History::HistoryRow History::HistoryRow::make(const OperationSummary& summary) {
    return HistoryRow{summary.id,
                      summary.createdAt,
                      summary.actor,
                      static_cast<std::int64_t>(summary.items.size()),
                      summary.reclaimedBytes,
                      summary.quarantinedBytes,
                      summary.trashedBytes,
                      summary.cloudBytes,
                      summary.failedCount,
                      summary.restoredCount,
                      summary.purgedCount,
                      summary.restorable};
}

CLI::App* History::configure(CLI::App& root, History& command) {
    CLI::App* app = root.add_subcommand("history", "List past clean operations, or show one.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    CommandLine::addOptionalText(*app, "operation-id", command.operationID, "Operation id to show in detail.");
    CommandLine::addInteger(*app, "--limit", command.limit, "Number of operations to list.");
    return app;
}

int History::run() const {
    const AgentClient client = options.client();
    if (operationID) {
        OperationSummary summary;
        try {
            summary = client.operation(*operationID);
        } catch (const BMError& error) {
            return Output::fail(error, options.useJSON());
        }
        if (options.useJSON()) {
            Output::json(summary);
        } else {
            for (const std::string& text : detail(summary)) Output::writeLine(text);
        }
        return 0;
    }

    std::vector<OperationSummary> operations;
    try {
        operations = client.history(limit);
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        std::vector<HistoryRow> rows;
        rows.reserve(operations.size());
        for (const OperationSummary& summary : operations) rows.push_back(HistoryRow::make(summary));
        Output::json(rows);
    } else if (operations.empty()) {
        Output::writeLine("No clean operations yet.");
    } else {
        for (const OperationSummary& summary : operations) Output::writeLine(line(summary));
    }
    return 0;
}

std::string History::line(const OperationSummary& summary) {
    const auto itemCount = static_cast<std::int64_t>(summary.items.size());
    std::vector<std::string> parts{std::to_string(itemCount) + " items"};
    if (summary.reclaimedBytes > 0) parts.push_back("freed " + ByteCount::format(summary.reclaimedBytes));
    if (summary.quarantinedBytes > 0) parts.push_back("quarantined " + ByteCount::format(summary.quarantinedBytes));
    if (summary.trashedBytes > 0) parts.push_back("trashed " + ByteCount::format(summary.trashedBytes));
    if (summary.cloudBytes > 0) parts.push_back("to cloud " + ByteCount::format(summary.cloudBytes));
    if (summary.restoredCount > 0) {
        parts.push_back(summary.restoredCount == itemCount ? std::string("undone")
                                                            : std::to_string(summary.restoredCount) + " restored");
    }
    if (summary.failedCount > 0) parts.push_back(std::to_string(summary.failedCount) + " failed");

    std::string text = summary.id + "  " + Format::dateTime(summary.createdAt) + "  " +
                       Format::padRight(summary.actor.kind.raw(), 4) + "  ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : " \u00b7 ") + parts[i];
    if (summary.restorable) text += "  \u21a9 tidora undo " + summary.id;
    return text;
}

std::vector<std::string> History::detail(const OperationSummary& summary) {
    std::vector<std::string> lines{"Operation " + summary.id + " \u00b7 " + Format::dateTime(summary.createdAt) +
                                   " \u00b7 by " + std::string(summary.actor.kind.raw()) + ":" + summary.actor.name};
    for (const OperationItem& item : summary.items) {
        std::string text = "  " + Format::padRight(item.action.raw(), 10) + " " + Format::padRight(item.status.raw(), 9) +
                           " " + Format::sizeColumn(item.sizeBytes) + "  " + Format::shownPath(item.path);
        if (item.message) text += " \u2014 " + *item.message;
        lines.push_back(std::move(text));
    }
    return lines;
}

}  // namespace tidora

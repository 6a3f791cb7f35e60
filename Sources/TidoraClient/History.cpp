/*
 * Presents the agent's operation summaries three ways: HistoryRow copies a summary's counters into
 * a record for a document, line condenses one operation into a single text line, and detail lists
 * one operation item by item. Sizes go through ByteCount, and dates, padding and paths go through
 * the Format helpers, so dates follow the user's locale and paths use the process's home folder.
 */
#include "TidoraClient/History.h"

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Format.h"

namespace tidora::client::History {

// itemCount is taken from the number of items in the summary; every other counter is copied as it
// stands.
HistoryRow HistoryRow::make(const OperationSummary& summary) {
    return HistoryRow{.id = summary.id,
                      .createdAt = summary.createdAt,
                      .actor = summary.actor,
                      .itemCount = static_cast<std::int64_t>(summary.items.size()),
                      .reclaimedBytes = summary.reclaimedBytes,
                      .quarantinedBytes = summary.quarantinedBytes,
                      .trashedBytes = summary.trashedBytes,
                      .cloudBytes = summary.cloudBytes,
                      .failedCount = summary.failedCount,
                      .restoredCount = summary.restoredCount,
                      .purgedCount = summary.purgedCount,
                      .restorable = summary.restorable};
}

// Rows keep the order of the operations they were made from.
std::vector<HistoryRow> rows(const std::vector<OperationSummary>& operations) {
    std::vector<HistoryRow> out;
    out.reserve(operations.size());
    for (const OperationSummary& summary : operations) out.push_back(HistoryRow::make(summary));
    return out;
}

std::string line(const OperationSummary& summary) {
    const auto itemCount = static_cast<std::int64_t>(summary.items.size());
    // The item count always leads, even for one item ("1 items"). Each byte kind appears only when
    // it is above zero.
    std::vector<std::string> parts{std::to_string(itemCount) + " items"};
    if (summary.reclaimedBytes > 0)
        parts.push_back("freed " + ByteCount::format(summary.reclaimedBytes));
    if (summary.quarantinedBytes > 0)
        parts.push_back("quarantined " + ByteCount::format(summary.quarantinedBytes));
    if (summary.trashedBytes > 0)
        parts.push_back("trashed " + ByteCount::format(summary.trashedBytes));
    if (summary.cloudBytes > 0)
        parts.push_back("to cloud " + ByteCount::format(summary.cloudBytes));
    if (summary.restoredCount > 0) {
        // When every item was restored the operation reads "undone"; with 3 items and 2 restored
        // it reads "2 restored".
        parts.push_back(summary.restoredCount == itemCount
                            ? std::string("undone")
                            : std::to_string(summary.restoredCount) + " restored");
    }
    if (summary.failedCount > 0) parts.push_back(std::to_string(summary.failedCount) + " failed");

    // The actor kind is padded to 4 grapheme clusters so that the summaries of consecutive lines
    // start in the same column.
    std::string text = summary.id + "  " + Format::dateTime(summary.createdAt) + "  " +
                       Format::padRight(summary.actor.kind.raw(), 4) + "  ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : " \u00b7 ") + parts[i];
    // The undo hint names the command only for operations the summary marks as restorable.
    if (summary.restorable) text += "  \u21a9 tidora undo " + summary.id;
    return text;
}

// One heading, then one line per item in the summary's order. The action is padded to 10, the
// status to 9, and any message follows after a dash.
std::vector<std::string> detail(const OperationSummary& summary) {
    std::vector<std::string> lines{
        "Operation " + summary.id + " \u00b7 " + Format::dateTime(summary.createdAt) +
        " \u00b7 by " + std::string(summary.actor.kind.raw()) + ":" + summary.actor.name};
    for (const OperationItem& item : summary.items) {
        std::string text = "  " + Format::padRight(item.action.raw(), 10) + " " +
                           Format::padRight(item.status.raw(), 9) + " " +
                           Format::sizeColumn(item.sizeBytes) + "  " + Format::shownPath(item.path);
        if (item.message) text += " \u2014 " + *item.message;
        lines.push_back(std::move(text));
    }
    return lines;
}

}  // namespace tidora::client::History

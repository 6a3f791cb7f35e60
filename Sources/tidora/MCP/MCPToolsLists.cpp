// The read-only lists: list_apps, history and list_quarantine.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraClient/Apps.h"
#include "tidora/MCP/MCPTools.h"

namespace tidora::mcp {

namespace {

// One row of list_apps; bundleId, version and blocker come through cleanIfPresent from the app's
// optional values, and size is set only when a byte count came back.
struct AppRow {
    std::string name;
    std::optional<std::string> bundleId;
    std::optional<std::string> version;
    std::optional<std::string> size;
    std::string lastUsed;
    bool running = false;
    bool canUninstall = false;
    std::optional<std::string> blocker;

    static constexpr auto codingFields() {
        return FieldList{field("name", &AppRow::name),
                         field("bundleId", &AppRow::bundleId),
                         field("version", &AppRow::version),
                         field("size", &AppRow::size),
                         field("lastUsed", &AppRow::lastUsed),
                         field("running", &AppRow::running),
                         field("canUninstall", &AppRow::canUninstall),
                         field("blocker", &AppRow::blocker)};
    }
};

// One row of history; by joins the actor's kind and name with a colon, and freed and quarantined
// are byte counts as text.
struct HistoryRow {
    std::string operationId;
    Date date;
    std::string by;
    std::int64_t items = 0;
    std::string freed;
    std::string quarantined;
    std::int64_t restored = 0;
    bool canUndo = false;

    static constexpr auto codingFields() {
        return FieldList{field("operationId", &HistoryRow::operationId),
                         field("date", &HistoryRow::date),
                         field("by", &HistoryRow::by),
                         field("items", &HistoryRow::items),
                         field("freed", &HistoryRow::freed),
                         field("quarantined", &HistoryRow::quarantined),
                         field("restored", &HistoryRow::restored),
                         field("canUndo", &HistoryRow::canUndo)};
    }
};

// One row of list_quarantine; deletedForGoodOn is the item's purge date.
struct QuarantineRow {
    std::string path;
    std::string size;
    std::string operationId;
    Date deletedForGoodOn;

    static constexpr auto codingFields() {
        return FieldList{field("path", &QuarantineRow::path), field("size", &QuarantineRow::size),
                         field("operationId", &QuarantineRow::operationId),
                         field("deletedForGoodOn", &QuarantineRow::deletedForGoodOn)};
    }
};

// The most rows one list_quarantine answer holds: the summary still counts every item, but a JSON
// line of tens of thousands of rows passes what assistants' clients read in one message.
constexpr std::size_t maxQuarantineRows = 5'000;

// A running app reads "running now" whatever date it last recorded; otherwise the date in ISO
// 8601, or "unknown" when none is known.
std::string lastUsed(const InstalledApp& app) {
    if (app.isRunning) return "running now";
    return app.lastUsed ? app.lastUsed->iso8601() : "unknown";
}

}  // namespace

ToolResult MCPTools::apps(const MCPArguments& arguments) const {
    // Sizes are asked for because each row shows one; Apple's own apps are left out of the list.
    std::vector<InstalledApp> apps =
        client().call(BMMethod::ListApps{.options = {.includeSizes = true, .includeApple = false}});

    // Any text but these two sorts by size.
    const client::Apps::Sort sort =
        client::Apps::Sort::fromRaw(arguments.text("sort").value_or("size"))
            .value_or(client::Apps::Sort::size);
    // The whole list is arranged first, with the optional unusedDays and the current time, so that
    // the limit below cuts the arranged order.
    apps = client::Apps::arrange(std::move(apps), sort, arguments.int_("unusedDays"), Date::now());
    // limit defaults to 40 and is held between 1 and 300.
    const auto limit = static_cast<std::size_t>(
        std::clamp<std::int64_t>(arguments.int_("limit").value_or(40), 1, 300));
    // Keeps only the first limit apps; a shorter list stays as it is.
    if (apps.size() > limit) apps.resize(limit);

    std::vector<AppRow> rows;
    for (const InstalledApp& app : apps) {
        // Names are held to 80; the other texts to the shared textLimit.
        rows.push_back(AppRow{
            .name = MCPFormat::clean(app.name, 80),
            .bundleId = MCPFormat::cleanIfPresent(app.bundleID, MCPFormat::textLimit),
            .version = MCPFormat::cleanIfPresent(app.version, MCPFormat::textLimit),
            .size = app.sizeBytes ? std::optional(ByteCount::format(*app.sizeBytes)) : std::nullopt,
            .lastUsed = lastUsed(app),
            .running = app.isRunning,
            .canUninstall = app.canUninstall,
            .blocker = MCPFormat::cleanIfPresent(app.uninstallBlocker, MCPFormat::textLimit)});
    }
    return MCPFormat::result(rows);
}

ToolResult MCPTools::history(const MCPArguments& arguments) const {
    // limit defaults to 10, is held between 1 and 100, and is passed on to the History call; rows
    // follow the order the call returns.
    const std::int64_t limit =
        std::clamp<std::int64_t>(arguments.int_("limit").value_or(10), 1, 100);
    std::vector<HistoryRow> rows;
    for (const OperationSummary& operation : client().call(BMMethod::History{limit})) {
        // items is the number of entries in the operation; the actor's name is held to 60.
        rows.push_back(HistoryRow{
            .operationId = operation.id,
            .date = operation.createdAt,
            .by = std::string(operation.actor.kind.raw()) + ":" +
                  MCPFormat::clean(operation.actor.name, 60),
            .items = static_cast<std::int64_t>(operation.items.size()),
            .freed = ByteCount::format(operation.reclaimedBytes),
            .quarantined = ByteCount::format(operation.quarantinedBytes),
            .restored = operation.restoredCount,
            .canUndo = operation.restorable,
        });
    }
    return MCPFormat::result(rows);
}

ToolResult MCPTools::quarantine() const {
    const std::vector<QuarantinedItem> items = client().call(BMMethod::ListQuarantine{});
    std::int64_t total = 0;
    // The total counts every quarantined item, including those beyond the row cap, so the summary
    // stays whole.
    for (const QuarantinedItem& item : items) total = addBytes(total, item.sizeBytes);

    std::vector<QuarantineRow> rows;
    // Reserves no more than the cap, even for a very long list.
    rows.reserve(std::min(items.size(), maxQuarantineRows));
    for (const QuarantinedItem& item : items) {
        // Example: 12,000 quarantined items give 5,000 rows while the summary still says 12,000
        // items.
        if (rows.size() == maxQuarantineRows) break;
        rows.push_back(QuarantineRow{.path = MCPFormat::tilde(item.path),
                                     .size = ByteCount::format(item.sizeBytes),
                                     .operationId = item.operationID,
                                     .deletedForGoodOn = item.purgeAt});
    }
    // The summary gives the total size and the full item count, not the number of rows sent.
    const std::string summary = ByteCount::format(total) + " in " + std::to_string(items.size()) +
                                " quarantined item(s); it still takes disk space until deleted.";
    return MCPFormat::result(rows, summary);
}

}  // namespace tidora::mcp

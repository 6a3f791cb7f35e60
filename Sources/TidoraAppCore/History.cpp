/*
 * Builds the text and symbols of a History row from an operation's summary and its client.
 * historyDetail collects labelled parts into a list and then joins them. The other functions map a
 * client kind or an item status to what the row draws.
 */
#include "TidoraAppCore/History.h"

#include <vector>

#include "BMCoding/ByteCount.h"

namespace tidora::app::History {

std::string historyDetail(const OperationSummary& operation) {
    const std::size_t count = operation.items.size();
    // The item count always comes first, so the detail is never empty. For example, 1 item with 1
    // failure and no bytes gives "1 item, 1 failed".
    std::vector<std::string> parts{std::to_string(count) + (count == 1 ? " item" : " items")};
    if (operation.reclaimedBytes > 0)
        parts.push_back("freed " + ByteCount::format(operation.reclaimedBytes));
    if (operation.quarantinedBytes > 0)
        parts.push_back("quarantined " + ByteCount::format(operation.quarantinedBytes));
    if (operation.trashedBytes > 0)
        parts.push_back("trashed " + ByteCount::format(operation.trashedBytes));
    if (operation.restoredCount > 0) {
        // "undone" replaces the number only when the restored count equals the item count. With 3
        // items and 2 restored, it reads "2 restored".
        parts.push_back(static_cast<std::size_t>(operation.restoredCount) == count
                            ? std::string("undone")
                            : std::to_string(operation.restoredCount) + " restored");
    }
    if (operation.skippedCount > 0)
        parts.push_back(std::to_string(operation.skippedCount) + " skipped");
    if (operation.failedCount > 0)
        parts.push_back(std::to_string(operation.failedCount) + " failed");
    std::string detail;
    for (const std::string& part : parts) {
        // A comma goes only between parts, so nothing comes before the first part.
        if (!detail.empty()) detail += ", ";
        detail += part;
    }
    return detail;
}

std::string_view actorSymbol(ClientKind kind) {
    switch (kind) {
    case ClientKind::app: return "macwindow";
    case ClientKind::cli: return "terminal";
    case ClientKind::mcp: return "sparkles";
    case ClientKind::schedule: return "calendar.badge.clock";
    case ClientKind::drive: return "externaldrive.badge.icloud";
    }
    // This is reached only for a kind value outside the listed cases, and it falls back to the
    // application's symbol.
    return "macwindow";
}

std::string actorToolTip(const ClientInfo& actor) {
    return std::string(actor.kind.raw()) + ": " + actor.name;
}

bool isFailure(ItemStatus status) { return status == ItemStatus::failed; }

}  // namespace tidora::app::History

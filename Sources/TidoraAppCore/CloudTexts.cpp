/*
 * Builds the Cloud screen's strings and small checks from their arguments alone. Sizes go through
 * ByteCount, times through client::Format::dateTime and paths through PathText.
 */
#include "TidoraAppCore/CloudTexts.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "BMCoding/Date.h"
#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

// Only exactly 1 is singular; 0 gives " items".
std::string itemsWord(std::size_t count) { return count == 1 ? " item" : " items"; }

// Item times are milliseconds since 1970, turned into fractional seconds: 1500 becomes 1.5.
std::string when(std::int64_t milliseconds) {
    return client::Format::dateTime(
        Date::fromSecondsSince1970(static_cast<double>(milliseconds) / 1000.0));
}

}  // namespace

std::string restoreTitle(const std::vector<CloudItem>& items,
                         const std::optional<std::string>& device) {
    // Without this, an empty list would pass the loop and read "Restore to Mac".
    if (items.empty()) return "Download";
    for (const CloudItem& item : items) {
        // An item without an origin counts as device nullopt, so it matches only when the
        // machine's device name is also unknown.
        const std::optional<std::string> from =
            item.origin ? std::optional(item.origin->device) : std::nullopt;
        // The first item from another device decides. One mismatch among many is enough for
        // "Download".
        if (from != device) return "Download";
    }
    return "Restore to Mac";
}

std::string moveTitle(const std::vector<std::string>& paths) {
    // Only the last path component is quoted: "/a/b.txt" shows as "b.txt". An empty list falls
    // through to "Move 0 items".
    if (paths.size() == 1) {
        return "Move \u201c" + std::string(PathText::lastComponent(paths.front())) +
               "\u201d to tdDrive?";
    }
    return "Move " + std::to_string(paths.size()) + " items to tdDrive?";
}

// Graphemes are counted, not bytes. Exactly six pass: five or seven fail.
bool isCompleteCode(std::string_view code) { return Unicode::numericGraphemeCount(code) == 6; }

std::string subtitle(const CloudItem& item, bool inTrash, std::string_view home) {
    // A trash item with no deletion time falls through to the origin or modified line.
    if (inTrash && item.deletedAt) return "Deleted " + when(*item.deletedAt);
    if (item.origin)
        return "From " + PathText::shownPath(item.origin->path, home) + " on " +
               item.origin->device;
    return "Modified " + when(item.mtime);
}

std::optional<QuotaRow> quotaRow(const CloudStatus& status) {
    // Both values must be known, and a quota of at least 1 keeps the division below away from
    // zero.
    if (!status.usedBytes || !status.quotaBytes || *status.quotaBytes < 1) return std::nullopt;
    const std::int64_t used = *status.usedBytes;
    const std::int64_t quota = *status.quotaBytes;
    // Used 150 of quota 100 gives 1.5, clamped to 1. Free is then max(-50, 0) = 0.
    const double fraction = std::min(static_cast<double>(used) / static_cast<double>(quota), 1.0);
    const std::int64_t free = std::max<std::int64_t>(quota - used, 0);
    // A negative used value would make the fraction negative, so it is floored at 0.
    return QuotaRow{.fraction = std::max(fraction, 0.0),
                    .text = ByteCount::format(free) + " free of " + ByteCount::format(quota)};
}

std::optional<std::string> driveNote(CloudDrive::State state) {
    switch (state) {
    case CloudDrive::State::unavailable:
        return "The Finder drive needs a signed build of Tidora; everything else works.";
    case CloudDrive::State::needsEnabling:
        return "macOS asks once: open the drive in Finder and click Enable in the bar at the top.";
    // Both of these states have no caption.
    case CloudDrive::State::off:
    case CloudDrive::State::on: break;
    }
    return std::nullopt;
}

std::string deleteTitle(std::size_t count) {
    return "Delete " + std::to_string(count) + itemsWord(count) + " from tdDrive?";
}

std::string countText(std::size_t listed, std::size_t selected, bool anySelected) {
    if (anySelected) return std::to_string(selected) + " selected";
    return std::to_string(listed) + itemsWord(listed);
}

std::vector<CloudItem> selectedItems(const std::vector<CloudItem>& shown,
                                     const std::set<std::string>& selection) {
    std::vector<CloudItem> chosen;
    for (const CloudItem& item : shown) {
        // Order follows the shown list, not the set. Ids with no listed item yield nothing.
        if (selection.contains(item.id)) chosen.push_back(item);
    }
    return chosen;
}

}  // namespace tidora::app

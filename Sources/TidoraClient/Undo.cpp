/*
 * Renders an undo's summary, with restored items first and then the items still held, each with
 * its message. leftItems and failureText answer whether any stayed and how many.
 */
#include "TidoraClient/Undo.h"

#include <algorithm>

#include "TidoraClient/Format.h"

namespace tidora::client::Undo {

namespace {

// An item whose stored copy is still where the clean put it, with the reason it was not put back.
bool stayed(const OperationItem& item) {
    // An item counts only if it is neither restored nor purged, still has a stored path and a
    // message, and is not a delete action. Items without a message are left out of both the
    // warning lines and the count.
    return item.status != ItemStatus::restored && item.status != ItemStatus::purged &&
           item.storedPath && item.message && item.action != ItemAction::delete_;
}

}  // namespace

std::vector<std::string> lines(const OperationSummary& summary) {
    std::vector<std::string> restored;
    for (const OperationItem& item : summary.items) {
        if (item.status == ItemStatus::restored)
            restored.push_back("  " + Format::shownPath(item.path));
    }
    std::vector<std::string> out{"Restored " + std::to_string(restored.size()) + " item(s):"};
    out.insert(out.end(), restored.begin(), restored.end());
    for (const OperationItem& item : summary.items) {
        if (stayed(item))
            out.push_back("  ! " + Format::shownPath(item.path) + ": " + *item.message);
    }
    return out;
}

// The answer comes from the summary's restorable flag alone; the items are not inspected.
bool leftItems(const OperationSummary& summary) { return summary.restorable; }

std::string failureText(const OperationSummary& summary) {
    const auto count = std::count_if(summary.items.begin(), summary.items.end(), stayed);
    return std::to_string(count) + " item(s) could not be restored";
}

}  // namespace tidora::client::Undo

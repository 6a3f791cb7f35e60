/*
 * Builds the Clean up screen's action-bar texts and its confirmation dialog from the road's
 * selection, phase and per-item actions and from the settings' quarantine days. Each value is read
 * again on every call.
 */
#include "TidoraAppCore/CleanConfirmation.h"

#include <set>
#include <vector>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"

namespace tidora::app::CleanConfirmation {

std::string selectedText(const CleanModel& model) {
    return std::to_string(model.road().selection()->size()) + " selected";
}

std::string cleanLabel(const CleanModel& model) {
    return "Clean " + ByteCount::format(model.road().selectedBytes());
}

bool cleanEnabled(const CleanModel& model) {
    return !model.road().selection()->empty() &&
           *model.road().phase() != CleanRoad::Phase::cleaning;
}

std::string title(const CleanModel& model) {
    return "Clean " + std::to_string(model.road().selection()->size()) + " items, " +
           ByteCount::format(model.road().selectedBytes()) + "?";
}

std::string message(const CleanModel& model, Date now, const DateText& dateText) {
    const std::vector<const PlanItem*>& selected = model.road().selectedItems();
    const std::int64_t days = model.settings().current()->quarantineDays;
    // Keeps one byte total per action, indexed by ItemAction::index() and summed with addBytes.
    std::int64_t bytes[ItemAction::caseCount] = {};
    // Starts true and turns false on the first deleted item that is not regenerable. With nothing
    // deleted the delete line is not written, so the value then does not matter.
    bool deletedRebuild = true;
    std::int64_t dockerKept = 0;
    std::set<std::string> apps;
    for (const PlanItem* item : selected) {
        const ItemAction action = model.road().action(*item);
        bytes[action.index()] = addBytes(bytes[action.index()], item->sizeBytes);
        if (action == ItemAction::delete_ && !item->regenerable) deletedRebuild = false;
        // Counts the Docker items sent to quarantine whatever their size, so their line appears
        // even when their bytes total zero.
        if (item->docker && action == ItemAction::quarantine) ++dockerKept;
        // A std::set, so each running application is named once, in sorted order.
        if (item->runningApp) apps.insert(*item->runningApp);
    }
    const auto size = [&](ItemAction action) { return bytes[action.index()]; };
    const auto text = [&](ItemAction action) { return ByteCount::format(size(action)); };

    std::vector<std::string> lines;
    // A line needs at least one byte: an action whose selected items measure 0 bytes gets no line.
    if (size(ItemAction::delete_) >= 1) {
        lines.push_back("Frees " + text(ItemAction::delete_) + " now. " +
                        (deletedRebuild
                             ? "These are caches and files apps and tools can download or rebuild."
                             : "Deleted items cannot be restored."));
    }
    if (dockerKept > 0) {
        lines.push_back(std::to_string(dockerKept) +
                        " Docker item(s) stay as they are in Docker for " + std::to_string(days) +
                        " days and are then removed, unless you restore them in Quarantine.");
    }
    if (size(ItemAction::quarantine) >= 1) {
        // The quarantine ends the quarantine days times 86,400 seconds after now; with 7 days that
        // is 604,800 seconds later, written by dateText.
        const std::string until = dateText(now.addingSeconds(static_cast<double>(days) * 86'400));
        lines.push_back("Moves " + text(ItemAction::quarantine) +
                        " to quarantine. It still takes space until " + until +
                        ", or until you delete it in Quarantine; you can restore it until then.");
    }
    if (size(ItemAction::trash) >= 1) {
        lines.push_back("Moves " + text(ItemAction::trash) +
                        " to the Trash. The space is freed when you empty the Trash.");
    }
    if (size(ItemAction::cloud) >= 1) {
        lines.push_back("Uploads " + text(ItemAction::cloud) +
                        " to tdDrive, then removes it from this Mac. Bring it back any time from "
                        "Cloud or with Undo.");
    }
    if (!apps.empty()) {
        std::string names;
        for (const std::string& app : apps) {
            if (!names.empty()) names += ", ";
            names += app;
        }
        lines.push_back("Quit these apps first: " + names + ".");
    }
    std::string joined;
    for (const std::string& line : lines) {
        // Lines are separated by one empty line; with no lines the message is empty.
        if (!joined.empty()) joined += "\n\n";
        joined += line;
    }
    return joined;
}

}  // namespace tidora::app::CleanConfirmation

/*
 * Turns the optional clean progress record and the clean-up model into the numbers and strings the
 * progress views show. progressFraction feeds percentage, and compactCaption joins that percentage
 * with countText. currentText looks up the current item id in the model's plan and picks its verb
 * from the road's action for that item. A missing record gives zero, an empty string, none or
 * "Starting…".
 */
#include "TidoraAppCore/CleanProgressTexts.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"

namespace tidora::app {

double progressFraction(const std::optional<CleanProgress>& progress) {
    if (!progress) return 0;
    const double fraction = progress->fraction();
    // Written as !(fraction > 0) so that NaN, which compares false to everything, returns 0 along
    // with negative values instead of passing through min.
    if (!(fraction > 0)) return 0;
    return std::min(fraction, 1.0);
}

std::int64_t percentage(double fraction) {
    const double percent = std::round(fraction * 100);
    // The negated comparison also sends NaN to 0. The 1e15 clamp keeps the cast to int64 in range:
    // an infinite fraction gives 1e15, and a negative infinite one gives 0.
    if (!(percent > -1e15)) return 0;
    return static_cast<std::int64_t>(std::min(percent, 1e15));
}

std::string countText(const std::optional<CleanProgress>& progress) {
    if (!progress) return {};
    // The current item counts as started, so 3 finished entries plus a current id give 4. The min
    // against totalItems keeps it from reading "5 of 4" when the finished list already holds every
    // item, or holds an item twice.
    const auto started =
        static_cast<std::int64_t>(progress->finished.size()) + (progress->currentItemID ? 1 : 0);
    const std::int64_t shown = std::min(started, progress->totalItems);
    return std::to_string(shown) + " of " + std::to_string(progress->totalItems) + " items";
}

std::string bytesText(const std::optional<CleanProgress>& progress) {
    if (!progress) return {};
    // The done figure includes the in-flight item's bytes, so the text moves while a large item is
    // being cleaned, not only when it ends.
    return ByteCount::format(addBytes(progress->finishedBytes, progress->currentBytes)) + " of " +
           ByteCount::format(progress->totalBytes);
}

std::optional<std::string> problemText(const std::optional<CleanProgress>& progress) {
    if (!progress) return std::nullopt;
    const auto count =
        std::count_if(progress->finished.begin(), progress->finished.end(), [](const auto& entry) {
            return entry.status == ItemStatus::skipped || entry.status == ItemStatus::failed;
        });
    if (count == 0) return std::nullopt;
    return std::to_string(count) + " not cleaned";
}

namespace {

const PlanItem* planItem(const CleanModel& model, std::string_view id) {
    // Without a plan no current id can be resolved, and currentText falls back to its default
    // lines.
    const auto& plan = *model.road().plan();
    if (!plan) return nullptr;
    for (const PlanItem& item : plan->items) {
        // The pointer points into the model's plan, so it is valid only until that plan is next
        // set.
        if (item.id == id) return &item;
    }
    return nullptr;
}

std::string uploadText(const std::string& name, const PlanItem& item, std::int64_t currentBytes) {
    std::string text = "Uploading " + name + " to tdDrive\u2026";
    // Both sizes must be positive, which also keeps the division away from zero. For example, 30
    // of 120 bytes gives 0.25, shown as " 25%". A current count past the item's size is held at
    // 100.
    if (item.sizeBytes >= 1 && currentBytes >= 1) {
        const double share =
            static_cast<double>(currentBytes) / static_cast<double>(item.sizeBytes);
        text += " " + std::to_string(std::min<std::int64_t>(percentage(share), 100)) + "%";
    }
    return text;
}

}  // namespace

std::string currentText(const CleanModel& model, const DisplayName& displayName) {
    const auto& progress = *model.road().cleanProgress();
    if (!progress) return "Starting\u2026";
    const PlanItem* item =
        progress->currentItemID ? planItem(model, *progress->currentItemID) : nullptr;
    // Reached with no current id, or with an id the plan no longer holds. Finished count equal to
    // totalItems (for example 5 of 5) gives "Done". Any other count, including more finished than
    // planned, gives "Starting…".
    if (item == nullptr) {
        return static_cast<std::int64_t>(progress->finished.size()) == progress->totalItems
                   ? "Done"
                   : "Starting\u2026";
    }
    const std::string name = displayName(*item);
    switch (model.road().action(*item)) {
    case ItemAction::delete_: return "Deleting " + name + "\u2026";
    case ItemAction::trash: return "Moving " + name + " to the Trash\u2026";
    case ItemAction::quarantine: return "Moving " + name + " to quarantine\u2026";
    case ItemAction::cloud: return uploadText(name, *item, progress->currentBytes);
    }
    // Reached only for an action value outside the four cases.
    return "Starting\u2026";
}

std::string compactCaption(const CleanModel& model) {
    const auto& progress = *model.road().cleanProgress();
    // Without progress this reads "Cleaning 0% · ", since the percentage falls to 0 and the count
    // text is empty.
    return "Cleaning " + std::to_string(percentage(progressFraction(progress))) + "% \u00b7 " +
           countText(progress);
}

}  // namespace tidora::app

#pragma once
// What the clean's progress views show, worked out from the clean-up model: the percentage, the
// fraction of the bar, the item and byte counts, the line about the item being cleaned now and the
// count of items that were not cleaned. The compact view (the sidebar's footer) and the full view
// (the cleaning bar) both read these. Pure functions of their arguments; main thread only because
// the model is.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/QuarantineRecords.h"
#include "TidoraAppCore/CleanModel.h"

namespace tidora::app {

// The share done, from 0 to 1: 0 without progress; a record whose figures stray outside that
// range (more finished than planned, negative bytes) stays inside it.
double progressFraction(const std::optional<CleanProgress>& progress);
// fraction × 100 to the nearest whole number, halves away from zero.
std::int64_t percentage(double fraction);

// "<n> of <total> items": the finished items, and the current one, never more than the total;
// empty without progress.
std::string countText(const std::optional<CleanProgress>& progress);
// "<done> of <total>" as byte counts, done being the finished bytes and the current item's; empty
// without progress.
std::string bytesText(const std::optional<CleanProgress>& progress);
// "<n> not cleaned" with n the finished entries that were skipped or failed (an item listed twice
// counts twice); none without progress or without such entries.
std::optional<std::string> problemText(const std::optional<CleanProgress>& progress);

// The item's title as the review list shows it (ItemIcons::displayName in the application).
using DisplayName = std::function<std::string(const PlanItem&)>;

// What happens now: "Deleting <name>…", "Moving <name> to the Trash…", "Moving <name> to
// quarantine…", "Uploading <name> to tdDrive…" (with " <n>%" of the item's bytes when both figures
// are known, at most 100); "Done" once every item has finished; else "Starting…".
std::string currentText(const CleanModel& model, const DisplayName& displayName);

// The compact view's line: "Cleaning <n>% · <count>".
std::string compactCaption(const CleanModel& model);

}  // namespace tidora::app

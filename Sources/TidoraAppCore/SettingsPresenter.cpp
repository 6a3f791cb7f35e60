/*
 * Derives the Settings screen's picker values and captions, and starts its saves. The text
 * functions read only their arguments and return fixed or formatted strings. Each cleaning save
 * builds a small change closure and hands it to the clean-up model's settings save, and each
 * automation save hands one to the approval model's saveSettings, which applies it to the record
 * it holds. excludeAll goes through the model's road instead, one folder at a time. load reads the
 * cleaning settings, then the schedule status, then the approvals, each awaited before the next
 * starts.
 */
#include "TidoraAppCore/SettingsPresenter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Format.h"

namespace tidora::app::SettingsPresenter {

// The offered order is kept as given when it already holds the current value; sorting happens only
// after appending. Example: offered {7, 30, 90} with current 14 gives {7, 14, 30, 90}, while
// current 30 returns {7, 30, 90} untouched.
std::vector<std::int64_t> choices(std::span<const std::int64_t> offered, std::int64_t current) {
    std::vector<std::int64_t> values(offered.begin(), offered.end());
    if (std::find(values.begin(), values.end(), current) != values.end()) return values;
    values.push_back(current);
    std::sort(values.begin(), values.end());
    return values;
}

// Only these exact day counts get a named period; any other count, such as 60 or 2, reads "60
// days" or "2 days".
std::string duration(std::int64_t days) {
    switch (days) {
    case 1: return "1 day";
    case 7: return "1 week";
    case 14: return "2 weeks";
    case 30: return "1 month";
    case 90: return "3 months";
    case 180: return "6 months";
    case 365: return "1 year";
    default: return std::to_string(days) + " days";
    }
}

// Example: 0 gives "None", 3 gives "3 folders".
std::string excludedSummary(std::size_t count) {
    if (count == 0) return "None";
    if (count == 1) return "1 folder";
    return std::to_string(count) + " folders";
}

// The title is picked by the schedule's index, so the array's order must follow that index and the
// index must be below 4.
std::string_view scheduleTitle(CleanSchedule schedule) {
    constexpr std::array<std::string_view, 4> titles{"Off", "Every day", "Every week",
                                                     "Every month"};
    return titles[static_cast<std::size_t>(schedule.index())];
}

// As with the schedule, the level's index selects the title and must be below 3.
std::string_view levelTitle(AutomationLevel level) {
    constexpr std::array<std::string_view, 3> titles{"Read only", "Safe items only",
                                                     "Ask me for everything else"};
    return titles[static_cast<std::size_t>(level.index())];
}

std::string_view quarantineCaption(bool quarantineReviewItems) {
    if (quarantineReviewItems) {
        return "Review items wait in quarantine, so you can restore them. Their space is freed "
               "when quarantine ends.";
    }
    return "Items apps can download or rebuild are deleted at once, even when marked Review. Items "
           "that cannot be "
           "rebuilt still go to quarantine.";
}

// The checks run in order: an off schedule wins over any status, then a running clean, then a
// known next run. Example: nextRunAt 10:00 with now 10:05 is already due, so the caption reads
// "Next: within 15 minutes." instead of a past time.
std::string scheduleCaption(const CleaningSettings& settings,
                            const std::optional<ScheduleStatus>& status, Date now) {
    if (settings.schedule == CleanSchedule::off)
        return "Cleans Safe items in the background, even when Tidora is closed.";
    if (status && status->running) return "Cleaning Safe items now\u2026";
    if (status && status->nextRunAt) {
        // The agent looks for a due clean every 15 minutes.
        const std::string when = *status->nextRunAt <= now
                                     ? "within 15 minutes"
                                     : client::Format::dateTime(*status->nextRunAt);
        return "Cleans Safe items in the background. Next: " + when + ".";
    }
    return "Cleans Safe items in the background.";
}

// An error wins over the counts, and a run with zero items reads "nothing to clean". Example: 1
// item gives "freed <size>, 1 item.", 2 items give "2 items.".
std::string lastRunText(const std::optional<ScheduleStatus>& status) {
    if (!status || !status->lastRunAt) return "Has not run yet.";
    const std::string when = client::Format::dateTime(*status->lastRunAt);
    if (status->lastError) return "Last run " + when + " did not finish: " + *status->lastError;
    if (status->lastItemCount != 0) {
        return "Last run " + when + ": freed " + ByteCount::format(status->lastFreedBytes) + ", " +
               std::to_string(status->lastItemCount) +
               (status->lastItemCount == 1 ? " item." : " items.");
    }
    return "Last run " + when + ": nothing to clean.";
}

bool lastRunFailed(const std::optional<ScheduleStatus>& status) {
    return status && status->lastError;
}

bool showsLastRun(const CleaningSettings& settings) {
    return settings.schedule != CleanSchedule::off;
}

// Only a scan in the road disables the button; a clean in the road does not.
bool canRunNow(const std::optional<ScheduleStatus>& status, CleanRoad::Phase phase) {
    return !(status && status->running) && phase != CleanRoad::Phase::scanning;
}

std::string automationExplanation(const AutomationSettings& settings) {
    switch (settings.level) {
    case AutomationLevel::readOnly:
        return "Assistants can scan and explain, but cannot clean, undo or change rules.";
    case AutomationLevel::safeOnly:
        return "Assistants can clean regenerable caches on their own (up to " +
               ByteCount::format(settings.maxBytesWithoutApproval) +
               " at a time). Anything else is refused.";
    case AutomationLevel::withApproval:
        return "Assistants can clean regenerable caches on their own. For anything else (review "
               "items, uninstalling "
               "apps, large cleans) Tidora asks you first.";
    }
    // Reached only for a level outside the three cases, which gives an empty explanation.
    return {};
}

namespace {

// One field of the settings set to `value`. The change is named, never written inside the
// co_await: GCC 12 destroys such a lambda twice.
template <class Field, class Value>
Task<void> saveField(CleanModel& model, Field CleaningSettings::*field, Value value) {
    const auto change = [field, value](CleaningSettings& settings) { settings.*field = value; };
    co_await model.settings().save(change);
}

}  // namespace

Task<void> setSchedule(CleanModel& model, CleanSchedule schedule) {
    // Not a coroutine itself: it returns saveField's task, whose frame holds its own copies of the
    // member pointer and the value.
    return saveField(model, &CleaningSettings::schedule, schedule);
}

Task<void> setQuarantineReviewItems(CleanModel& model, bool on) {
    return saveField(model, &CleaningSettings::quarantineReviewItems, on);
}

Task<void> setQuarantineDays(CleanModel& model, std::int64_t days) {
    return saveField(model, &CleaningSettings::quarantineDays, days);
}

Task<void> setStaleProjectDays(CleanModel& model, std::int64_t days) {
    return saveField(model, &CleaningSettings::staleProjectDays, days);
}

Task<void> removeExcluded(CleanModel& model, std::string folder) {
    // The folder is copied into the closure. std::erase drops every equal entry, and a folder that
    // is not in the list still leads to a save of the unchanged list.
    const auto change = [folder](CleaningSettings& settings) {
        std::erase(settings.excludedFolders, folder);
    };
    co_await model.settings().save(change);
}

Task<void> excludeAll(CleanModel& model, std::vector<std::string> folders) {
    // The list is taken by value so the coroutine's frame owns it across suspensions. Each folder
    // is moved into its exclude only when its turn comes, and an empty list does nothing.
    for (std::string& folder : folders) co_await model.road().exclude(std::move(folder));
}

// Named, never written inside the co_await: GCC 12 destroys such a lambda twice.
Task<void> setLevel(ApprovalModel& approvals, AutomationLevel level) {
    // The level is captured by value, so the change keeps it after this call's argument is gone.
    const auto change = [level](AutomationSettings& settings) { settings.level = level; };
    co_await approvals.saveSettings(change);
}

Task<void> setRequireAuthentication(ApprovalModel& approvals, bool on) {
    const auto change = [on](AutomationSettings& settings) { settings.requireAuthentication = on; };
    co_await approvals.saveSettings(change);
}

Task<void> load(CleanModel& model, ApprovalModel& approvals) {
    // The steps run strictly in this order; each read starts only after the one before has ended.
    co_await model.settings().load();
    co_await model.settings().loadSchedule();
    co_await approvals.refresh();
}

}  // namespace tidora::app::SettingsPresenter

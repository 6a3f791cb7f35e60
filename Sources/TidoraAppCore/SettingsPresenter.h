#pragma once
// The Settings screen without its widgets: the options of its pickers, its texts, and what its
// controls start (the cleaning settings' saves through the clean-up model, the automation saves
// through the approval model, the exclusion of chosen folders one after another, and the reads
// each time the screen shows). Every save goes through its model's queue, so each is built on the
// agent's answer to the one before and two quick changes never undo each other.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleaningSettings.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app::SettingsPresenter {

// The offered periods, or, when they lack the current one, the current one among them in
// ascending order.
std::vector<std::int64_t> choices(std::span<const std::int64_t> offered, std::int64_t current);
// "1 day", "1 week", "2 weeks", "1 month", "3 months", "6 months", "1 year", else "<n> days".
std::string duration(std::int64_t days);
// "None", "1 folder", "<n> folders".
std::string excludedSummary(std::size_t count);
// "Off", "Every day", "Every week", "Every month".
std::string_view scheduleTitle(CleanSchedule schedule);
// "Read only", "Safe items only", "Ask me for everything else".
std::string_view levelTitle(AutomationLevel level);
// The caption of the quarantine toggle for its value.
std::string_view quarantineCaption(bool quarantineReviewItems);

// The caption of "Clean automatically" at `now`.
std::string scheduleCaption(const CleaningSettings& settings,
                            const std::optional<ScheduleStatus>& status, Date now);
// The last scheduled clean in words.
std::string lastRunText(const std::optional<ScheduleStatus>& status);
// Whether the last-run text is a failure (drawn in the review colour).
bool lastRunFailed(const std::optional<ScheduleStatus>& status);
// The last-run row shows while the schedule is not off; "Run now" is enabled unless the scheduled
// clean runs or a scan does.
bool showsLastRun(const CleaningSettings& settings);
bool canRunNow(const std::optional<ScheduleStatus>& status, CleanRoad::Phase phase);
std::string automationExplanation(const AutomationSettings& settings);

// Saves of the Cleaning section: each control's change, and a folder's removal (every entry equal
// to it, compared exactly).
Task<void> setSchedule(CleanModel& model, CleanSchedule schedule);
Task<void> setQuarantineReviewItems(CleanModel& model, bool on);
Task<void> setQuarantineDays(CleanModel& model, std::int64_t days);
Task<void> setStaleProjectDays(CleanModel& model, std::int64_t days);
Task<void> removeExcluded(CleanModel& model, std::string folder);
// Excludes the folders strictly one after another, each awaited before the next starts.
Task<void> excludeAll(CleanModel& model, std::vector<std::string> folders);
// Saves of the AI section: the new value with the other fields as the agent answered last.
Task<void> setLevel(ApprovalModel& approvals, AutomationLevel level);
Task<void> setRequireAuthentication(ApprovalModel& approvals, bool on);
// Each time the screen shows: the cleaning settings (a failure is not reported), the schedule
// status, the approvals.
Task<void> load(CleanModel& model, ApprovalModel& approvals);

inline constexpr std::string_view runNowTitle = "Clean Safe items now?";
inline constexpr std::string_view runNowMessage =
    "Tidora scans and cleans pre-selected Safe items, as the schedule would. Review items, apps "
    "and your files are "
    "left alone. The result shows in History.";
inline constexpr std::string_view panelMessage =
    "Tidora will not scan or clean anything inside the folders you choose.";

}  // namespace tidora::app::SettingsPresenter

#pragma once
// The user's cleaning settings and the state of the scheduled clean. The settings screen changes
// the settings through the agent, which normalises and stores them; the agent makes the schedule
// status, and the application shows it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

struct CleanScheduleCases {
    // In the order the settings screen offers them.
    enum Value : int { off, daily, weekly, monthly };
    static constexpr std::array<std::string_view, 4> raws{"off", "daily", "weekly", "monthly"};
    static constexpr std::string_view typeName = "CleanSchedule";

    // Seconds between scheduled cleans; absent for off. A month is thirty days, not a calendar month.
    constexpr std::optional<double> interval() const;
};
using CleanSchedule = RawEnum<CleanScheduleCases>;

constexpr std::optional<double> CleanScheduleCases::interval() const {
    // Every CleanScheduleCases object is the base of a CleanSchedule.
    switch (static_cast<const CleanSchedule&>(*this)) {
    case off: return std::nullopt;
    case daily: return 86'400.0;
    case weekly: return 604'800.0;
    case monthly: return 2'592'000.0;
    }
    return std::nullopt;
}

// The only record that fills in defaults: a missing or null key takes the member's initial
// value, so `{}` reads as `default_`. Values are taken as sent; clamping into the ranges and
// cleaning up the folders is the agent's normalisation, not the record's.
struct CleaningSettings {
    // Both ends included.
    struct DayRange {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        friend bool operator==(const DayRange&, const DayRange&) = default;
    };

    // Items that need confirmation go to the quarantine instead of being deleted.
    bool quarantineReviewItems = false;
    // Days a quarantined item stays before it is purged.
    std::int64_t quarantineDays = 7;
    // Days a project must have been inactive before its build artefacts are pre-selected.
    std::int64_t staleProjectDays = 30;
    // Absolute folders never cleaned, in stored order.
    std::vector<std::string> excludedFolders;
    CleanSchedule schedule = CleanSchedule::off;

    // The settings while none are stored.
    static const CleaningSettings default_;
    // What the settings screen offers.
    static constexpr std::array<std::int64_t, 4> quarantineDayChoices{3, 7, 14, 30};
    static constexpr std::array<std::int64_t, 4> staleProjectDayChoices{14, 30, 90, 180};
    // The agent clamps into these and refuses more than maxExcludedFolders folders.
    static constexpr DayRange quarantineDayRange{1, 90};
    static constexpr DayRange staleProjectDayRange{1, 365};
    static constexpr std::int64_t maxExcludedFolders = 200;

    // True when the path is an excluded folder or lies below one, ignoring letter case (full
    // lower-casing) and composition. Neither side is otherwise changed: no "~" expansion, no
    // link resolution, a trailing "/" on the path is kept. "/a/Projects" does not cover
    // "/a/ProjectsOld".
    bool isExcluded(std::string_view path) const;

    friend bool operator==(const CleaningSettings&, const CleaningSettings&) = default;

    static constexpr auto codingFields() {
        return FieldList{
            fieldWithDefault("quarantineReviewItems", &CleaningSettings::quarantineReviewItems),
            fieldWithDefault("quarantineDays", &CleaningSettings::quarantineDays),
            fieldWithDefault("staleProjectDays", &CleaningSettings::staleProjectDays),
            fieldWithDefault("excludedFolders", &CleaningSettings::excludedFolders),
            fieldWithDefault("schedule", &CleaningSettings::schedule)};
    }
};

inline const CleaningSettings CleaningSettings::default_{};

// What the agent knows about the scheduled clean.
struct ScheduleStatus {
    // The schedule of the stored settings.
    CleanSchedule schedule;
    // When the settings last turned the schedule to something other than off.
    std::optional<Date> enabledAt;
    // Absent while schedule is off.
    std::optional<Date> nextRunAt;
    bool running = false;
    std::optional<Date> lastRunAt;
    // The history's operation id of the latest scheduled clean.
    std::optional<std::string> lastOperationID;
    std::int64_t lastFreedBytes = 0;
    // 0 when the latest scheduled clean found nothing to clean.
    std::int64_t lastItemCount = 0;
    // Why the latest scheduled clean did not finish.
    std::optional<std::string> lastError;

    friend bool operator==(const ScheduleStatus&, const ScheduleStatus&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("schedule", &ScheduleStatus::schedule),
                         field("enabledAt", &ScheduleStatus::enabledAt),
                         field("nextRunAt", &ScheduleStatus::nextRunAt),
                         field("running", &ScheduleStatus::running),
                         field("lastRunAt", &ScheduleStatus::lastRunAt),
                         field("lastOperationID", &ScheduleStatus::lastOperationID),
                         field("lastFreedBytes", &ScheduleStatus::lastFreedBytes),
                         field("lastItemCount", &ScheduleStatus::lastItemCount),
                         field("lastError", &ScheduleStatus::lastError)};
    }
};

// Coded once, in CleaningSettings.cpp (see Coder.h).
extern template struct RecordCoder<CleaningSettings>;
extern template struct RecordCoder<ScheduleStatus>;

}  // namespace tidora

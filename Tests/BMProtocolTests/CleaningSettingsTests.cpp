/*
 * Tests cleaning settings and schedule status. Settings decode leniently, taking defaults for
 * missing or null keys and ignoring unknown ones, yet read present keys strictly and never clamp
 * or normalise values. The tests also pin the settings constants and how isExcluded matches a path
 * against the excluded folders. CleanSchedule tests fix the raw values and repeat intervals, and
 * ScheduleStatus tests cover its golden form and which members are required.
 */
#include "BMProtocol/CleaningSettings.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// The default settings: no excluded folders, 7 quarantine days, review items not quarantined,
// schedule off and 30 stale-project days.
constexpr const char* defaultJSON =
    R"({"excludedFolders":[],"quarantineDays":7,"quarantineReviewItems":false,"schedule":"off","staleProjectDays":30})";

// A default-constructed value equals default_, and encoding writes all five keys even when they
// hold their defaults.
TEST(CleaningSettings, DefaultWritesAllFiveKeys) {
    EXPECT_EQ(CleaningSettings{}, CleaningSettings::default_);
    expectGolden(CleaningSettings::default_, defaultJSON);

    // The positional order is quarantineReviewItems, quarantineDays, staleProjectDays,
    // excludedFolders, schedule.
    const CleaningSettings chosen{
        true, 14, 90, {"/Users/a/Projects", "/Users/a/Movies"}, CleanSchedule::weekly};
    expectGolden(
        chosen, R"({"excludedFolders":["/Users/a/Projects","/Users/a/Movies"],"quarantineDays":14,)"
                R"("quarantineReviewItems":true,"schedule":"weekly","staleProjectDays":90})");
}

// A missing key and an explicit null both take the default. Zero days, 1000 days (beyond the 1 to
// 365 range), and relative, duplicate or trailing-slash folders are all kept exactly as sent.
TEST(CleaningSettings, MissingOrNullKeysTakeTheirDefaultsAndValuesAreTakenAsSent) {
    CleaningSettings zeroDays = CleaningSettings::default_;
    zeroDays.quarantineDays = 0;
    CleaningSettings unnormalised = CleaningSettings::default_;
    unnormalised.staleProjectDays = 1000;
    unnormalised.excludedFolders = {"~/Projects", "relative", "/", "/", "/Users/A/"};
    CleaningSettings daily = CleaningSettings::default_;
    daily.schedule = CleanSchedule::daily;

    const struct {
        const char* json;
        CleaningSettings expected;
    } cases[] = {
        {"{}", CleaningSettings::default_},
        {R"({"quarantineReviewItems":null,"quarantineDays":null,"staleProjectDays":null,)"
         R"("excludedFolders":null,"schedule":null})",
         CleaningSettings::default_},
        // The record never clamps: that is the agent's normalisation.
        {R"({"quarantineDays":0})", zeroDays},
        {R"({"staleProjectDays":1000,"excludedFolders":["~/Projects","relative","/","/","/Users/A/"]})",
         unnormalised},
        {R"({"schedule":"daily","unknownKey":{"x":1}})", daily},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decoded<CleaningSettings>(c.json), c.expected);
    }
}

// Once a key is present and not null, a wrong JSON type is wrongType, and a fractional day count
// or an unknown or miscased schedule is corrupt, instead of falling back to the default.
TEST(CleaningSettings, PresentKeysAreReadStrictly) {
    expectDecodeFailures<CleaningSettings>(defaultJSON,
                                           {
                                               {"quarantineDays", R"("7")", wrongType},
                                               {"quarantineDays", "7.5", corrupt},
                                               {"quarantineReviewItems", "0", wrongType},
                                               {"staleProjectDays", "true", wrongType},
                                               {"excludedFolders", R"("/Users/a")", wrongType},
                                               {"schedule", R"("hourly")", corrupt},
                                               {"schedule", R"("Daily")", corrupt},
                                               {"schedule", "1", wrongType},
                                           });
}

// The choices and ranges are fixed values: quarantine days 1 to 90, stale projects 1 to 365, at
// most 200 excluded folders. The record does not enforce them itself, as the decode test above
// shows.
TEST(CleaningSettings, ConstantsOfTheSettingsScreenAndTheAgent) {
    EXPECT_EQ(CleaningSettings::quarantineDayChoices, (std::array<std::int64_t, 4>{3, 7, 14, 30}));
    EXPECT_EQ(CleaningSettings::staleProjectDayChoices,
              (std::array<std::int64_t, 4>{14, 30, 90, 180}));
    EXPECT_EQ(CleaningSettings::quarantineDayRange, (CleaningSettings::DayRange{1, 90}));
    EXPECT_EQ(CleaningSettings::staleProjectDayRange, (CleaningSettings::DayRange{1, 365}));
    EXPECT_EQ(CleaningSettings::maxExcludedFolders, 200);
}

// Matching ignores case using full Unicode lower-casing and treats composed and decomposed accents
// alike. A folder covers a path only if the path equals it or continues with "/" after it, so
// ProjectsOld is not under Projects. "~" is compared literally, and "/" covers every absolute path
// but no relative one.
TEST(CleaningSettings, ExcludedFolderCoversItselfAndWhatLiesBelowIgnoringCase) {
    const struct {
        std::vector<std::string> folders;
        const char* path;
        bool excluded;
    } cases[] = {
        {{"/Users/a/Projects"}, "/Users/a/Projects", true},
        {{"/Users/a/Projects"}, "/users/a/projects/x", true},
        {{"/Users/a/Projects"}, "/Users/a/Projects/", true},
        {{"/Users/a/Projects"}, "/Users/a/ProjectsOld", false},  // a sibling, not a child
        {{"/Users/a/Projects"}, "/Users/a", false},
        {{"/Users/a/Projects/"}, "/Users/a/Projects/x", true},  // no second "/" appended
        {{"/"}, "/anything/at/all", true},
        {{"/"}, "relative/path", false},
        {{}, "/Users/a", false},
        {{"/Users/a/Movies", "/Users/a/Projects"}, "/Users/a/Projects/app", true},
        {{"/Users/Caf\u00e9"}, "/users/cafe\u0301/x", true},   // composed folder, decomposed path
        {{"/Users/\u00c9LODIE"}, "/users/\u00e9lodie", true},  // non-ASCII letter case
        {{"/\u0130stanbul"}, "/i\u0307stanbul/x", true},       // full lower-casing of the dotted I
        {{"~/Projects"}, "/Users/a/Projects", false},          // no "~" expansion
        {{"~/Projects"}, "~/projects/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " +
                     (c.folders.empty() ? "nothing" : c.folders.front()));
        // Only excludedFolders matters for isExcluded here; the other settings keep their
        // defaults.
        CleaningSettings settings;
        settings.excludedFolders = c.folders;
        EXPECT_EQ(settings.isExcluded(c.path), c.excluded);
    }
}

// Intervals are in seconds: 86400 is one day, 604800 seven days and 2592000 thirty days, and off
// has none. fromRaw is case-sensitive and yields nothing for unknown text.
TEST(CleanSchedule, CasesInOrderWithIntervals) {
    const struct {
        const char* raw;
        std::optional<double> interval;
    } expected[] = {{"off", std::nullopt},
                    {"daily", 86'400.0},
                    {"weekly", 604'800.0},
                    {"monthly", 2'592'000.0}};
    const auto all = CleanSchedule::allCases();
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].raw);
        EXPECT_EQ(all[i].raw(), expected[i].raw);
        EXPECT_EQ(CleanSchedule::fromRaw(expected[i].raw), all[i]);
        EXPECT_EQ(all[i].interval(), expected[i].interval);
    }
    EXPECT_FALSE(CleanSchedule::fromRaw("Monthly"));
    EXPECT_FALSE(CleanSchedule::fromRaw("hourly"));
}

constexpr const char* fullStatusJSON =
    R"({"enabledAt":"2025-06-01T08:00:00Z","lastError":"The disk went away.","lastFreedBytes":1500000,)"
    R"("lastItemCount":12,"lastOperationID":"a1b2c3d4e5","lastRunAt":"2025-06-02T08:00:00Z",)"
    R"("nextRunAt":"2025-06-03T08:00:00Z","running":false,"schedule":"daily"})";

// The positional order is schedule, enabledAt, nextRunAt, running, lastRunAt, lastOperationID,
// lastFreedBytes, lastItemCount, lastError.
ScheduleStatus fullStatus() {
    return ScheduleStatus{CleanSchedule::daily,
                          at("2025-06-01T08:00:00Z"),
                          at("2025-06-03T08:00:00Z"),
                          false,
                          at("2025-06-02T08:00:00Z"),
                          "a1b2c3d4e5",
                          1'500'000,
                          12,
                          "The disk went away."};
}

TEST(ScheduleStatus, RoundTripsAndReadsOptionalMembersMissingOrNull) {
    expectGolden(fullStatus(), fullStatusJSON);

    // Empty optionals drop out of the text, but the two counts and running are still written even
    // when they are zero.
    const ScheduleStatus bare{CleanSchedule::off, {}, {}, true, {}, {}, 0, 0, {}};
    expectGolden(bare, R"({"lastFreedBytes":0,"lastItemCount":0,"running":true,"schedule":"off"})");

    ScheduleStatus withoutOptionals = fullStatus();
    withoutOptionals.enabledAt = withoutOptionals.nextRunAt = withoutOptionals.lastRunAt =
        std::nullopt;
    withoutOptionals.lastOperationID = withoutOptionals.lastError = std::nullopt;
    expectOptionalMembers(fullStatusJSON,
                          {"enabledAt", "nextRunAt", "lastRunAt", "lastOperationID", "lastError"},
                          withoutOptionals);
}

// running, the two counts and schedule have no default, so absent or null they fail. A fractional
// byte count is corrupt, and a Unix number for nextRunAt is wrongType because dates must be
// strings.
TEST(ScheduleStatus, RequiredMembersHaveNoDefaults) {
    expectDecodeFailures<ScheduleStatus>(fullStatusJSON,
                                         {
                                             {"running", std::nullopt, missingKey},
                                             {"lastItemCount", std::nullopt, missingKey},
                                             {"lastFreedBytes", std::nullopt, missingKey},
                                             {"schedule", std::nullopt, missingKey},
                                             {"schedule", "null", nullValue},
                                             {"schedule", R"("Weekly")", corrupt},
                                             {"running", R"("false")", wrongType},
                                             {"lastFreedBytes", "1.5", corrupt},
                                             {"nextRunAt", R"("tomorrow")", corrupt},
                                             {"nextRunAt", "1717401600", wrongType},
                                         });
}

}  // namespace
}  // namespace tidora

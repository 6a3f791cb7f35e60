// Cleaning settings: normalisation, storing, the quarantine period they set, and the schedule
// status worked out from them.

#include <gtest/gtest.h>

#include "BMCoding/Unicode.h"
#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// These are default settings except for the excluded folders, so a test can look at folder
// normalisation alone.
CleaningSettings withFolders(std::vector<std::string> folders) {
    CleaningSettings settings;
    settings.excludedFolders = std::move(folders);
    return settings;
}

// The cases show quarantineDays clamped into 1..90 and staleProjectDays clamped into 1..365. For
// example, {365, 1,000} is stored as {90, 365}, and 0 or a negative value becomes 1. The other
// fields pass through unchanged.
TEST(EngineSettings, DayCountsAreClampedIntoTheirRanges) {
    EngineHome home;
    auto engine = home.engine();
    const struct {
        std::int64_t quarantineDays, staleProjectDays, quarantineStored, staleStored;
    } cases[] = {
        {0, 0, 1, 1}, {-5, -1, 1, 1}, {365, 1'000, 90, 365}, {7, 30, 7, 30}, {90, 365, 90, 365},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with its input pair, such as "-5 / -1".
        SCOPED_TRACE(std::to_string(c.quarantineDays) + " / " + std::to_string(c.staleProjectDays));
        CleaningSettings settings;
        settings.quarantineDays = c.quarantineDays;
        settings.staleProjectDays = c.staleProjectDays;
        settings.quarantineReviewItems = true;
        settings.schedule = CleanSchedule::weekly;
        const CleaningSettings normalized = engine->settings().normalize(settings);
        EXPECT_EQ(normalized.quarantineDays, c.quarantineStored);
        EXPECT_EQ(normalized.staleProjectDays, c.staleStored);
        EXPECT_TRUE(normalized.quarantineReviewItems);
        EXPECT_EQ(normalized.schedule, CleanSchedule::weekly);
    }
}

TEST(EngineSettings, ExcludedFoldersAreExpandedResolvedAndDeduplicated) {
    EngineHome home;
    auto engine = home.engine();
    const std::string h = home.home().string();
    home.folder("Work/real");
    // The link is created under the home folder and points at Work/real, so "~/Work/alias" must
    // resolve to the real folder.
    home.tmp().link("home/Work/alias", home.path("Work/real"));
    // Each case gives the input folders and the exact list expected back. In the first case,
    // "downloads/" differs from "~/Downloads" only in letter case. "…/Downloads/old", under a
    // lowercased home path, lies inside the first folder when case is ignored, so both are
    // dropped.
    const struct {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> kept;
    } cases[] = {
        {"a case variant and a folder inside the first are dropped",
         {"~/Downloads", h + "/downloads/", Unicode::lowercased(h) + "/Downloads/old"},
         {h + "/Downloads"}},
        {"relative paths, other tilde forms and the root are dropped",
         {"Projects", "~someone/x", "", "/", "/..", "~/Downloads"},
         {h + "/Downloads"}},
        {"\"~\" is the home folder, which holds everything else", {"~/Downloads", "~"}, {h}},
        {"a link is resolved; a missing path is only standardised",
         {"~/Work/alias", "/nowhere//a/./b/../c/"},
         {"/nowhere/a/c", h + "/Work/real"}},
        {"sorted ignoring letter case",
         {h + "/b", h + "/A", h + "/C"},
         {h + "/A", h + "/b", h + "/C"}},
        // Two spellings of one name compare equal; the first stays.
        {"composition variants count as one",
         {h + "/Caf\u00e9", h + "/Cafe\u0301"},
         {h + "/Caf\u00e9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so both the count and the order of the kept folders matter.
        EXPECT_EQ(engine->settings().normalize(withFolders(c.given)).excludedFolders, c.kept);
    }
}

TEST(EngineSettings, MoreThan200FoldersAreRefusedAndTheStoredOnesKept) {
    EngineHome home;
    auto engine = home.engine();
    // A first store succeeds, so there is something for the refused store to leave in place.
    const CleaningSettings stored =
        engine->settings().setCleaningSettings(withFolders({"/x/kept"}));
    // 200 folders once repeats and folders inside others are dropped: taken whole.
    std::vector<std::string> given;
    // These are 200 distinct folders, "/x/f0" to "/x/f199". A repeat of f0 and a folder inside f1
    // are added after them, and normalisation drops both, which leaves exactly 200.
    for (int i = 0; i < 200; ++i) given.push_back("/x/f" + std::to_string(i));
    given.push_back("/x/f0");
    given.push_back("/x/f1/inside");
    EXPECT_EQ(engine->settings().normalize(withFolders(given)).excludedFolders.size(), 200u);

    // Now 201 distinct folders remain after normalisation. normalize alone was not made to fail at
    // the limit; storing them is what throws.
    given.push_back("/x/f200");
    try {
        engine->settings().setCleaningSettings(withFolders(given));
        FAIL() << "201 folders were taken";
    } catch (const BMError& error) {
        EXPECT_EQ(error.code, BMErrorCode::invalidRequest);
        EXPECT_EQ(error.message, "At most 200 excluded folders");
    }
    // The refused store leaves the previously stored settings as they were.
    EXPECT_EQ(engine->settings().cleaningSettings(), stored);
}

TEST(EngineSettings, StoredSettingsAreTheNormalisedOnes) {
    EngineHome home;
    auto engine = home.engine();
    // Nothing has been stored yet, so reads return the defaults.
    EXPECT_EQ(engine->settings().cleaningSettings(), CleaningSettings::default_);
    CleaningSettings settings = withFolders({"~/Downloads", "relative"});
    settings.quarantineDays = 0;
    // setCleaningSettings returns the normalised value. "relative" is dropped and quarantineDays 0
    // becomes 1.
    const CleaningSettings stored = engine->settings().setCleaningSettings(settings);
    EXPECT_EQ(stored.excludedFolders, std::vector<std::string>{home.path("Downloads").string()});
    EXPECT_EQ(stored.quarantineDays, 1);
    EXPECT_EQ(engine->settings().cleaningSettings(), stored);
    // One quarantine day gives 86,400 seconds of retention.
    EXPECT_EQ(engine->settings().quarantineRetention(), 86'400);
}

TEST(EngineSettings, WithoutAHistoryDatabaseReadsGiveDefaultsAndStoringFails) {
    // With History::none, EngineHome creates no store.
    EngineHome home(History::none);
    auto engine = home.engine();
    EXPECT_EQ(engine->settings().cleaningSettings(), CleaningSettings::default_);
    // Without a store, the retention is 7 days (7 × 86,400 seconds).
    EXPECT_EQ(engine->settings().quarantineRetention(), 7 * 86'400);
    EXPECT_EQ(errorOf([&] { engine->settings().setCleaningSettings(CleaningSettings{}); }),
              BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    const ScheduleStatus status = engine->automaticClean().scheduleStatus();
    // Without a store, the status is a default-constructed ScheduleStatus.
    EXPECT_EQ(status, ScheduleStatus{});
}

TEST(EngineSettings, ADamagedStoredPeriodNeverPurgesEverything) {
    EngineHome home;
    auto engine = home.engine();
    CleaningSettings damaged;
    damaged.quarantineDays = -30;
    // Saving straight to the store skips normalisation, but the retention read still clamps the
    // period. -30 days gives 1 day, and 100,000 days gives 90.
    home.store->saveCleaningSettings(damaged);
    EXPECT_EQ(engine->settings().quarantineRetention(), 86'400);
    damaged.quarantineDays = 100'000;
    home.store->saveCleaningSettings(damaged);
    EXPECT_EQ(engine->settings().quarantineRetention(), 90 * 86'400);
}

TEST(EngineSettings, EnablingTheScheduleCountsTheNextRunFromThen) {
    EngineHome home;
    auto engine = home.engine();
    // The default schedule is off, so there is no next run.
    EXPECT_EQ(engine->automaticClean().scheduleStatus().nextRunAt, std::nullopt);

    CleaningSettings daily;
    daily.schedule = CleanSchedule::daily;
    const Date enabled = home.clock.now();
    engine->settings().setCleaningSettings(daily);
    ScheduleStatus status = engine->automaticClean().scheduleStatus();
    EXPECT_EQ(status.schedule, CleanSchedule::daily);
    EXPECT_EQ(status.enabledAt, enabled);
    EXPECT_EQ(status.nextRunAt, enabled.addingSeconds(86'400));
    EXPECT_FALSE(status.running);

    // Storing the same schedule again moves nothing.
    home.clock.advance(3'600);
    engine->settings().setCleaningSettings(daily);
    EXPECT_EQ(engine->automaticClean().scheduleStatus().nextRunAt, enabled.addingSeconds(86'400));

    // Another interval counts as enabling again; off keeps enabledAt but has no next run.
    CleaningSettings weekly = daily;
    weekly.schedule = CleanSchedule::weekly;
    // Changing to weekly counts as enabling at now (enabled + 3,600), so the next run is now +
    // 604,800.
    engine->settings().setCleaningSettings(weekly);
    EXPECT_EQ(engine->automaticClean().scheduleStatus().nextRunAt,
              home.clock.now().addingSeconds(604'800));
    CleaningSettings off = daily;
    off.schedule = CleanSchedule::off;
    engine->settings().setCleaningSettings(off);
    status = engine->automaticClean().scheduleStatus();
    EXPECT_EQ(status.nextRunAt, std::nullopt);
    // The clock has not moved since the weekly change, so now is the enabling time that storing
    // "off" kept.
    EXPECT_EQ(status.enabledAt, home.clock.now());
}

// The next run is the later of enabledAt and lastRunAt, or now if neither is set, plus 2,592,000
// seconds (30 days) for monthly. For example, with enabling at -200 and the last run at -500, the
// base is -200.
TEST(EngineSettings, TheNextRunCountsFromTheLaterOfEnablingAndTheLastRun) {
    EngineHome home;
    auto engine = home.engine();
    CleaningSettings monthly;
    monthly.schedule = CleanSchedule::monthly;
    // The schedule is saved straight to the store, so no enabling time is recorded. Each case
    // writes its own state.
    home.store->saveCleaningSettings(monthly);
    const Date now = home.clock.now();
    const struct {
        const char* name;
        std::optional<Date> enabledAt, lastRunAt;
        Date base;
    } cases[] = {
        {"never enabled, never run: from now", std::nullopt, std::nullopt, now},
        {"never run: from enabling", now.addingSeconds(-100), std::nullopt,
         now.addingSeconds(-100)},
        {"run after enabling", now.addingSeconds(-900), now.addingSeconds(-500),
         now.addingSeconds(-500)},
        {"enabled after the last run", now.addingSeconds(-200), now.addingSeconds(-500),
         now.addingSeconds(-200)},
        {"run, never enabled", std::nullopt, now.addingSeconds(-500), now.addingSeconds(-500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleStatus state;
        state.enabledAt = c.enabledAt;
        state.lastRunAt = c.lastRunAt;
        // Stored values of the worked-out fields carry no meaning.
        state.running = true;
        // The stored running flag and next run time are recomputed when the status is read, as the
        // checks below show.
        state.nextRunAt = now;
        home.store->saveScheduleState(state);
        const ScheduleStatus status = engine->automaticClean().scheduleStatus();
        EXPECT_EQ(status.nextRunAt, c.base.addingSeconds(2'592'000));
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.schedule, CleanSchedule::monthly);
    }
}

TEST(EngineSettings, AScheduleThatIsNotDueRunsNothing) {
    EngineHome home;
    auto engine = home.engine();
    // With the default schedule off, runIfDue does nothing.
    EXPECT_EQ(engine->automaticClean().runIfDue(), std::nullopt);  // off
    CleaningSettings daily;
    daily.schedule = CleanSchedule::daily;
    engine->settings().setCleaningSettings(daily);
    // Advancing 86,399 seconds leaves the schedule one second short of due, so nothing runs and
    // lastRunAt stays unset.
    home.clock.advance(86'399);
    EXPECT_EQ(engine->automaticClean().runIfDue(), std::nullopt);
    EXPECT_EQ(engine->automaticClean().scheduleStatus().lastRunAt, std::nullopt);
}

// With quarantineReviewItems set, only a delete that needs confirmation and is not a Docker item
// is turned into quarantine. Automatic deletes, confirmed trash and the Docker build cache keep
// their action. The result keeps the input order.
TEST(EngineSettings, QuarantineForReviewTakesOnlyConfirmedDeletions) {
    EngineHome home;
    PlanItem confirmDelete = home.planItem("a", ItemAction::delete_, Autonomy::confirm);
    PlanItem autoDelete = home.planItem("b", ItemAction::delete_, Autonomy::auto_);
    PlanItem confirmTrash = home.planItem("c", ItemAction::trash, Autonomy::confirm);
    PlanItem buildCache = home.planItem("d", ItemAction::delete_, Autonomy::confirm);
    // The Docker entry makes this confirmed delete keep delete_ even though review quarantine is
    // on.
    buildCache.docker = DockerItem{DockerItem::Kind::buildCache, "cache"};
    CleaningSettings settings;
    settings.quarantineReviewItems = true;
    const auto items = Scans::applyCleaningSettings(
        {confirmDelete, autoDelete, confirmTrash, buildCache}, settings);
    EXPECT_EQ(items[0].defaultAction, ItemAction::quarantine);
    EXPECT_EQ(items[1].defaultAction, ItemAction::delete_);
    EXPECT_EQ(items[2].defaultAction, ItemAction::trash);
    EXPECT_EQ(items[3].defaultAction, ItemAction::delete_);
}

}  // namespace
}  // namespace tidora

// The automatic clean (its scan measures on threads of its own): when it runs, what it takes,
// what it records, and that one run at a time happens whoever starts it.

#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The fixture holds two caches and a log, and marks one application as running. Two tests expect
// the automatic clean to take exactly two items from it.
struct ScheduleHome : EngineHome {
    std::unique_ptr<Engine> engine;

    // Two caches and a log the automatic clean takes, and the cache of a running application.
    ScheduleHome() {
        file("Library/Caches/com.example.app/data", 5'000);
        file("Library/Logs/tool.log", 3'000);
        file("Library/Caches/com.example.busy/data", 4'000);
        // The engine's running-applications query returns this set, so the clean must leave the
        // busy application's cache in place.
        running = {"com.example.busy"};
        engine = EngineHome::engine();
    }
    // Only the schedule differs from the defaults. Storing it records the clock's time as the
    // moment of enabling, so the first run becomes due 86,400 seconds later.
    void scheduleDaily() {
        CleaningSettings daily;
        daily.schedule = CleanSchedule::daily;
        engine->settings().setCleaningSettings(daily);
    }
    // A failed ASSERT here ends only this helper and not the calling test.
    void waitWhileRunning() {
        engine->automaticClean().running().waitUntilIdle();
        ASSERT_FALSE(engine->automaticClean().scheduleStatus().running);
    }
};

// Advancing exactly one day (86,400 seconds) makes a daily schedule due. The settings tests show
// that 86,399 seconds is not enough.
TEST(EngineScheduleThreads, ADueScheduleRunsOnceAndCleansOnlyWhatNeedsNoPerson) {
    ScheduleHome home;
    home.scheduleDaily();
    home.clock.advance(86'400);

    const std::optional<OperationSummary> summary = home.engine->automaticClean().runIfDue();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->actor, (ClientInfo{ClientKind::schedule, "Scheduled clean", "0.1.0"}));
    std::set<std::string> cleaned;
    for (const OperationItem& item : summary->items) {
        EXPECT_EQ(item.status, ItemStatus::done) << item.path;
        cleaned.insert(item.path);
    }
    // The cache is cleaned as its whole folder and not as its data file, while the log is cleaned
    // as the file itself.
    EXPECT_EQ(cleaned, (std::set<std::string>{home.path("Library/Caches/com.example.app"),
                                              home.path("Library/Logs/tool.log")}));
    // The busy application's cache is skipped, so its file stays on disk.
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/com.example.busy/data")));

    const ScheduleStatus status = home.engine->automaticClean().scheduleStatus();
    // The clock has not moved since the run, so the run's time equals now.
    EXPECT_EQ(status.lastRunAt, home.clock.now());
    EXPECT_EQ(status.lastOperationID, summary->id);
    EXPECT_EQ(status.lastItemCount, 2);
    EXPECT_EQ(status.lastFreedBytes, summary->reclaimedBytes);
    EXPECT_EQ(status.lastError, std::nullopt);
    // The next run counts from the last run: now plus 86,400.
    EXPECT_EQ(status.nextRunAt, home.clock.now().addingSeconds(86'400));
    // The run's plan lives only for the run.
    EXPECT_EQ(home.engine->plans().count(), 0u);

    // A second call at the same moment finds the next run a day away, so it returns nothing and no
    // second operation reaches the history.
    EXPECT_EQ(home.engine->automaticClean().runIfDue(), std::nullopt);
    EXPECT_EQ(home.engine->cleaning().history(10).size(), 1u);
}

// 90,000 seconds is past the 86,400-second interval, so both threads find the schedule due.
// EXPECT_NE on has_value requires that exactly one of them gets a summary.
TEST(EngineScheduleThreads, TwoTimersFindingItDueRunItOnce) {
    ScheduleHome home;
    home.scheduleDaily();
    home.clock.advance(90'000);
    std::optional<OperationSummary> first;
    std::optional<OperationSummary> second;
    std::thread a([&] { first = home.engine->automaticClean().runIfDue(); });
    std::thread b([&] { second = home.engine->automaticClean().runIfDue(); });
    a.join();
    b.join();
    EXPECT_NE(first.has_value(), second.has_value());
    EXPECT_EQ(home.engine->cleaning().history(10).size(), 1u);
}

TEST(EngineScheduleThreads, ARunStartedByTheApplicationIsTheOnlyOneUntilItEnds) {
    ScheduleHome home;
    home.scheduleDaily();
    home.clock.advance(86'400);
    // The background run will stop inside its running-applications query, which keeps it in
    // progress while the test tries to start others.
    const auto hold = home.holdNextRunningQuery();

    EXPECT_TRUE(home.engine->automaticClean().start().running);
    // The test waits until the run has reached the held query, so the checks that follow surely
    // happen while it runs.
    home.runningQueryEntered.wait();
    // Neither a second start nor the timer starts another run meanwhile.
    EXPECT_TRUE(home.engine->automaticClean().start().running);
    EXPECT_EQ(home.engine->automaticClean().runIfDue(), std::nullopt);
    hold->open();

    home.waitWhileRunning();
    EXPECT_EQ(home.engine->cleaning().history(10).size(), 1u);
    // The run cleaned the same two items as a timer-started run.
    EXPECT_EQ(home.engine->automaticClean().scheduleStatus().lastItemCount, 2);
}

// An empty home is used, and 604,800 seconds (7 × 86,400) makes the weekly schedule due. runIfDue
// returns no summary, yet the status still records the run with zero items and no operation ID. No
// plan or history entry remains.
TEST(EngineScheduleThreads, ARunWithNothingToCleanIsStillARun) {
    EngineHome home;
    auto engine = home.engine();
    CleaningSettings weekly;
    weekly.schedule = CleanSchedule::weekly;
    engine->settings().setCleaningSettings(weekly);
    home.clock.advance(604'800);

    EXPECT_EQ(engine->automaticClean().runIfDue(), std::nullopt);
    const ScheduleStatus status = engine->automaticClean().scheduleStatus();
    EXPECT_EQ(status.lastRunAt, home.clock.now());
    EXPECT_EQ(status.lastItemCount, 0);
    EXPECT_EQ(status.lastFreedBytes, 0);
    EXPECT_EQ(status.lastOperationID, std::nullopt);
    EXPECT_EQ(engine->plans().count(), 0u);
    EXPECT_TRUE(engine->cleaning().history(10).empty());
}

// The run is recorded with its time and an error, and it gets no operation ID. The file stays on
// disk.
TEST(EngineScheduleThreads, AFailedCleanIsRecordedAsTheRunsError) {
    EngineHome home;
    home.file("Library/Caches/com.example.app/data", 5'000);
    // Plans that expire as they are made: the run's clean finds its plan gone.
    Engine::Configuration configuration;
    // With a lifetime of 0, a plan is already expired when the clean looks it up, because the fake
    // clock does not move between the scan and the clean.
    configuration.planLifetime = 0;
    auto engine = home.engine(configuration);
    CleaningSettings daily;
    daily.schedule = CleanSchedule::daily;
    engine->settings().setCleaningSettings(daily);
    home.clock.advance(86'400);

    EXPECT_EQ(engine->automaticClean().runIfDue(), std::nullopt);
    const ScheduleStatus status = engine->automaticClean().scheduleStatus();
    EXPECT_EQ(status.lastRunAt, home.clock.now());
    ASSERT_TRUE(status.lastError);
    // Only the end of the message is checked. The text before " expired" is left unchecked.
    EXPECT_TRUE(status.lastError->ends_with(" expired \u2014 run a new scan."))
        << *status.lastError;
    EXPECT_EQ(status.lastOperationID, std::nullopt);
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/com.example.app/data")));
}

}  // namespace
}  // namespace tidora

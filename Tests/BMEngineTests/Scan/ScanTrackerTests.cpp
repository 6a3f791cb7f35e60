/*
 * Drives a ScanTracker by hand through its report calls (measuring, searching, searchFinished,
 * listed, measured, found, finish) and checks what snapshot returns. It checks the per-category
 * steps in constructor order, their status and dates, their counters and byte sums, and the
 * overall fraction. ManualClock supplies the tracker's "now" through a lambda that holds a
 * reference to it, so a test sets clock.seconds before a call to fix the date that call records.
 * makeTracker fixes the scan id and the start date, so snapshots can be compared against exact
 * values. The last test reports from several threads into one tracker while another thread polls
 * it, and checks that every report is counted.
 */
#include "BMEngine/Scan/ScanTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BMCoding/BMCoding.h"

namespace tidora {
namespace {

using Status = ScanProgress::Status;

// A clock the test moves by hand.
struct ManualClock {
    // Starts at 1000 s so that dates stamped by reports differ from the tracker's own start at 500
    // s.
    std::int64_t seconds = 1000;
    // Whole seconds become microseconds: 1234 s gives 1234000000.
    Date now() const { return Date::fromMicrosecondsSince1970(seconds * 1000000); }
};

// Uses the same conversion as ManualClock::now, so expected dates compare equal to the dates the
// tracker stamps.
Date atSecond(std::int64_t seconds) { return Date::fromMicrosecondsSince1970(seconds * 1000000); }

// The tracker's byte sums read only sizeBytes, so every other field keeps its default.
PlanItem itemOf(std::int64_t bytes) {
    PlanItem item;
    item.sizeBytes = bytes;
    return item;
}

// A tracker started at 500 s whose "now" is the clock's.
ScanTracker makeTracker(const ManualClock& clock, std::vector<CleanCategory> categories,
                        std::set<CleanCategory> searched = {}) {
    // The lambda captures the clock by reference, so the clock must outlive the tracker, and every
    // later change to clock.seconds is seen by the tracker's next call.
    return ScanTracker("scan-1", std::move(categories), std::move(searched), atSecond(500),
                       [&clock] { return clock.now(); });
}

// Finds a step by category rather than by index, and throws when there is none, so a missing step
// fails the test instead of reading a wrong element.
const ScanProgress::Step& step(const ScanProgress& progress, CleanCategory category) {
    for (const auto& step : progress.steps) {
        if (step.category == category) return step;
    }
    throw std::runtime_error("no step");
}

TEST(ScanTracker, EmptyTrackerHasNoStepsAndNoProgress) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {});
    // The first pass checks an unfinished tracker. Then finish runs, and the second pass checks
    // that only `finished` changed. With no steps the fraction stays 0 even after finishing.
    for (int finished = 0; finished < 2; ++finished) {
        const ScanProgress progress = tracker.snapshot();
        EXPECT_TRUE(progress.steps.empty());
        EXPECT_EQ(progress.fractionComplete, 0);
        EXPECT_EQ(progress.foundBytes, 0);
        EXPECT_EQ(progress.foundItems, 0);
        EXPECT_EQ(progress.finished, finished == 1);
        tracker.finish("plan-1", std::nullopt);
    }
}

TEST(ScanTracker, SnapshotCopiesIdentityAndListsStepsInOrder) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {CleanCategory::trash, CleanCategory::appCaches});
    // updatedAt is read from the clock when the snapshot is taken, so it shows 2000 s and not the
    // start date.
    clock.seconds = 2000;
    const ScanProgress progress = tracker.snapshot();
    EXPECT_EQ(progress.scanID, "scan-1");
    EXPECT_EQ(progress.startedAt, atSecond(500));
    EXPECT_EQ(progress.updatedAt, atSecond(2000));
    ASSERT_EQ(progress.steps.size(), 2u);
    // A step no report has touched equals a freshly made step for its category.
    EXPECT_EQ(progress.steps[0], ScanProgress::Step::make(CleanCategory::trash));
    EXPECT_EQ(progress.steps[1].category, CleanCategory::appCaches);
    EXPECT_FALSE(progress.planID.has_value());
    EXPECT_FALSE(progress.error.has_value());
}

TEST(ScanTracker, StepFractionsFollowTheirPhase) {
    ManualClock clock;
    const auto fraction = [](ScanTracker& tracker) { return tracker.snapshot().fractionComplete; };
    {
        SCOPED_TRACE("plain category: waiting, running unlisted, listed and measured");
        ScanTracker tracker = makeTracker(clock, {CleanCategory::logs});
        EXPECT_EQ(fraction(tracker), 0);
        tracker.measuring(CleanCategory::logs, "/x");
        // A plain step that is running but not yet listed shows a small fixed share of 0.05.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.05);
        tracker.listed({{CleanCategory::logs, 4}}, {CleanCategory::logs});
        // Once 4 items are listed and none measured, the share becomes measured over total, 0/4,
        // so it drops back to 0.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0);
        tracker.measured(CleanCategory::logs, std::nullopt);
        // One of 4 measured gives 1/4 = 0.25.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.25);
    }
    {
        SCOPED_TRACE("searched category: searching, search over, listed, measured");
        ScanTracker tracker =
            makeTracker(clock, {CleanCategory::largeFiles}, {CleanCategory::largeFiles});
        tracker.searching(CleanCategory::largeFiles, "/home");
        // A search still in progress counts as 0.2.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.2);
        tracker.searchFinished(CleanCategory::largeFiles);
        // A finished search counts as half the step.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.5);
        tracker.listed({{CleanCategory::largeFiles, 4}}, {CleanCategory::largeFiles});
        tracker.measured(CleanCategory::largeFiles, std::nullopt);
        // 0.5 for the finished search plus half of 1/4 measured: 0.5 + 0.5 × 0.25 = 0.625.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.625);
    }
    {
        SCOPED_TRACE("searched, search over, listed with nothing: done at once");
        ScanTracker tracker =
            makeTracker(clock, {CleanCategory::largeFiles}, {CleanCategory::largeFiles});
        tracker.searchFinished(CleanCategory::largeFiles);
        tracker.listed({}, {CleanCategory::largeFiles});
        // Listing nothing after the search has ended closes the step at once.
        EXPECT_EQ(tracker.snapshot().steps[0].status, Status::done);
    }
    {
        SCOPED_TRACE("the mean over steps, capped below 1 until finished");
        ScanTracker tracker = makeTracker(clock, {CleanCategory::logs, CleanCategory::trash});
        tracker.listed({}, {CleanCategory::logs, CleanCategory::trash});
        // Both steps are done, so the mean would be 1, but an unfinished tracker reports at most
        // 0.99.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.99);
        tracker.finish("plan", std::nullopt);
        // Only finish lifts the 0.99 cap.
        EXPECT_DOUBLE_EQ(fraction(tracker), 1.0);
    }
    {
        SCOPED_TRACE("one done and one waiting step");
        ScanTracker tracker = makeTracker(clock, {CleanCategory::logs, CleanCategory::trash});
        tracker.listed({}, {CleanCategory::logs});
        // The mean of 1 for the done step and 0 for the waiting one is 0.5, which is below the
        // cap.
        EXPECT_DOUBLE_EQ(fraction(tracker), 0.5);
    }
}

TEST(ScanTracker, PlainCategoryListedWithNothingStartsAndEndsInOneCall) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {CleanCategory::logs});
    clock.seconds = 1234;
    // An empty listing for a plain category takes startedAt and finishedAt from the same clock
    // reading, 1234 s.
    tracker.listed({}, {CleanCategory::logs});
    const ScanProgress::Step step = tracker.snapshot().steps[0];
    EXPECT_EQ(step.status, Status::done);
    EXPECT_EQ(step.startedAt, atSecond(1234));
    EXPECT_EQ(step.finishedAt, atSecond(1234));
    EXPECT_FALSE(step.currentPath.has_value());
}

TEST(ScanTracker, SearchedCategoryEndsOnlyAfterItsSearch) {
    ManualClock clock;
    ScanTracker tracker =
        makeTracker(clock, {CleanCategory::projectArtifacts}, {CleanCategory::projectArtifacts});
    // Every listed item gets measured, yet the step stays running because its search is not over.
    // The 0.2 shows it is still weighted as searching.
    tracker.listed({{CleanCategory::projectArtifacts, 1}}, {CleanCategory::projectArtifacts});
    tracker.measured(CleanCategory::projectArtifacts, itemOf(10));
    EXPECT_EQ(tracker.snapshot().steps[0].status, Status::running);
    EXPECT_DOUBLE_EQ(tracker.snapshot().fractionComplete, 0.2);
    clock.seconds = 3000;
    // Ending the search, with measuring already complete, closes the step and stamps the current
    // clock, 3000 s.
    tracker.searchFinished(CleanCategory::projectArtifacts);
    const ScanProgress::Step step = tracker.snapshot().steps[0];
    EXPECT_EQ(step.status, Status::done);
    EXPECT_EQ(step.finishedAt, atSecond(3000));
}

TEST(ScanTracker, APathThatIsNotUtf8IsNeverShown) {
    ManualClock clock;
    ScanTracker tracker =
        makeTracker(clock, {CleanCategory::projectArtifacts}, {CleanCategory::projectArtifacts});
    tracker.searching(CleanCategory::projectArtifacts, "/home/u/Projects");
    // This path is not valid UTF-8. The tracker keeps the last valid path rather than storing it.
    tracker.searching(CleanCategory::projectArtifacts, "/home/u/Projects/bad\xff");
    EXPECT_EQ(tracker.snapshot().steps[0].currentPath, "/home/u/Projects");
    // The same holds for measuring: a path below the invalid name is not shown either.
    tracker.measuring(CleanCategory::projectArtifacts, "/home/u/Projects/bad\xff/node_modules");
    EXPECT_EQ(tracker.snapshot().steps[0].currentPath, "/home/u/Projects");
    // The snapshot must still encode without throwing after the rejected paths.
    EXPECT_NO_THROW(BMCoding::encoder(false).encode(tracker.snapshot()));
}

TEST(ScanTracker, MeasuredAndFoundCountDifferentThings) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {CleanCategory::developer});
    tracker.listed({{CleanCategory::developer, 5}}, {CleanCategory::developer});
    // A candidate measured with no item counts as measured only.
    tracker.measured(CleanCategory::developer, std::nullopt);
    // A measured item counts once as measured and once as found, adding its 300 bytes.
    tracker.measured(CleanCategory::developer, itemOf(300));
    tracker.found(CleanCategory::developer, {itemOf(1000), itemOf(24)});
    const ScanProgress progress = tracker.snapshot();
    const auto& step = progress.steps[0];
    EXPECT_EQ(step.totalItems, 5);
    EXPECT_EQ(step.measuredItems, 2);
    EXPECT_EQ(step.foundItems, 3);
    // 300 + 1000 + 24 = 1324, and the scan totals equal this single step's totals.
    EXPECT_EQ(step.foundBytes, 1324);
    EXPECT_EQ(progress.foundItems, 3);
    EXPECT_EQ(progress.foundBytes, 1324);
}

TEST(ScanTracker, ListedCountsAddUpAndOnlyForTheGivenCategories) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {CleanCategory::logs, CleanCategory::trash});
    // Counts are taken only for the categories in the second argument. Trash's 7 is dropped
    // because trash is not named in this call.
    tracker.listed({{CleanCategory::logs, 2}, {CleanCategory::trash, 7}}, {CleanCategory::logs});
    // Listing logs again adds 3 to its earlier 2, giving 5. Installers has no step, so nothing is
    // added for it.
    tracker.listed({{CleanCategory::logs, 3}}, {CleanCategory::logs, CleanCategory::installers});
    const ScanProgress progress = tracker.snapshot();
    EXPECT_EQ(step(progress, CleanCategory::logs).totalItems, 5);
    EXPECT_EQ(step(progress, CleanCategory::trash).status, Status::waiting);
    EXPECT_EQ(step(progress, CleanCategory::trash).totalItems, 0);
    EXPECT_EQ(progress.steps.size(), 2u);
}

TEST(ScanTracker, FinishClosesOpenStepsAndKeepsTheirHistory) {
    ManualClock clock;
    ScanTracker tracker =
        makeTracker(clock, {CleanCategory::logs, CleanCategory::trash, CleanCategory::appState});
    clock.seconds = 1100;
    // Logs closes here at 1100 s. Trash starts at the same reading through measuring.
    tracker.listed({}, {CleanCategory::logs});
    tracker.measuring(CleanCategory::trash, "/t");
    clock.seconds = 1200;
    // Finishing with no plan and an error text closes every open step at the current clock, 1200
    // s.
    tracker.finish(std::nullopt, "disk vanished");
    ScanProgress progress = tracker.snapshot();
    EXPECT_TRUE(progress.finished);
    EXPECT_EQ(progress.error, "disk vanished");
    // A step already done keeps its own finishedAt. Finish does not restamp it.
    EXPECT_EQ(step(progress, CleanCategory::logs).finishedAt, atSecond(1100));
    EXPECT_EQ(step(progress, CleanCategory::trash).startedAt, atSecond(1100));
    EXPECT_EQ(step(progress, CleanCategory::trash).finishedAt, atSecond(1200));
    // Closing a running step clears the path it was showing.
    EXPECT_FALSE(step(progress, CleanCategory::trash).currentPath.has_value());
    // A step that never started gets a finishedAt but no startedAt.
    EXPECT_FALSE(step(progress, CleanCategory::appState).startedAt.has_value());
    EXPECT_EQ(step(progress, CleanCategory::appState).finishedAt, atSecond(1200));

    // A second finish replaces plan and error and leaves done steps alone; late reports change
    // counters and text but never status or dates.
    clock.seconds = 1300;
    // A second finish replaces the plan id and clears the earlier error.
    tracker.finish("plan-2", std::nullopt);
    tracker.measuring(CleanCategory::trash, "/late");
    tracker.measured(CleanCategory::trash, itemOf(9));
    progress = tracker.snapshot();
    EXPECT_EQ(progress.planID, "plan-2");
    EXPECT_FALSE(progress.error.has_value());
    const auto& trash = step(progress, CleanCategory::trash);
    EXPECT_EQ(trash.status, Status::done);
    EXPECT_EQ(trash.finishedAt, atSecond(1200));
    // Late reports still update the path and counters, but status and finishedAt stay as the first
    // finish set them.
    EXPECT_EQ(trash.currentPath, "/late");
    EXPECT_EQ(trash.foundBytes, 9);
}

TEST(ScanTracker, ReportsForUnknownCategoriesAreIgnored) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {CleanCategory::logs});
    // Trash has no step, so these reports neither add a step nor change any total.
    tracker.measuring(CleanCategory::trash, "/t");
    tracker.found(CleanCategory::trash, {itemOf(5)});
    const ScanProgress progress = tracker.snapshot();
    ASSERT_EQ(progress.steps.size(), 1u);
    EXPECT_EQ(progress.steps[0].status, Status::waiting);
    EXPECT_EQ(progress.foundBytes, 0);
}

TEST(ScanTracker, ByteSumsStopAtTheEdgeOfTheRange) {
    ManualClock clock;
    ScanTracker tracker = makeTracker(clock, {CleanCategory::logs, CleanCategory::trash});
    // Twice this value is past the int64 limit, so adding it must saturate instead of wrapping.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() - 10;
    tracker.found(CleanCategory::logs, {itemOf(huge), itemOf(huge)});
    tracker.found(CleanCategory::trash, {itemOf(huge)});
    const ScanProgress progress = tracker.snapshot();
    // Logs sums max−10 twice and stops at max. The scan total then adds trash's max−10 and also
    // stays at max.
    EXPECT_EQ(progress.steps[0].foundBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(progress.foundBytes, std::numeric_limits<std::int64_t>::max());
}

TEST(ScanTrackerThreads, ConcurrentReportsAreAllCounted) {
    ScanTracker tracker("scan", {CleanCategory::appCaches, CleanCategory::largeFiles},
                        {CleanCategory::largeFiles}, Date::now());
    constexpr int reporters = 8;
    constexpr int perReporter = 500;
    // 8 reporters × 500 = 4000 candidates are listed for appCaches before any report arrives.
    tracker.listed({{CleanCategory::appCaches, reporters * perReporter}},
                   {CleanCategory::appCaches});
    std::atomic<bool> stop{false};
    // Reads snapshots while the reporters write, until stop is set. Each read must show a fraction
    // that never falls and never passes the 0.99 cap.
    std::jthread poller([&] {
        double last = 0;
        while (!stop.load()) {
            const ScanProgress progress = tracker.snapshot();
            EXPECT_GE(progress.fractionComplete, last);  // measuring only moves progress forward
            EXPECT_LE(progress.fractionComplete, 0.99);
            last = progress.fractionComplete;
        }
    });
    {
        // The jthreads join when this vector is destroyed at the closing brace, so every report is
        // in before stop is set.
        std::vector<std::jthread> threads;
        for (int r = 0; r < reporters; ++r) {
            threads.emplace_back([&, r] {
                for (int i = 0; i < perReporter; ++i) {
                    tracker.measuring(CleanCategory::appCaches, "/c/" + std::to_string(r));
                    tracker.measured(CleanCategory::appCaches,
                                     i % 2 == 0 ? std::optional(itemOf(3)) : std::nullopt);
                    tracker.searching(CleanCategory::largeFiles, "/home");
                    tracker.found(CleanCategory::largeFiles, {itemOf(1)});
                }
            });
        }
    }
    stop.store(true);
    poller.join();
    // Ending the search and then listing nothing closes the largeFiles step, as in the
    // single-threaded case.
    tracker.searchFinished(CleanCategory::largeFiles);
    tracker.listed({}, {CleanCategory::largeFiles});
    const ScanProgress progress = tracker.snapshot();
    // appCaches closes because all 4000 listed candidates were measured.
    EXPECT_EQ(progress.steps[0].status, Status::done);
    EXPECT_EQ(progress.steps[0].measuredItems, reporters * perReporter);
    EXPECT_EQ(progress.steps[0].foundItems, reporters * perReporter / 2);
    EXPECT_EQ(progress.steps[1].status, Status::done);
    // 2000 items × 3 bytes from appCaches plus 4000 one-byte items from largeFiles: 6000 + 4000 =
    // 10000.
    EXPECT_EQ(progress.foundBytes, 3 * reporters * perReporter / 2 + reporters * perReporter);
    // All steps are done but finish was never called, so the fraction stays capped.
    EXPECT_DOUBLE_EQ(progress.fractionComplete, 0.99);
}

}  // namespace
}  // namespace tidora

/*
 * Tests the progress reporting around a clean. CleanTracker follows one clean over its plan items,
 * counting planned sizes and the current item's bytes. CleanTrackers maps a plan id to the tracker
 * of the clean running on it, for as long as its Registration lives. PurgeProgress counts the
 * bytes of each purge. CloudOffloadReceipt checks that an offloaded file or folder is still the
 * one that was fingerprinted.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "BMEngine/Execute/CleanTracker.h"
#include "BMEngine/Execute/CleanTrackers.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMEngine/Execute/PurgeProgress.h"
#include "BMEngineTests/TestSupport.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::cacheItem;
using testing::TempDir;

// Builds an outcome that varies only by id and status. Its sizeBytes is 0, so any bytes the
// tracker counts as finished must come from the planned item sizes, not from the outcome.
OperationItem outcome(const std::string& id, ItemStatus status) {
    return OperationItem{.itemID = id,
                         .path = "/p/" + id,
                         .ruleID = "r",
                         .category = CleanCategory::logs,
                         .scope = ItemScope::whole,
                         .sizeBytes = 0,
                         .action = ItemAction::delete_,
                         .status = status,
                         .message = std::nullopt,
                         .storedPath = std::nullopt};
}

// The plan has three items and repeats the id "a", so totalBytes is 100 + 300 + 999 = 1399.
// Progress on the current item is capped at its planned size and replaced, not added. advance("a",
// 250) shows 100; advance for "b", which is not current, is ignored; advance("a", 40) then shows
// 40.
TEST(CleanTracker, FollowsTheCurrentItemAndCountsPlannedSizes) {
    const Date start = Date::fromSecondsSince1970(50);
    CleanTracker tracker("plan", {cacheItem("a", 100), cacheItem("b", 300), cacheItem("a", 999)},
                         start);
    auto progress = tracker.snapshot();
    EXPECT_TRUE(progress.active);
    EXPECT_EQ(progress.totalItems, 3);
    EXPECT_EQ(progress.totalBytes, 1399);
    EXPECT_EQ(progress.startedAt, start);

    tracker.begin("a");
    tracker.advance("a", 250);
    EXPECT_EQ(tracker.snapshot().currentBytes, 100);
    tracker.advance("b", 50);
    tracker.advance("a", 40);
    EXPECT_EQ(tracker.snapshot().currentBytes, 40);
    // A failed item still adds its planned 100 bytes to finishedBytes and clears the current item.
    tracker.finish(outcome("a", ItemStatus::failed));
    progress = tracker.snapshot();
    EXPECT_EQ(progress.finishedBytes, 100);
    EXPECT_FALSE(progress.currentItemID);
    EXPECT_EQ(progress.currentBytes, 0);

    // Finishing other ids leaves "b" current. The final 500 is 100 (a, failed) + 100 (a again, its
    // first size) + 0 (zz) + 300 (b), with all four outcomes kept in order.
    tracker.begin("b");
    tracker.finish(outcome("a", ItemStatus::skipped));  // the repeated id: its first size
    tracker.finish(outcome("zz", ItemStatus::done));    // not part of the clean: no bytes
    EXPECT_EQ(tracker.snapshot().currentItemID, "b");
    tracker.finish(outcome("b", ItemStatus::wouldClean));
    tracker.end();
    progress = tracker.snapshot();
    EXPECT_FALSE(progress.active);
    EXPECT_EQ(progress.finishedBytes, 500);
    EXPECT_EQ(progress.finished.size(), 4u);
    EXPECT_EQ(progress.finished[3], (CleanProgress::Finished{"b", ItemStatus::wouldClean}));
}

// Asking about a plan with no tracker gives an idle progress that still carries the plan id.
TEST(CleanTrackers, AnswerForTheCleanRunningOnAPlanUntilItEnds) {
    CleanTrackers trackers;
    const CleanProgress idle = trackers.progress("plan");
    EXPECT_EQ(idle.planID, "plan");
    EXPECT_FALSE(idle.active);
    EXPECT_EQ(idle.totalItems, 0);

    auto first =
        std::make_shared<CleanTracker>("plan", std::vector<PlanItem>{cacheItem("a", 100)}, Date());
    {
        // The Registration returned by track keeps the tracker answering for the plan; the block
        // below drops both registrations at its end.
        const CleanTrackers::Registration running = trackers.track("plan", first);
        first->begin("a");
        EXPECT_EQ(trackers.progress("plan").currentItemID, "a");
        EXPECT_EQ(trackers.progress("other").totalItems, 0);
        // A second clean of the plan takes its place.
        auto second = std::make_shared<CleanTracker>(
            "plan", std::vector<PlanItem>{cacheItem("b", 7)}, Date());
        // A newer tracker on the same plan answers in place of the first, so the plan's total
        // becomes the 7 bytes of "b".
        const CleanTrackers::Registration later = trackers.track("plan", second);
        EXPECT_EQ(trackers.progress("plan").totalBytes, 7);
    }
    // Ended on the way out: inactive, no current item.
    EXPECT_FALSE(first->snapshot().active);
    EXPECT_FALSE(first->snapshot().currentItemID);
    // With both registrations gone, the plan answers exactly as before anything was tracked.
    EXPECT_EQ(trackers.progress("plan"), idle);
}

// Status reads {active, totalBytes, removedBytes}. Bytes added before markActive count toward the
// purge, and finish sets removed equal to total.
TEST(PurgeProgress, CountsEachPurgeAfresh) {
    PurgeProgress purge;
    EXPECT_EQ(purge.status(), (PurgeStatus{false, 0, 0}));
    purge.add(500);
    purge.markActive();
    purge.advance(300);
    EXPECT_EQ(purge.status(), (PurgeStatus{true, 500, 300}));
    purge.finish();
    EXPECT_EQ(purge.status(), (PurgeStatus{false, 500, 500}));

    // Adding after a finish starts a new purge from 0 removed. Advancing 700 past the 200 total
    // raises the total to 700. Adding 100 more still shows 700, because 200 + 100 stays below what
    // was already removed.
    purge.add(200);
    EXPECT_EQ(purge.status(), (PurgeStatus{true, 200, 0}));
    purge.advance(700);
    EXPECT_EQ(purge.status(), (PurgeStatus{true, 700, 700}));
    purge.add(100);  // extends the running count
    EXPECT_EQ(purge.status(), (PurgeStatus{true, 700, 700}));
}

// Finishing with leftovers keeps the 120 actually removed instead of raising it to the 500 total.
TEST(PurgeProgress, APurgeThatLeftFilesBehindKeepsWhatItFreed) {
    PurgeProgress purge;
    purge.add(500);
    purge.advance(120);
    purge.finish(PurgeProgress::Leftovers::some);
    EXPECT_EQ(purge.status(), (PurgeStatus{false, 500, 120}));
}

// Upload progress arrives on other threads while the loop and progress queries use the tracker.
TEST(ProgressThreads, UpdatesFromOtherThreadsStayConsistent) {
    // Each item plans 1000 bytes. The workers' values i + t go up to 1002, so the cap on the
    // current item is what keeps currentBytes at or below 1000.
    CleanTracker tracker("plan", {cacheItem("a", 1000), cacheItem("b", 1000)}, Date::now());
    PurgeProgress purge;
    purge.add(1);
    tracker.begin("a");
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                tracker.advance("a", i + t);
                purge.advance(1);
            }
        });
    }
    // These snapshots are taken while the four workers are still advancing.
    for (int i = 0; i < 1000; ++i) {
        const auto progress = tracker.snapshot();
        EXPECT_LE(progress.currentBytes, 1000);
        EXPECT_LE(progress.fraction(), 1.0);
    }
    for (auto& worker : workers) worker.join();
    tracker.finish(outcome("a", ItemStatus::done));
    EXPECT_EQ(tracker.snapshot().finishedBytes, 1000);
    // Every one of the 4 × 1000 single-byte advances is counted, even though only 1 byte was
    // added.
    EXPECT_EQ(purge.status().removedBytes, 4000);
}

TEST(CloudOffloadReceipt, MatchesOnlyTheUnchangedItem) {
    TempDir tmp;
    const auto file = tmp.file("file.bin", 10);
    // Two parent_path steps from tree/a/one give the tree's root folder. Its files hold 3 + 4 = 7
    // bytes.
    const auto tree = tmp.file("tree/a/one", 3).parent_path().parent_path();
    tmp.file("tree/b", 4);
    const CloudOffloadReceipt fileReceipt{"f", FileFingerprint::of(file)};
    const CloudOffloadReceipt treeReceipt{"t", TreeFingerprint::of(tree)};
    EXPECT_EQ(std::get<TreeFingerprint>(treeReceipt.snapshot).totalBytes(), 7);
    EXPECT_TRUE(fileReceipt.matches(file));
    EXPECT_TRUE(treeReceipt.matches(tree));

    // Folder times alone do not count.
    ::utimensat(AT_FDCWD, (tree / "a").c_str(), nullptr, 0);
    EXPECT_TRUE(treeReceipt.matches(tree));

    ::chmod(file.c_str(), 0600);
    EXPECT_FALSE(fileReceipt.matches(file));
    std::ofstream(tree / "b", std::ios::app) << "more";
    EXPECT_FALSE(treeReceipt.matches(tree));
    EXPECT_FALSE(treeReceipt.matches(tmp.path() / "missing"));
    // A missing path, or a file where the tree was, never matches.
    EXPECT_FALSE(treeReceipt.matches(file));
}

// Any link inside a folder makes TreeFingerprint::of throw CloudError with code
// "unsupported_file". The message names the entry relative to the tree's root.
TEST(CloudOffloadReceipt, TreesWithLinksAreRefused) {
    TempDir tmp;
    tmp.file("tree/a/x", 1);
    tmp.link("tree/a/link", tmp.path() / "elsewhere");
    try {
        TreeFingerprint::of(tmp.path() / "tree");
        ADD_FAILURE() << "a tree with a link was fingerprinted";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code, "unsupported_file");
        EXPECT_EQ(error.message,
                  "a/link is a link or special file; folders containing those are not moved to the "
                  "cloud");
    }
}

}  // namespace
}  // namespace tidora

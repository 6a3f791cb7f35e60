/*
 * Tests the quarantine side of CleanModel: a single shared purge follow-up that polls purgeStatus,
 * reads capacity and clears itself 2 s after the purge ends, plus restore and purge requests that
 * run one at a time, replace the quarantine list and re-read the last operation. Helpers build
 * fixed purge statuses and quarantined items.
 */
#include <gtest/gtest.h>

#include "CleanModelFixture.h"

namespace tidora::testing {
namespace {

// totalBytes is fixed at 1000, so removed tells how far the purge has gone.
PurgeStatus purging(bool active, std::int64_t removed = 0) {
    return PurgeStatus{.active = active, .totalBytes = 1000, .removedBytes = removed};
}

QuarantinedItem quarantined(const std::string& itemID, std::int64_t size) {
    const Date at = Date::fromSecondsSince1970(1'750'000'000);
    return QuarantinedItem{
        "op1", itemID, "/x/" + itemID, CleanCategory::logs, size, at, at.addingSeconds(7 * 86400)};
}

using CleanModelQuarantine = CleanModelFixture;

TEST_F(CleanModelQuarantine, OneFollowUpPollsWhileThePurgeRunsAndClearsItTwoSecondsAfter) {
    const app::TaskHandle first = start(model.quarantine().followPurge());
    const app::TaskHandle second = start(model.quarantine().followPurge());
    // While a follow-up runs, a second caller returns at once and sends no second poll.
    EXPECT_TRUE(second.isDone()) << "a second caller returns at once";
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u);

    const int readsBefore = capacityReads;
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(true, 10));
    EXPECT_EQ(*model.quarantine().purgeStatus(), purging(true, 10));
    // Each status reply reads the disk capacity.
    EXPECT_EQ(capacityReads, readsBefore + 1);
    // The next poll goes out 400 ms after a reply, not before.
    advance(399ms);
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 0u);
    advance(1ms);
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(false, 1000));
    EXPECT_EQ(capacityReads, readsBefore + 3);
    // The final status stays shown for 2 s, then is cleared and the first caller finishes.
    advance(1999ms);
    EXPECT_EQ(*model.quarantine().purgeStatus(), purging(false, 1000));
    EXPECT_FALSE(first.isDone());
    advance(1ms);
    EXPECT_EQ(*model.quarantine().purgeStatus(), std::nullopt);
    EXPECT_TRUE(first.isDone());
    // Over: a new follow-up may start.
    start(model.quarantine().followPurge());
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u);
}

TEST_F(CleanModelQuarantine, TheFollowUpKeepsItsPaceWhenItsCallerIsCancelled) {
    const app::TaskHandle caller = start(model.quarantine().followPurge());
    // Cancelling the caller does not stop the follow-up: it keeps polling at its pace and still
    // clears the status 2 s after the end.
    caller.cancel();
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(true));
    settle();
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 0u) << "no poll before its 0.4 s";
    advance(400ms);
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(false));
    advance(1999ms);
    EXPECT_TRUE(model.quarantine().purgeStatus()->has_value());
    advance(1ms);
    EXPECT_EQ(*model.quarantine().purgeStatus(), std::nullopt);
}

TEST_F(CleanModelQuarantine, AFailedStatusEndsTheFollowUpAndKeepsWhatWasShown) {
    start(model.quarantine().followPurge());
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(true));
    advance(400ms);
    // A failed poll ends the follow-up quietly, keeping the last status shown without an error
    // message, and a new follow-up can start.
    agent.fail("purgeStatus", BMError(BMErrorCode::agentUnavailable, "gone"));
    EXPECT_EQ(*model.quarantine().purgeStatus(), purging(true));
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
    start(model.quarantine().followPurge());
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u);
}

TEST_F(CleanModelQuarantine, RestoreAndPurgeTakeTheRemainingQuarantineAndRereadTheLastOperation) {
    scanTo(plan("p1", {planItem("a", "/x/a", 100)}));
    start(model.road().clean(CleanMode::automatic));
    agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"a", ItemStatus::done}}));
    advance(700ms);
    agent.reply<BMResult::Plan>("getPlan", plan("p1", {}));
    agent.reply<BMResult::History>("history", {});
    agent.reply<BMResult::Quarantine>("listQuarantine",
                                      {quarantined("a", 100), quarantined("b", 50)});
    settle();
    endPurgeFollowUp();
    // 150 is the sum of a's 100 and b's 50 left in quarantine.
    EXPECT_EQ(model.quarantine().totalBytes(), 150);

    const auto references = app::QuarantineModel::quarantinedReferences(**model.lastOperation());
    start(model.quarantine().restore(references));
    EXPECT_TRUE(*model.quarantine().isUpdating());
    start(model.quarantine().purge(references));
    // The purge waits while the restore is out.
    EXPECT_EQ(agent.pendingCount("purgeQuarantined"), 0u) << "one request at a time";
    EXPECT_EQ(agent.oldest("restoreQuarantined").timeout, 1800);
    // The restore reply is the remaining quarantine. The model then re-reads op1 through
    // getOperation so that its restored count updates.
    agent.reply<BMResult::Quarantine>("restoreQuarantined", {quarantined("b", 50)});
    agent.reply<BMResult::Operation>("getOperation",
                                     cleaned("op1", "p1", {{"a", ItemStatus::restored}}));
    EXPECT_FALSE(*model.quarantine().isUpdating());
    EXPECT_EQ(model.quarantine().totalBytes(), 50);
    EXPECT_EQ(model.lastOperation()->value().restoredCount, 1);

    // An empty reference list sends no purge.
    start(model.quarantine().purge({}));
    EXPECT_EQ(agent.pendingCount("purgeQuarantined"), 0u);
    start(model.quarantine().purge({{"op1", "b"}}));
    agent.fail("purgeQuarantined",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    EXPECT_EQ(*model.errorMessage(), "History database is unavailable");
    EXPECT_EQ(model.quarantine().totalBytes(), 50);
    EXPECT_FALSE(*model.quarantine().isUpdating());
    settle();
    // Even a failed purge starts a purge follow-up.
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u) << "a failed purge is still followed";
}

TEST(CleanModelReferences, OnlyDoneQuarantinedItemsInOperationOrder) {
    OperationSummary operation =
        cleaned("op9", "p1",
                {{"q1", ItemStatus::done}, {"q2", ItemStatus::skipped}, {"q3", ItemStatus::done}});
    // The copy of q1 renamed t1 with a trash action is left out, as is q2, which was skipped,
    // leaving q1 and q3 in operation order.
    operation.items.push_back(operation.items[0]);
    operation.items.back().itemID = "t1";
    operation.items.back().action = ItemAction::trash;
    EXPECT_EQ(app::QuarantineModel::quarantinedReferences(operation),
              (std::vector<QuarantineReference>{{"op9", "q1"}, {"op9", "q3"}}));
}

}  // namespace
}  // namespace tidora::testing

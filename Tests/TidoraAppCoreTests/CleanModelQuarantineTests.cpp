#include <gtest/gtest.h>

#include "CleanModelFixture.h"

namespace tidora::testing {
namespace {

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
    const app::TaskHandle first = start(model.followPurge());
    const app::TaskHandle second = start(model.followPurge());
    EXPECT_TRUE(second.isDone()) << "a second caller returns at once";
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u);

    const int readsBefore = capacityReads;
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(true, 10));
    EXPECT_EQ(*model.purge(), purging(true, 10));
    EXPECT_EQ(capacityReads, readsBefore + 1);
    advance(399ms);
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 0u);
    advance(1ms);
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(false, 1000));
    EXPECT_EQ(capacityReads, readsBefore + 3);
    advance(1999ms);
    EXPECT_EQ(*model.purge(), purging(false, 1000));
    EXPECT_FALSE(first.isDone());
    advance(1ms);
    EXPECT_EQ(*model.purge(), std::nullopt);
    EXPECT_TRUE(first.isDone());
    // Over: a new follow-up may start.
    start(model.followPurge());
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u);
}

TEST_F(CleanModelQuarantine, TheFollowUpKeepsItsPaceWhenItsCallerIsCancelled) {
    const app::TaskHandle caller = start(model.followPurge());
    caller.cancel();
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(true));
    settle();
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 0u) << "no poll before its 0.4 s";
    advance(400ms);
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(false));
    advance(1999ms);
    EXPECT_TRUE(model.purge()->has_value());
    advance(1ms);
    EXPECT_EQ(*model.purge(), std::nullopt);
}

TEST_F(CleanModelQuarantine, AFailedStatusEndsTheFollowUpAndKeepsWhatWasShown) {
    start(model.followPurge());
    agent.reply<BMResult::PurgeStatus>("purgeStatus", purging(true));
    advance(400ms);
    agent.fail("purgeStatus", BMError(BMErrorCode::agentUnavailable, "gone"));
    EXPECT_EQ(*model.purge(), purging(true));
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
    start(model.followPurge());
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u);
}

TEST_F(CleanModelQuarantine, RestoreAndPurgeTakeTheRemainingQuarantineAndRereadTheLastOperation) {
    scanTo(plan("p1", {planItem("a", "/x/a", 100)}));
    start(model.clean(CleanMode::automatic));
    agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"a", ItemStatus::done}}));
    advance(700ms);
    agent.reply<BMResult::Plan>("getPlan", plan("p1", {}));
    agent.reply<BMResult::History>("history", {});
    agent.reply<BMResult::Quarantine>("listQuarantine",
                                      {quarantined("a", 100), quarantined("b", 50)});
    settle();
    endPurgeFollowUp();
    EXPECT_EQ(model.quarantineBytes(), 150);

    const auto references = app::CleanModel::quarantinedReferences(**model.lastOperation());
    start(model.restoreQuarantined(references));
    EXPECT_TRUE(*model.isUpdatingQuarantine());
    start(model.purgeQuarantined(references));
    EXPECT_EQ(agent.pendingCount("purgeQuarantined"), 0u) << "one request at a time";
    EXPECT_EQ(agent.oldest("restoreQuarantined").timeout, 1800);
    agent.reply<BMResult::Quarantine>("restoreQuarantined", {quarantined("b", 50)});
    agent.reply<BMResult::Operation>("getOperation",
                                     cleaned("op1", "p1", {{"a", ItemStatus::restored}}));
    EXPECT_FALSE(*model.isUpdatingQuarantine());
    EXPECT_EQ(model.quarantineBytes(), 50);
    EXPECT_EQ(model.lastOperation()->value().restoredCount, 1);

    start(model.purgeQuarantined({}));
    EXPECT_EQ(agent.pendingCount("purgeQuarantined"), 0u);
    start(model.purgeQuarantined({{"op1", "b"}}));
    agent.fail("purgeQuarantined",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    EXPECT_EQ(*model.errorMessage(), "History database is unavailable");
    EXPECT_EQ(model.quarantineBytes(), 50);
    EXPECT_FALSE(*model.isUpdatingQuarantine());
    settle();
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u) << "a failed purge is still followed";
}

TEST(CleanModelReferences, OnlyDoneQuarantinedItemsInOperationOrder) {
    OperationSummary operation =
        cleaned("op9", "p1",
                {{"q1", ItemStatus::done}, {"q2", ItemStatus::skipped}, {"q3", ItemStatus::done}});
    operation.items.push_back(operation.items[0]);
    operation.items.back().itemID = "t1";
    operation.items.back().action = ItemAction::trash;
    EXPECT_EQ(app::CleanModel::quarantinedReferences(operation),
              (std::vector<QuarantineReference>{{"op9", "q1"}, {"op9", "q3"}}));
}

}  // namespace
}  // namespace tidora::testing

/*
 * Tests the history part of the clean model and the history text helpers. A load sends history
 * with a limit of 50 and a 30-second timeout. It keeps the operations in the order the agent sent
 * them and leaves the model's shared error message alone on success. A failed load sets that error
 * but keeps the list already shown. Table cases pin how historyDetail builds its line from an
 * operation's item count, byte amounts and outcome counts. Further checks cover the actor symbols,
 * the actor tooltip and which item statuses count as failures.
 */
#include "TidoraAppCore/History.h"

#include <gtest/gtest.h>

#include "CleanModelFixture.h"

namespace tidora::testing {
namespace {

namespace History = app::History;

// Adds nothing to CleanModelFixture; the history is reached through the clean model, whose
// errorMessage it shares.
class HistoryTest : public CleanModelFixture {};

TEST_F(HistoryTest, LoadReadsFiftyAndASuccessLeavesAnEarlierError) {
    model.errorMessage().set("Earlier.");
    start(model.history().load());
    EXPECT_EQ(agent.argument<BMMethod::History>("history").limit, 50);
    EXPECT_EQ(agent.oldest("history").timeout, 30);
    agent.reply<BMResult::History>("history",
                                   {operation("b", false, {}), operation("a", false, {})});
    ASSERT_EQ(model.history().operations()->size(), 2U);
    EXPECT_EQ((*model.history().operations())[0].id, "b") << "as sent, newest first";
    // A successful load does not clear an error left by something else.
    EXPECT_EQ(*model.errorMessage(), "Earlier.");

    start(model.history().load());
    agent.fail("history",
               BMError(BMErrorCode::storageUnavailable, "The history database is not available."));
    EXPECT_EQ(model.history().operations()->size(), 2U);
    EXPECT_EQ(*model.errorMessage(), "The history database is not available.");
}

// The detail starts with the item count, then lists each non-zero amount, so cloud bytes alone add
// nothing. It ends with "undone" when every item was restored, or with the non-zero restored,
// skipped and failed counts otherwise.
TEST(HistoryDetail, CountsAmountsAndOutcomesInOrder) {
    const auto item = [](ItemStatus status) {
        return operationItem("/x", 1, ItemAction::delete_, status);
    };
    const auto summary = [](std::vector<OperationItem> items, auto change) {
        OperationSummary op = operation("op", false, std::move(items));
        change(op);
        return op;
    };
    const struct {
        const char* name;
        OperationSummary op;
        const char* detail;
    } cases[] = {
        {"none", summary({}, [](auto&) {}), "0 items"},
        {"one",
         summary({item(ItemStatus::done)},
                 [](auto& op) {
                     op.reclaimedBytes = op.quarantinedBytes = op.trashedBytes = 0;
                     // cloudBytes is set but missing from the expected detail, so it is never
                     // listed.
                     op.cloudBytes = 5'000;
                 }),
         "1 item"},
        {"amounts",
         summary({item(ItemStatus::done), item(ItemStatus::done)},
                 [](auto& op) {
                     op.reclaimedBytes = 1'500'000;
                     op.quarantinedBytes = 2'000;
                     op.trashedBytes = 999;
                     // The counts are zeroed so that the detail holds only the amounts.
                     op.restoredCount = op.skippedCount = op.failedCount = 0;
                 }),
         "2 items, freed 1.5 MB, quarantined 2 KB, trashed 999 bytes"},
        {"undone",
         summary({item(ItemStatus::restored), item(ItemStatus::restored)},
                 [](auto& op) {
                     op.reclaimedBytes = op.quarantinedBytes = op.trashedBytes = 0;
                     // Both items restored, so the line ends with "undone" instead of "2
                     // restored".
                     op.restoredCount = 2;
                 }),
         "2 items, undone"},
        {"partly",
         summary({item(ItemStatus::restored), item(ItemStatus::skipped), item(ItemStatus::failed)},
                 [](auto& op) {
                     op.reclaimedBytes = op.quarantinedBytes = op.trashedBytes = 0;
                     op.restoredCount = 1;
                     op.skippedCount = 1;
                     op.failedCount = 1;
                 }),
         "3 items, 1 restored, 1 skipped, 1 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(History::historyDetail(c.op), c.detail);
    }
}

// The tooltip is the kind followed by the name, and the third field does not appear in it. Among
// all statuses, only failed counts as a failure.
TEST(HistoryDetail, ActorSymbolsAndTheFailureColour) {
    EXPECT_EQ(History::actorSymbol(ClientKind::app), "macwindow");
    EXPECT_EQ(History::actorSymbol(ClientKind::cli), "terminal");
    EXPECT_EQ(History::actorSymbol(ClientKind::mcp), "sparkles");
    EXPECT_EQ(History::actorSymbol(ClientKind::schedule), "calendar.badge.clock");
    EXPECT_EQ(History::actorSymbol(ClientKind::drive), "externaldrive.badge.icloud");
    EXPECT_EQ(History::actorToolTip({ClientKind::cli, "tidora", "1"}), "cli: tidora");
    for (const ItemStatus status : ItemStatus::allCases()) {
        EXPECT_EQ(History::isFailure(status), status == ItemStatus::failed) << status.raw();
    }
}

}  // namespace
}  // namespace tidora::testing

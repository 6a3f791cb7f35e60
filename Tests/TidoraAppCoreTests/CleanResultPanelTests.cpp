/*
 * Tests the panel shown after a clean. It covers the freed headline, the quarantine block with its
 * restore date and Free now button, the Trash line, the left-alone count and the undo and review
 * offers. The file also checks the free-now dialog and the purge banner. Operations come from
 * operationOf with a fixed creation date, and dayOf renders dates as day numbers so each expected
 * string shows which date the panel asked for.
 */
#include <gtest/gtest.h>

#include "CleanModelFixture.h"
#include "TidoraAppCore/CleanResultPanel.h"
#include "TidoraAppCore/PurgeBannerTexts.h"

namespace tidora::testing {
namespace {

// Fixed so that restore dates can be worked out from it in the expectations.
const Date created = Date::fromSecondsSince1970(1'750'000'000);

// Names the day, so that the tests see which date the panel asked for.
std::string dayOf(Date date) {
    // Whole days since 1970, cut by integer division.
    return "day " + std::to_string(static_cast<long long>(date.secondsSince1970()) / 86400);
}

OperationItem item(const std::string& id, std::int64_t size, ItemAction action, ItemStatus status) {
    OperationItem record = operationItem("/x/" + id, size, action, status);
    // The item id is set so quarantine references can name the item, as in the dialog's op1 and q.
    record.itemID = id;
    return record;
}

OperationSummary operationOf(std::vector<OperationItem> items) {
    return OperationSummary::make("op1", created, {ClientKind::app, "Tidora.app", "0.1.0"}, "p1",
                                  false, std::move(items));
}

class CleanResultPanelTest : public CleanModelFixture {
protected:
    app::CleanResultPanel panelFor(const OperationSummary& operation) {
        return app::cleanResultPanel(operation, model, dayOf);
    }
};

TEST_F(CleanResultPanelTest, ReportsEachKindOfOutcomeOnItsOwnLine) {
    // Only the done delete counts as freed (2 MB); quarantine (1.5 MB) and Trash (3 KB) get lines
    // of their own, and s1, s2 and f make three items left alone.
    OperationSummary operation = operationOf({
        item("del", 2'000'000, ItemAction::delete_, ItemStatus::done),
        item("q", 1'500'000, ItemAction::quarantine, ItemStatus::done),
        item("t", 3'000, ItemAction::trash, ItemStatus::done),
        item("s1", 10, ItemAction::delete_, ItemStatus::skipped),
        item("s2", 10, ItemAction::delete_, ItemStatus::skipped),
        item("f", 10, ItemAction::delete_, ItemStatus::failed),
    });
    operation.restorable = true;
    const app::CleanResultPanel panel = panelFor(operation);
    EXPECT_EQ(panel.headline, "Freed 2 MB");
    ASSERT_TRUE(panel.quarantine.has_value());
    EXPECT_EQ(panel.quarantine->line,
              "1.5 MB is in quarantine and still takes space on your disk.");
    EXPECT_EQ(panel.quarantine->restoreLine,
              "You can restore it until " + dayOf(created.addingSeconds(7 * 86'400)) +
                  "; then it is deleted for good. If you will not need it, free the space now.");
    EXPECT_EQ(panel.quarantine->freeLabel, "Free 1.5 MB now");
    EXPECT_TRUE(panel.quarantine->freeEnabled);
    EXPECT_EQ(panel.trashLine,
              "3 KB went to the Trash. The space is freed when you empty the Trash.");
    EXPECT_EQ(panel.leftAloneLine, "3 item(s) were left as they were. History shows why.");
    EXPECT_TRUE(panel.offersUndo);
    // No plan is held in the model, so there is no review offer.
    EXPECT_EQ(panel.reviewLabel, std::nullopt) << "no plan: the row ends in Scan again";

    const app::FreeNowDialog dialog = app::freeNowDialog(operation);
    EXPECT_EQ(dialog.title, "Delete 1.5 MB for good?");
    EXPECT_EQ(dialog.message, "These items leave quarantine and cannot be restored afterwards.");
    EXPECT_EQ(dialog.confirmLabel, "Free 1.5 MB");
    // Only the quarantined item that is done is offered for purging.
    EXPECT_EQ(dialog.references, (std::vector<QuarantineReference>{{"op1", "q"}}));
}

TEST_F(CleanResultPanelTest, NothingFreedShowsNoOptionalLines) {
    const OperationSummary operation = operationOf({});
    const app::CleanResultPanel panel = panelFor(operation);
    EXPECT_EQ(panel.headline, "Nothing freed yet");
    EXPECT_EQ(panel.quarantine, std::nullopt);
    EXPECT_EQ(panel.trashLine, std::nullopt);
    EXPECT_EQ(panel.leftAloneLine, std::nullopt);
    EXPECT_FALSE(panel.offersUndo);
}

TEST_F(CleanResultPanelTest, TheRestoreDateFollowsTheSettingsAsTheyStandNow) {
    const OperationSummary operation =
        operationOf({item("q", 100, ItemAction::quarantine, ItemStatus::done)});
    // The setting changes after the operation was made, yet the date moves to 30 days, so it is
    // computed from the current settings each time.
    model.settings().current().update(
        [](CleaningSettings& settings) { settings.quarantineDays = 30; });
    EXPECT_EQ(app::restoreUntil(operation, *model.settings().current()),
              created.addingSeconds(30 * 86'400));
    EXPECT_NE(
        panelFor(operation).quarantine->restoreLine.find(dayOf(created.addingSeconds(30 * 86'400))),
        std::string::npos);
}

TEST_F(CleanResultPanelTest, FreeNowIsDisabledWithoutReferencesOrWhileTheQuarantineIsUpdating) {
    // Quarantined bytes without an item that is quarantined and done: a restored item.
    const OperationSummary restored =
        operationOf({item("q", 100, ItemAction::quarantine, ItemStatus::restored)});
    OperationSummary quarantinedOnly = restored;
    // Quarantined bytes on the operation still show the block, but with no done quarantined item
    // there is nothing to purge, so Free is off.
    quarantinedOnly.quarantinedBytes = 100;
    ASSERT_TRUE(panelFor(quarantinedOnly).quarantine.has_value());
    EXPECT_FALSE(panelFor(quarantinedOnly).quarantine->freeEnabled);

    const OperationSummary operation =
        operationOf({item("q", 100, ItemAction::quarantine, ItemStatus::done)});
    EXPECT_TRUE(panelFor(operation).quarantine->freeEnabled);
    // The purge stays pending, so the quarantine reports it is updating and Free is disabled until
    // the reply arrives.
    start(model.quarantine().purge(app::QuarantineModel::quarantinedReferences(operation)));
    ASSERT_TRUE(*model.quarantine().isUpdating());
    EXPECT_FALSE(panelFor(operation).quarantine->freeEnabled);
    agent.reply<BMResult::Quarantine>("purgeQuarantined", {});
    EXPECT_TRUE(panelFor(operation).quarantine->freeEnabled);
}

TEST_F(CleanResultPanelTest, AHeldPlanOffersItsReviewWithTheCount) {
    std::vector<PlanItem> items;
    for (int i = 0; i < 12; ++i)
        items.push_back(planItem("i" + std::to_string(i), "/x/" + std::to_string(i), 1));
    scanTo(plan("p2", items));
    // The label counts the twelve items of the held plan.
    EXPECT_EQ(panelFor(operationOf({})).reviewLabel, "Review 12 remaining items");
}

TEST(PurgeBannerTexts, LineAndBarFollowTheStatus) {
    const struct {
        PurgeStatus status;
        const char* text;
        double fraction;
    } cases[] = {
        {{.active = true, .totalBytes = 4'000'000, .removedBytes = 1'000'000},
         "Freeing 4 MB\u2026 1 MB done",
         0.25},
        {{.active = true, .totalBytes = 0, .removedBytes = 0},
         "Freeing Zero KB\u2026 Zero KB done",
         0},
        {{.active = true, .totalBytes = 1'000, .removedBytes = 5'000},
         "Freeing 1 KB\u2026 5 KB done",
         1},
        {{.active = true, .totalBytes = 1'000, .removedBytes = -5},
         "Freeing 1 KB\u2026 -5 bytes done",
         0},
        {{.active = false, .totalBytes = 3'000, .removedBytes = 3'000}, "Freed 3 KB", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::purgeBannerText(c.status), c.text);
        EXPECT_DOUBLE_EQ(app::purgeBannerFraction(c.status), c.fraction);
    }
}

}  // namespace
}  // namespace tidora::testing

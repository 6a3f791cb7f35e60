/*
 * Drives the quarantine screen of a main window through the fixture's recording agent: each test
 * opens the screen, answers the agent's listQuarantine and purgeStatus requests with made-up
 * items, and then checks the labels, the grouped tree, the selection and the delete dialog. The
 * helper held builds one item whose purge date lies seven days after its quarantine time. The
 * helper click finds an item row by the id stored under itemIDRole one level below the groups and
 * clicks it. Every reply is followed by settle, which runs the executor and Qt's events so the
 * reply reaches the widgets before anything is checked.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "BMPlatform/HomeFolder.h"
#include "Input.h"
#include "ScreenFixture.h"
#include "TintChecks.h"
#include "TidoraApp/QuarantineView.h"

namespace tidora::testing {
namespace {

class QuarantineScreen : public ScreenFixture {
protected:
    // Switching the window's screen state is what brings the quarantine screen up. The
    // dynamic_cast yields null if the current screen is some other widget, and the first test's
    // ASSERT_NE guards against that.
    app::QuarantineView* open() {
        app::MainWindow* window = openWindow();
        window->state().screen().set(app::Screen::quarantine);
        settle();
        return dynamic_cast<app::QuarantineView*>(window->currentScreen());
    }
    QuarantinedItem held(const std::string& operationID, const std::string& itemID,
                         std::int64_t size, double at, std::string path = "") {
        // Example: held("old", "a", 1'000, 1'000) gives quarantinedAt 1,000 s and purgeAt 1,000 +
        // 604,800 = 605,800 s. With no path given, its path is home + "/a".
        return QuarantinedItem{.operationID = operationID,
                               .itemID = itemID,
                               .path = path.empty() ? home + "/" + itemID : path,
                               .category = CleanCategory::logs,
                               .sizeBytes = size,
                               .quarantinedAt = Date::fromSecondsSince1970(at),
                               .purgeAt = Date::fromSecondsSince1970(at + 7 * 86'400)};
    }
    // Clicks the item row of that id.
    void click(QTreeView* tree, const QString& id) {
        // The model has two levels: top-level rows are groups, and their children are the items,
        // so both levels are walked.
        const QAbstractItemModel* items = tree->model();
        for (int section = 0; section < items->rowCount(); ++section) {
            const QModelIndex group = items->index(section, 0);
            for (int row = 0; row < items->rowCount(group); ++row) {
                const QModelIndex index = items->index(row, 0, group);
                if (index.data(app::QuarantineView::itemIDRole).toString() != id) continue;
                // visualRect is in viewport coordinates, so the click goes to the viewport and not
                // to the tree itself.
                mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
                settle();
                return;
            }
        }
        // An id with no row marks the test failed but lets it run on.
        ADD_FAILURE() << "no row " << id.toStdString();
    }

    // Read once per fixture. It is the prefix for every item that held builds without an explicit
    // path.
    const std::string home = HomeFolder::path();
};

TEST_F(QuarantineScreen, AnEmptyQuarantineShowsTheDaysAndTheBannerWhileAPurgeRuns) {
    app::QuarantineView* screen = open();
    ASSERT_NE(screen, nullptr);
    // An empty list is what brings up the empty-state labels checked below.
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    EXPECT_EQ(find<QLabel>(screen, "quarantine.emptyTitle")->text(), "Quarantine is empty");
    EXPECT_EQ(
        find<QLabel>(screen, "quarantine.emptyDescription")->text(),
        "Items you clean that cannot be rebuilt wait here for 7 days, so you can restore them.");
    EXPECT_FALSE(find<QWidget>(screen, "quarantine.emptyPurgeBanner")->isVisible());
    // The banner stays hidden until purgeStatus reports an active purge, here with 4 of 10 bytes
    // removed.
    agent.reply<BMResult::PurgeStatus>(
        "purgeStatus", PurgeStatus{.active = true, .totalBytes = 10, .removedBytes = 4});
    settle();
    EXPECT_TRUE(find<QWidget>(screen, "quarantine.emptyPurgeBanner")->isVisible());
    snapshot(screen, "quarantine-empty-purging");
}

TEST_F(QuarantineScreen, GroupsRowsSelectionAndTheDeleteDialogFollowingIt) {
    app::QuarantineView* screen = open();
    // There are three items in two operations. "old" holds a (1,000 bytes, at 1,000 s) and b
    // (3,000 bytes, with a path outside home); "new" holds an id that looks like markup (2,000
    // bytes, at 5,000 s).
    agent.reply<BMResult::Quarantine>(
        "listQuarantine", {held("old", "a", 1'000, 1'000), held("new", "<img src=x>", 2'000, 5'000),
                           held("old", "b", 3'000, 1'000, "docker:volume/pgdata")});
    settle();
    agent.reply<BMResult::PurgeStatus>(
        "purgeStatus", PurgeStatus{.active = true, .totalBytes = 10, .removedBytes = 4});
    settle();
    EXPECT_TRUE(find<QWidget>(screen, "quarantine.purgeBanner")->isVisible());
    // The total is 1,000 + 2,000 + 3,000 = 6,000 bytes, shown as "6 KB".
    EXPECT_EQ(find<QLabel>(screen, "quarantine.total")->text(), "6 KB");
    EXPECT_EQ(find<QLabel>(screen, "quarantine.explanation")->text(),
              "Each item is deleted for good 7 days after it was cleaned. Delete it now to free "
              "the space at once, or "
              "restore it to where it was.");
    auto* tree = find<QTreeView>(screen, "quarantine.list");
    const QAbstractItemModel* items = tree->model();
    ASSERT_EQ(items->rowCount(), 2);
    // Group rows carry the operation id under itemIDRole. "new" (5,000 s) comes before "old"
    // (1,000 s).
    EXPECT_EQ(items->index(0, 0).data(app::QuarantineView::itemIDRole).toString(), "new");
    const QModelIndex newest = items->index(0, 0, items->index(0, 0));
    // The markup-like id must come back as literal display text.
    EXPECT_EQ(newest.data(Qt::DisplayRole).toString(), "<img src=x>");
    // Item rows carry "operationID/itemID". Inside "old", b (3,000 bytes) sorts ahead of a (1,000
    // bytes).
    EXPECT_EQ(
        items->index(0, 0, items->index(1, 0)).data(app::QuarantineView::itemIDRole).toString(),
        "old/b")
        << "largest first";
    EXPECT_TRUE(find<QLabel>(screen, "quarantine.hint")->isVisible());
    EXPECT_FALSE(find<QPushButton>(screen, "quarantine.delete")->isEnabled());
    expectLooksDisabled(find<QPushButton>(screen, "quarantine.delete"), app::Palette::critical);
    EXPECT_EQ(find<QPushButton>(screen, "quarantine.delete")->text(), "Delete now");
    snapshot(screen, "quarantine-loaded");

    // Clicking a row toggles both its check state and its membership in the selection.
    click(tree, "old/b");
    EXPECT_EQ(items->index(0, 0, items->index(1, 0)).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(find<QLabel>(screen, "quarantine.selectedCount")->text(), "1 selected");
    // 3 KB is b's 3,000 bytes.
    EXPECT_EQ(find<QPushButton>(screen, "quarantine.delete")->text(), "Delete 3 KB now");
    click(tree, "old/b");
    EXPECT_TRUE(screen->state().selection()->empty()) << "a second click takes it out";

    // There is one toggle per group. Their order from findChildren is not relied on, so the "old"
    // toggle is picked by its operationID property.
    const auto toggles =
        screen->findChildren<QPushButton*>(QStringLiteral("quarantine.sectionToggle"));
    ASSERT_EQ(toggles.size(), 2);
    QPushButton* oldToggle =
        toggles[0]->property("operationID").toString() == "old" ? toggles[0] : toggles[1];
    EXPECT_EQ(oldToggle->text(), "Select all");
    // This selects a and b, 1,000 + 3,000 bytes, which is the 4 KB the dialog title shows below.
    mouseClick(oldToggle, Qt::LeftButton);
    settle();
    EXPECT_EQ(oldToggle->text(), "Deselect all");
    EXPECT_TRUE(find<QPushButton>(screen, "quarantine.selectAll")->isEnabled());
    snapshot(screen, "quarantine-selected");

    mouseClick(find<QPushButton>(screen, "quarantine.delete"), Qt::LeftButton);
    settle();
    QMessageBox* dialog = screen->deleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Delete 4 KB for good?");
    EXPECT_EQ(find<QPushButton>(dialog, "quarantine.deleteDialog.confirm")->text(),
              "Delete 2 item(s)");
    // Clicking while the dialog is open adds 2,000 bytes: 6 KB and 3 items.
    click(tree, "new/<img src=x>");
    EXPECT_EQ(dialog->windowTitle(), "Delete 6 KB for good?") << "follows the selection while open";
    EXPECT_EQ(find<QPushButton>(dialog, "quarantine.deleteDialog.confirm")->text(),
              "Delete 3 item(s)");
    EXPECT_FALSE(find<QPushButton>(screen, "quarantine.selectAll")->isEnabled());
    mouseClick(find<QPushButton>(dialog, "quarantine.deleteDialog.confirm"), Qt::LeftButton);
    settle();
    // Confirming sends all three selected items in one purgeQuarantined request, which stays
    // pending.
    EXPECT_EQ(agent.argument<BMMethod::PurgeQuarantined>("purgeQuarantined").items.size(), 3U);
    // While that request is unanswered, neither restore nor delete may start another update.
    EXPECT_FALSE(find<QPushButton>(screen, "quarantine.restore")->isEnabled())
        << "one update at a time";
    EXPECT_FALSE(find<QPushButton>(screen, "quarantine.delete")->isEnabled());
    snapshot(screen, "quarantine-updating");
}

TEST_F(QuarantineScreen, RowActionsRestoreOneItemOrSelectOnlyItForDeletion) {
    app::QuarantineView* screen = open();
    agent.reply<BMResult::Quarantine>(
        "listQuarantine", {held("op", "a", 1'000, 1'000), held("op", "b", 2'000, 1'000)});
    settle();
    // Both items are selected before restoring one of them by its row action.
    screen->state().selectAll();
    // Only "op/a" is sent, whatever the selection holds.
    screen->restoreRow("op/a");
    settle();
    EXPECT_EQ(agent.argument<BMMethod::RestoreQuarantined>("restoreQuarantined").items.at(0).itemID,
              "a");
    // The selection is left alone until the agent answers.
    EXPECT_EQ(screen->state().selection()->size(), 2U);
    // The answer is the remaining list. Any id no longer in it drops out of the selection.
    agent.reply<BMResult::Quarantine>("restoreQuarantined", {held("op", "b", 2'000, 1'000)});
    settle();
    EXPECT_EQ(screen->state().selection()->size(), 1U) << "the restored id left with the list";

    // The row's delete action narrows the selection to that row and opens the dialog.
    screen->deleteRow("op/b");
    settle();
    ASSERT_NE(screen->deleteDialog(), nullptr);
    mouseClick(find<QPushButton>(screen->deleteDialog(), "quarantine.deleteDialog.cancel"),
               Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->deleteDialog(), nullptr);
    EXPECT_EQ(*screen->state().selection(), (std::set<std::string>{"op/b"}))
        << "cancelling keeps the row selected";
    // Cancelling sends no purge request at all.
    EXPECT_EQ(agent.pendingCount("purgeQuarantined"), 0U);
}

}  // namespace
}  // namespace tidora::testing

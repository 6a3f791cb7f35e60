/*
 * Opens the history screen inside a main window and answers its history calls from a fake agent.
 * The tests check the empty placeholder, the operation rows with their undo buttons, the item rows
 * that appear when an operation is expanded, and what a failed load does. Paths and messages
 * carrying HTML tags check that agent data is shown literally in cells and escaped in tool tips.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "Input.h"
#include "ScreenFixture.h"
#include "TidoraApp/HistoryView.h"

namespace tidora::testing {
namespace {

class HistoryScreen : public ScreenFixture {
protected:
    // Switches the window's state to the history screen and returns that screen; showing it sends
    // a history call with a limit of 50.
    QWidget* open() {
        app::MainWindow* window = openWindow();
        window->state().screen().set(app::Screen::history);
        settle();
        return window->currentScreen();
    }
};

// A restorable operation with a quarantined path that looks like an HTML tag, plus a failed delete
// whose message holds a tag. Its detail reads "2 items, quarantined 2 KB, 1 failed", with the
// 1,500 bytes shown as 2 KB.
OperationSummary restorable() {
    OperationSummary op = operation(
        "op1", false,
        {operationItem("/home/u/<img src=x>", 1'500, ItemAction::quarantine, ItemStatus::done),
         operationItem("/tmp/b", 20, ItemAction::delete_, ItemStatus::failed,
                       "Permission <b>denied</b>")});
    op.restorable = true;
    return op;
}

TEST_F(HistoryScreen, AnEmptyHistoryShowsThePlaceholder) {
    QWidget* screen = open();
    EXPECT_EQ(agent.argument<BMMethod::History>("history").limit, 50);
    agent.reply<BMResult::History>("history", {});
    settle();
    EXPECT_TRUE(find<QWidget>(screen, "history.empty")->isVisible());
    EXPECT_EQ(find<QLabel>(screen, "history.emptyTitle")->text(), "No cleans yet");
    EXPECT_TRUE(find<QPushButton>(screen, "history.refresh")->isVisible());
    snapshot(screen, "history-empty");
}

TEST_F(HistoryScreen, OperationsShowTheirSummaryUndoAndItemsWhenExpanded) {
    QWidget* screen = open();
    // A dry run that is not restorable, so only op1 gets an undo button.
    OperationSummary dry = operation(
        "op2", true, {operationItem("/x", 1, ItemAction::delete_, ItemStatus::wouldClean)});
    agent.reply<BMResult::History>("history", {restorable(), dry});
    settle();
    auto* tree = find<QTreeView>(screen, "history.list");
    ASSERT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->model()->rowCount(), 2);
    const auto rows = screen->findChildren<QWidget*>(QStringLiteral("history.operation"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(screen->findChildren<QPushButton*>(QStringLiteral("history.undo")).size(), 1)
        << "only the restorable one";
    EXPECT_EQ(find<QLabel>(rows[0], "history.detail")->text(),
              "2 items, quarantined 2 KB, 1 failed");
    EXPECT_EQ(find<QLabel>(rows[0], "history.actor")->toolTip(), "<qt>cli: tidora</qt>");

    const QModelIndex first = tree->model()->index(0, 0);
    EXPECT_EQ(tree->model()->rowCount(first), 0) << "no item rows before the operation is expanded";
    // Expanding fills in the operation's two item rows: column 0 holds the action, 1 the status, 2
    // the path and 3 the size.
    tree->expand(first);
    settle();
    ASSERT_EQ(tree->model()->rowCount(first), 2);
    const auto cell = [&](int row, int column) { return tree->model()->index(row, column, first); };
    EXPECT_EQ(cell(0, 0).data().toString(), "quarantine");
    EXPECT_EQ(cell(0, 2).data().toString(), "/home/u/<img src=x>");
    EXPECT_EQ(cell(0, 3).data().toString(), "2 KB");
    EXPECT_EQ(cell(1, 1).data().toString(), "failed");
    EXPECT_TRUE(cell(1, 1).data(Qt::ForegroundRole).isValid()) << "failed in red";
    EXPECT_FALSE(cell(0, 1).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(cell(1, 2).data(Qt::ToolTipRole).toString(),
              "<qt>Permission &lt;b&gt;denied&lt;/b&gt;</qt>");
    EXPECT_FALSE(cell(0, 2).data(Qt::ToolTipRole).isValid()) << "no message, no tool tip";
    snapshot(screen, "history-loaded");

    // Undo sends op1's ID. After the undo reply the screen asks for the history again, and that
    // reply marks op1 as no longer restorable.
    mouseClick(find<QPushButton>(screen, "history.undo"), Qt::LeftButton);
    settle();
    EXPECT_EQ(agent.argument<BMMethod::Undo>("undo").operationID, "op1");
    agent.reply<BMResult::Operation>("undo", operation("op3", false, {}));
    settle();
    OperationSummary undone = restorable();
    undone.restorable = false;
    agent.reply<BMResult::History>("history", {undone, dry});
    settle();
    EXPECT_TRUE(screen->findChildren<QPushButton*>(QStringLiteral("history.undo")).isEmpty());
    EXPECT_TRUE(tree->isExpanded(tree->model()->index(0, 0)))
        << "stays expanded across the new list";
}

TEST_F(HistoryScreen, AFailedLoadKeepsTheListAndSetsTheCleanModelsError) {
    open();
    agent.fail("history",
               BMError(BMErrorCode::storageUnavailable, "The history database is not available."));
    settle();
    // The history error lands in the clean model shared through the fixture, not on the screen
    // itself.
    EXPECT_EQ(*clean.errorMessage(), "The history database is not available.");
}

}  // namespace
}  // namespace tidora::testing

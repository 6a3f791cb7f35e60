/*
 * Drives the Apps screen offscreen through the window fixture and the recording agent, and checks
 * what each user step shows. Each test opens the window on the apps screen and answers the pending
 * listApps request with two apps. It then picks a row, which makes the screen ask for that app's
 * uninstall plan, and the test answers that request in turn. The helpers share the fixture's
 * window pointer, so open must run before choose or body. One app's name looks like an HTML tag,
 * so every place that name appears also checks that names are shown as plain text.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <vector>
#include <QToolButton>

#include "Input.h"
#include "ScreenFixture.h"
#include "TintChecks.h"
#include "TidoraApp/AppDetail.h"
#include "TidoraApp/AppIcons.h"
#include "TidoraApp/AppsView.h"
#include "TidoraApp/ItemRow.h"
#include "TidoraApp/ScreenParts.h"

namespace tidora::testing {
namespace {

// Builds an uninstallable app whose path comes from the bundle ID, so com.example.notes gives
// /Applications/com.example.notes.app. Every app built here is 2,000,000 bytes, which the list
// shows as 2 MB.
InstalledApp installed(const std::string& name, const std::string& bundleID, bool running = false) {
    InstalledApp app;
    app.name = name;
    app.bundleID = bundleID;
    app.version = "1.0";
    app.path = "/Applications/" + bundleID + ".app";
    app.sizeBytes = 2'000'000;
    app.isRunning = running;
    app.canUninstall = true;
    return app;
}

// The plan's rows (the row type has no meta-object of its own, so a cast picks them out).
std::vector<app::ItemRow*> planRows(QWidget* screen) {
    std::vector<app::ItemRow*> rows;
    for (QWidget* child : find<QWidget>(screen, "apps.planList")->findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<app::ItemRow*>(child)) rows.push_back(row);
    }
    return rows;
}

// Fixture for the Apps screen. open sets the window member, and choose and body look up widgets
// under the screen that open returns.
class AppsScreen : public ScreenFixture {
protected:
    // Switches the window's screen state to apps and settles pending work before reading the
    // current screen. The dynamic_cast gives null if the shown screen is not an AppsView, which
    // the first test asserts against.
    app::AppsView* open() {
        window = openWindow();
        window->state().screen().set(app::Screen::apps);
        settle();
        return dynamic_cast<app::AppsView*>(window->currentScreen());
    }
    // Making a row current makes the screen request that app's uninstall plan, which the following
    // tests answer with an uninstallPlan reply.
    void choose(QWidget* screen, int row) {
        auto* list = find<QListView>(screen, "apps.list");
        list->setCurrentIndex(list->model()->index(row, 0));
        settle();
    }
    // Returns the page now on top of the body stack, where the plan-loading label is looked for
    // while a plan request is pending.
    QWidget* body(QWidget* screen) {
        return find<QStackedWidget>(screen, "apps.body")->currentWidget();
    }

    app::MainWindow* window = nullptr;
    // The running app, whose name looks like markup; it is the first row, and its text must come
    // back unchanged wherever it is shown.
    const InstalledApp editor = installed("<img src=x>", "com.example.editor", true);
    const InstalledApp notes = installed("Notes", "com.example.notes");
};

TEST_F(AppsScreen, TheFirstLoadShowsTheMeasuringOverlayThenTheRows) {
    app::AppsView* screen = open();
    ASSERT_NE(screen, nullptr);
    // Opening the screen sends exactly one listApps request. Until that request is answered, the
    // measuring overlay covers the empty list.
    EXPECT_EQ(agent.pendingCount("listApps"), 1U);
    EXPECT_TRUE(find<QWidget>(screen, "apps.measuring")->isVisible());
    EXPECT_EQ(find<QLabel>(screen, "apps.measuringText")->text(), "Measuring apps\u2026");
    EXPECT_EQ(find<QWidget>(screen, "apps.list")->width(), 320);
    EXPECT_EQ(find<QLineEdit>(screen, "apps.search")->placeholderText(), "Search apps");
    EXPECT_EQ(find<QToolButton>(screen, "apps.sort")->accessibleName(), "Sort apps");
    EXPECT_TRUE(find<QWidget>(screen, "apps.empty")->isVisible()) << "Select an app";
    snapshot(screen, "apps-loading");

    // Answering the request fills the list in reply order and hides the overlay.
    agent.reply<BMResult::Apps>("listApps", {editor, notes});
    settle();
    EXPECT_FALSE(find<QWidget>(screen, "apps.measuring")->isVisible());
    auto* list = find<QListView>(screen, "apps.list");
    ASSERT_EQ(list->model()->rowCount(), 2);
    const QModelIndex first = list->model()->index(0, 0);
    EXPECT_EQ(first.data().toString(), "<img src=x>");
    // The last-used column reads In use for the running app and falls back to Last use unknown for
    // the other app, which carries no use date.
    EXPECT_EQ(first.data(app::AppsView::lastUsedRole).toString(), "In use");
    EXPECT_EQ(list->model()->index(1, 0).data(app::AppsView::lastUsedRole).toString(),
              "Last use unknown");
    EXPECT_EQ(first.data(app::AppsView::sizeRole).toString(), "2 MB");
    EXPECT_TRUE(first.data(app::AppsView::runningRole).toBool());
    // Icons are looked up once per app path, so two apps leave two cache entries.
    EXPECT_EQ(screen->icons().cached(), 2U) << "one look-up per path";
    snapshot(screen, "apps-loaded");

    // A refresh of a filled list shows no overlay, and a new visit loads nothing.
    mouseClick(find<QPushButton>(screen, "apps.refresh"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(find<QWidget>(screen, "apps.measuring")->isVisible());
    // The refresh's request is answered before leaving the screen, so a zero pending count after
    // coming back shows that the revisit itself sent nothing.
    agent.reply<BMResult::Apps>("listApps", {editor, notes});
    window->state().screen().set(app::Screen::overview);
    settle();
    window->state().screen().set(app::Screen::apps);
    settle();
    EXPECT_EQ(agent.pendingCount("listApps"), 0U);
}

TEST_F(AppsScreen, ARunningApplicationOffersQuitAndNoUninstall) {
    app::AppsView* screen = open();
    agent.reply<BMResult::Apps>("listApps", {editor, notes});
    settle();
    choose(screen, 0);
    // Until the plan arrives, the body shows the loading text in place of the detail.
    EXPECT_EQ(body(screen)->findChild<QLabel*>(QStringLiteral("apps.loadingPlan"))->text(),
              "Looking for the app\u2019s data\u2026");
    // A one-item plan holding the app bundle of 5,000 bytes, which the summary below shows as 5
    // KB.
    agent.reply<BMResult::Plan>("uninstallPlan",
                                plan("u1", {planItem("bundle", editor.path, 5'000)}));
    settle();
    EXPECT_EQ(find<QLabel>(screen, "apps.name")->text(), "<img src=x>");
    // PlainText keeps the tag-like name from being rendered as an image element.
    EXPECT_EQ(find<QLabel>(screen, "apps.name")->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLabel>(screen, "apps.information")->text(), "Version 1.0, com.example.editor");
    auto* quit = find<QPushButton>(screen, "apps.quit");
    EXPECT_TRUE(quit->isVisible());
    EXPECT_EQ(quit->text(), "Quit <img src=x>");
    EXPECT_EQ(find<QLabel>(screen, "apps.planSummary")->text(),
              "Tidora found 1 item(s), 5 KB in total.");
    EXPECT_EQ(planRows(screen).size(), 1U);
    auto* uninstall = find<QPushButton>(screen, "apps.uninstall");
    // For a running app, Quit is offered and the uninstall button stays disabled; its look is
    // checked against the disabled red tint.
    EXPECT_FALSE(uninstall->isEnabled()) << "disabled while the application runs";
    expectLooksDisabled(uninstall, app::SystemColor::red);
    EXPECT_EQ(uninstall->accessibleName(), "Uninstall <img src=x>");
    snapshot(screen, "apps-running");
}

TEST_F(AppsScreen, UninstallConfirmsThenShowsTheOutcomeWithUndo) {
    app::AppsView* screen = open();
    agent.reply<BMResult::Apps>("listApps", {editor, notes});
    settle();
    choose(screen, 1);
    // The second plan item is built with false, and the test expects that item to start
    // unselected.
    agent.reply<BMResult::Plan>(
        "uninstallPlan",
        plan("u1", {planItem("bundle", notes.path, 5'000),
                    planItem("data", "/d", 100, CleanCategory::appLeftovers, false)}));
    settle();
    const auto rows = planRows(screen);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_TRUE(rows[0]->fields().isSelected);
    EXPECT_FALSE(rows[1]->fields().isSelected);
    // One click on the row flips its selection, so both items become selected: 5,000 + 100 bytes
    // give the 5 KB summary.
    mouseClick(rows[1], Qt::LeftButton);
    settle();
    EXPECT_TRUE(rows[1]->fields().isSelected) << "one click, one toggle";
    EXPECT_EQ(find<QLabel>(screen, "apps.selectionSummary")->text(), "5 KB in 2 selected items");

    // Uninstall opens a confirmation held by the detail widget. Nothing is sent to the agent until
    // that dialog's confirm button is clicked.
    mouseClick(find<QPushButton>(screen, "apps.uninstall"), Qt::LeftButton);
    auto* detail = find<app::AppDetail>(screen, "apps.detail");
    QMessageBox* dialog = detail->confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Uninstall Notes?");
    EXPECT_TRUE(
        dialog->text().endsWith("Notes goes to the Trash. Its data (5 KB selected in total) is "
                                "kept in quarantine for 7 days, so you can undo."));
    snapshot(dialog, "apps-confirmation");
    mouseClick(find<QPushButton>(dialog, "apps.confirmation.confirm"), Qt::LeftButton);
    settle();
    // Confirming sends one clean request for the selected plan items.
    ASSERT_EQ(agent.pendingCount("clean"), 1U);
    OperationSummary done =
        operation("op1", false,
                  {operationItem(notes.path, 5'000, ItemAction::trash, ItemStatus::done),
                   operationItem("/d", 100, ItemAction::quarantine, ItemStatus::skipped)});
    // Marked restorable so that the outcome offers Undo.
    done.restorable = true;
    agent.reply<BMResult::Operation>("clean", done);
    settle();
    // Only the trashed bundle counts as removed, and the skipped data item is reported as a
    // problem. The app leaves the list.
    EXPECT_EQ(find<QListView>(screen, "apps.list")->model()->rowCount(), 1);
    EXPECT_EQ(find<QLabel>(screen, "apps.removed")->text(), "Removed 1 item(s).");
    EXPECT_EQ(find<QLabel>(screen, "apps.problems")->text(),
              "1 skipped, 0 failed \u2014 see History.");
    auto* undo = find<QPushButton>(screen, "apps.undo");
    EXPECT_TRUE(undo->isVisible());
    snapshot(screen, "apps-result");

    // Before undo, the app's path is added to the fixture's set of existing paths, so the list
    // read after the undo finds Notes again.
    existing.insert(notes.path);
    mouseClick(undo, Qt::LeftButton);
    settle();
    agent.reply<BMResult::Operation>("undo", operation("op2", false, {}));
    settle();
    EXPECT_EQ(find<QListView>(screen, "apps.list")->model()->rowCount(), 2) << "back in the list";
    // With Notes back in the list and still selected, its uninstall plan is requested again.
    EXPECT_EQ(agent.pendingCount("uninstallPlan"), 1U);
}

TEST_F(AppsScreen, ErrorsShowBelowTheBodyAndTheSearchKeepsTheSelection) {
    app::AppsView* screen = open();
    agent.reply<BMResult::Apps>("listApps", {editor, notes});
    settle();
    choose(screen, 1);
    // The error text contains tags, and it must appear below the body exactly as written.
    agent.fail("uninstallPlan", BMError(BMErrorCode::appNotFound, "No app named <b>Notes</b>."));
    settle();
    auto* error = find<app::ErrorLine>(screen, "apps.error");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "No app named <b>Notes</b>.");
    snapshot(screen, "apps-error");

    // The filter img matches only the tag-like name, which hides Notes even though Notes is still
    // the selected app.
    find<QLineEdit>(screen, "apps.search")->setText(QStringLiteral("img"));
    settle();
    EXPECT_EQ(find<QListView>(screen, "apps.list")->model()->rowCount(), 1);
    EXPECT_EQ(*apps.selectedPath(), notes.path) << "filtering never clears the selection";
    find<QLineEdit>(screen, "apps.search")->clear();
    settle();
    // Clearing the filter brings Notes back as the current row at row 1, because the selection
    // outlived the filter.
    EXPECT_EQ(find<QListView>(screen, "apps.list")->currentIndex().row(), 1);
}

}  // namespace
}  // namespace tidora::testing

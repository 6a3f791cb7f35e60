/*
 * Tests of the main window. They cover the sidebar rows and what they show, the footer during a
 * scan and a clean, when screens are built and dropped, keyboard moves, the Settings command,
 * routing to Setup at start-up, a start-up free of Qt warnings, and how the sidebar delegate
 * paints. Each test drives the fixture's fake agent with `reply` or `fail` and moves the fake
 * executor's clock. It calls `settle` between steps so the window reacts before the next check.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>

#include "Input.h"
#include "QtWarnings.h"
#include "ScreenFixture.h"
#include "TintChecks.h"

namespace tidora::testing {
namespace {

using app::Screen;

class Window : public ScreenFixture {};

// The twelve texts include section headers such as "Free up space", which the keyboard test below
// steps over, so the list has more rows than screens.
TEST_F(Window, RowsAreTheTenScreensInTheirSections) {
    app::MainWindow* window = openWindow();
    EXPECT_EQ(window->windowTitle(), "Tidora");
    // This minimum of 860x580 is also the smallest size the text-fit tests use.
    EXPECT_EQ(window->minimumSize(), QSize(860, 580));
    auto* list = find<QTreeView>(window, "sidebar");
    QStringList texts;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        texts << list->model()->index(i, 0).data().toString();
    EXPECT_EQ(texts, (QStringList{"Overview", "Free up space", "Clean up", "Quarantine", "Cloud",
                                  "Disk usage", "Applications", "Tidora", "Learning", "History",
                                  "Setup", "Settings"}));
    snapshot(window, "window-start");
}

TEST_F(Window, RowDetailsAndTheSetupBadgeFollowTheModels) {
    app::MainWindow* window = openWindow();
    // Both lambdas read the sidebar model's own roles from a screen's row, so they check the model
    // and not the painting.
    const auto detail = [&](Screen screen) {
        return row(window, screen).data(app::Sidebar::detailRole).toString();
    };
    const auto badge = [&](Screen screen) {
        return row(window, screen).data(app::Sidebar::badgeRole).toInt();
    };
    EXPECT_EQ(detail(Screen::cleanUp), "");
    // Setup carries a badge of 1 before any doctor report arrives; the granted report further down
    // brings it to 0.
    EXPECT_EQ(badge(Screen::setup), 1);

    scanTo(threeItemPlan());
    EXPECT_EQ(detail(Screen::cleanUp), "1 KB");
    EXPECT_EQ(row(window, Screen::cleanUp).data(Qt::AccessibleTextRole).toString(),
              "Clean up, 1 KB");
    // The Clean up detail follows the selection and not just the plan: emptying the selection
    // empties the detail, even though the plan still has items.
    clean.road().selection().set({});
    EXPECT_EQ(detail(Screen::cleanUp), "");

    const Date at = Date::fromSecondsSince1970(1'750'000'000);
    // A single quarantined item of 2,500,000 bytes reads "2.5 MB", so sizes are shown in decimal
    // units (2,500,000 / 1,000,000 = 2.5).
    clean.quarantine().items().set(
        {QuarantinedItem{"op", "a", "/a", CleanCategory::logs, 2'500'000, at, at}});
    EXPECT_EQ(detail(Screen::quarantine), "2.5 MB");

    start(controller.refresh());
    agent.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::granted));
    settle();
    EXPECT_EQ(badge(Screen::setup), 0);
    snapshot(window, "window-details");
}

TEST_F(Window, TheFooterFollowsTheScanAndTheClean) {
    app::MainWindow* window = openWindow();
    auto* footer = find<QStackedWidget>(window, "sidebarFooter");
    // With no scan or clean running, the footer is hidden.
    EXPECT_FALSE(footer->isVisible());

    start(clean.road().scan());
    ScanProgress progress = ScanProgress::make("s1", Date::fromSecondsSince1970(1'750'000'000),
                                               {ScanProgress::Step::make(CleanCategory::appCaches),
                                                ScanProgress::Step::make(CleanCategory::logs)});
    // A fraction of 0.5 must show as a bar value of 500, so the bar's value here is the fraction
    // times 1000.
    progress.fractionComplete = 0.5;
    agent.reply<BMResult::ScanProgress>("startScan", progress);
    settle();
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->currentWidget()->objectName(), "footerScanning");
    EXPECT_EQ(find<QLabel>(window, "footerCaption")->text(), "Scanning");
    EXPECT_EQ(find<QProgressBar>(window, "footerProgress")->value(), 500);

    // Step 1 is the logs step, so marking it running must turn the caption into "Scanning logs".
    progress.steps[1].status = ScanProgress::Status::running;
    executor.advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    settle();
    EXPECT_EQ(find<QLabel>(window, "footerCaption")->text(), "Scanning logs");
    snapshot(window, "window-scanning");

    // A finished progress report with a plan ID, followed by the plan itself, is what ends the
    // scan and hides the footer.
    progress.finished = true;
    progress.planID = "p1";
    executor.advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());
    settle();
    EXPECT_FALSE(footer->isVisible());

    // A rescan of one category captions itself "Rescanning" plus that category. It is finished
    // with a plan before the clean starts, so the clean does not overlap a scan.
    start(clean.road().rescan({CleanCategory::logs}));
    progress.finished = false;
    progress.planID.reset();
    agent.reply<BMResult::ScanProgress>("startScan", progress);
    settle();
    EXPECT_EQ(find<QLabel>(window, "footerCaption")->text(), "Rescanning logs");
    progress.finished = true;
    progress.planID = "p1";
    executor.advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());

    start(clean.road().clean(CleanMode::automatic));
    // This is checked straight after `start`, without `settle`, so the footer must switch to its
    // cleaning page as soon as the clean begins.
    EXPECT_EQ(footer->currentWidget()->objectName(), "footerCleaning");
}

TEST_F(Window, ScreensAreMadeWhenChosenAndDroppedWhenLeft) {
    app::MainWindow* window = openWindow();
    // A `QPointer` becomes null when its widget is deleted, which lets the test see that the
    // Overview was dropped after leaving it.
    QPointer<QWidget> overview = window->currentScreen();
    EXPECT_EQ(overview->objectName(), "screen.overview");
    EXPECT_EQ(overview->windowTitle(), "Overview");

    auto* list = find<QTreeView>(window, "sidebar");
    list->setCurrentIndex(row(window, Screen::history));
    settle();
    EXPECT_EQ(*window->state().screen(), Screen::history);
    EXPECT_EQ(window->currentScreen()->objectName(), "screen.history");
    EXPECT_TRUE(overview.isNull()) << "the screen left is dropped";

    window->state().screen().set(std::nullopt);
    settle();
    EXPECT_EQ(window->currentScreen()->objectName(), "screen.overview")
        << "no selection shows the Overview";

    // Opening Clean up through the state object must also move the sidebar's current row, keeping
    // list and screen in step.
    window->state().openCleanUp(clean, CleanCategory::trash);
    EXPECT_EQ(window->currentScreen()->objectName(), "screen.cleanUp");
    EXPECT_EQ(list->currentIndex(), row(window, Screen::cleanUp));
}

TEST_F(Window, TheKeyboardStepsOverSectionHeaders) {
    app::MainWindow* window = openWindow();
    auto* list = find<QTreeView>(window, "sidebar");
    list->setCurrentIndex(row(window, Screen::overview));
    settle();
    // From Overview, a single Down press lands on Clean up because the header row between them
    // cannot be selected.
    keyClick(list, Qt::Key_Down);
    settle();
    EXPECT_EQ(*window->state().screen(), Screen::cleanUp) << "past the \"Free up space\" header";
    keyClick(list, Qt::Key_Up);
    settle();
    EXPECT_EQ(*window->state().screen(), Screen::overview);
}

TEST_F(Window, SettingsCommandSwitchesEveryWindow) {
    app::MainWindow* first = openWindow();
    app::MainWindow* second = openWindow();
    // The second window starts on History, so the check below shows the command moves a window
    // that is on a different screen too.
    second->state().screen().set(Screen::history);
    auto* command = find<QAction>(first, "settingsAction");
    EXPECT_EQ(command->text(), "Settings\u2026");
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    command->trigger();
    settle();
    EXPECT_EQ(first->currentScreen()->objectName(), "screen.settings");
    EXPECT_EQ(second->currentScreen()->objectName(), "screen.settings");
}

// The replies are given in the order start-up asks for them. A doctor report with permission
// denied leaves setup incomplete, so the window must end on Setup.
TEST_F(Window, AWindowWhoseSetupIsIncompleteOpensOnSetup) {
    app::MainWindow* window = openWindow();
    window->startUp();
    settle();
    agent.reply<BMResult::Approvals>("pendingApprovals", {});
    agent.reply<BMResult::AutomationSettings>("getAutomationSettings",
                                              AutomationSettings::default_);
    settle();
    agent.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::denied));
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    agent.reply<BMResult::PurgeStatus>("purgeStatus", PurgeStatus{});
    executor.advance(2000ms);
    agent.reply<BMResult::CleaningSettings>("getCleaningSettings", CleaningSettings::default_);
    settle();
    EXPECT_EQ(window->currentScreen()->objectName(), "screen.setup");
    snapshot(window, "window-setup");
}

TEST_F(Window, StartsAndShowsEveryScreenWithoutAQtWarning) {
    QtWarnings warnings;
    inBothSchemes([&](app::ColorScheme) {
        app::MainWindow* window = openWindow();
        window->startUp();
        settle();
        // An agent that cannot be reached: every call fails, as at a first launch.
        for (int answered = 0; answered < 50 && !agent.pending().empty(); ++answered) {
            agent.fail(agent.pending().front(),
                       BMError(BMErrorCode::agentUnavailable, "The agent is not running"));
            settle();
        }
        // Every screen is visited in both schemes. `warnings` collects across both runs and is
        // checked once at the end.
        for (const Screen screen : app::allScreens) {
            window->state().screen().set(screen);
            settle();
        }
        window->close();
        settle();
    });
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(Window, ABadgeStaysInsideItsRowAndADetailReadsOnTheSelection) {
    app::MainWindow* window = openWindow();
    auto* list = find<QTreeView>(window, "sidebar");
    const QModelIndex setup = row(window, Screen::setup);
    ASSERT_EQ(setup.data(app::Sidebar::badgeRole).toInt(), 1);
    // A row lower than the capsule: nothing is drawn above or below the row.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = QRect(0, 10, 200, 14);
    QImage canvas(200, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        list->itemDelegate()->paint(&painter, option, setup);
    }
    for (int x = 0; x < canvas.width(); ++x) {
        for (const int y : {0, 9, 24, 39})
            EXPECT_EQ(canvas.pixelColor(x, y).alpha(), 0) << x << "," << y;
    }
    // The delegate must still ask for at least 22 pixels, so a real row has room for the badge.
    EXPECT_GE(list->itemDelegate()->sizeHint(option, setup).height(), 22);

    scanTo(threeItemPlan());
    const QModelIndex cleanUp = row(window, Screen::cleanUp);
    inBothSchemes([&](app::ColorScheme) {
        option.initFrom(list);
        option.rect = QRect(0, 0, 200, 24);
        option.state |= QStyle::State_Selected;
        option.font = list->font();
        QImage selected(200, 24, QImage::Format_ARGB32);
        // The canvas is filled with the highlight colour, as a selected row's background would be,
        // before the delegate paints over it.
        selected.fill(option.palette.color(QPalette::Highlight));
        QPainter painter(&selected);
        list->itemDelegate()->paint(&painter, option, cleanUp);
        painter.end();
        // The detail at the trailing edge is drawn in the selection's text colour.
        const QColor text = option.palette.color(QPalette::HighlightedText);
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        int nearText = 0;
        int nearSecondary = 0;
        // Only the right 50 pixels are scanned, where the trailing detail is drawn. A pixel counts
        // as secondary only if it is near the placeholder colour and not also near the text
        // colour, and no such pixel may appear.
        for (int x = 150; x < 200; ++x) {
            for (int y = 0; y < 24; ++y) {
                const QColor pixel = selected.pixelColor(x, y);
                nearText += distance(pixel, text) < 40 ? 1 : 0;
                nearSecondary +=
                    distance(pixel, secondary) < 40 && distance(pixel, text) >= 40 ? 1 : 0;
            }
        }
        EXPECT_GT(nearText, 0);
        EXPECT_EQ(nearSecondary, 0);
    });
}

}  // namespace
}  // namespace tidora::testing

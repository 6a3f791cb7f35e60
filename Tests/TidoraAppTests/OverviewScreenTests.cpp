/*
 * Shows the overview screen over the fixture's models and a window state, and walks it from idle
 * through a live scan to the reviewed plan. A health check answered with granted permissions is
 * what enables scanning. Scan progress then arrives through startScan and scanProgress replies,
 * and the plan arrives through getPlan. Route rows follow the scan's steps, and clicking one
 * switches the window to clean-up, filtered to that step's category.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "Input.h"
#include "ScreenFixture.h"
#include "TidoraApp/CapacityBar.h"
#include "TidoraApp/OverviewView.h"
#include "TidoraApp/RouteRow.h"

namespace tidora::testing {
namespace {

using Panel = app::Overview::Panel;

class OverviewScreen : public ScreenFixture {
protected:
    // Drops the view first, before the window state and the fixture it was built on are torn down.
    ~OverviewScreen() override { view.reset(); }

    app::OverviewView* show() {
        view = std::make_unique<app::OverviewView>(
            app::ScreenContext{.models = models, .window = window, .executor = executor}, nullptr);
        view->resize(900, 900);
        view->show();
        settle();
        return view.get();
    }
    // Runs a health refresh and answers doctor with granted permissions. Until then the scan
    // button is disabled and the setup hint shows.
    void answerHealth() {
        start(controller.refresh());
        agent.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::granted));
        settle();
    }

    app::WindowState window;
    std::unique_ptr<app::OverviewView> view;
};

TEST_F(OverviewScreen, BeforeAnyScanTheRouteWaitsAndScanningNeedsTheAgent) {
    app::OverviewView* screen = show();
    EXPECT_EQ(screen->panel(), Panel::idle);
    const auto rows = screen->findChildren<app::RouteRow*>("overview.routeRow");
    // Eight route rows, all waiting before any scan.
    ASSERT_EQ(rows.size(), 8);
    for (const app::RouteRow* row : rows) EXPECT_EQ(row->glyph(), app::Overview::Glyph::waiting);
    auto* scan = find<QPushButton>(screen, "overview.scan");
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_TRUE(find<QLabel>(screen, "overview.setupHint")->isVisible());
    keyClick(screen, Qt::Key_R, Qt::ControlModifier);
    settle();
    EXPECT_EQ(agent.pendingCount("startScan"), 0u) << "Ctrl+R does nothing without the agent";
    EXPECT_FALSE(find<QWidget>(screen, "overview.legendFound")->isVisible());
    auto* bar = find<app::CapacityBar>(screen, "overview.capacityBar");
    EXPECT_EQ(bar->segments().size(), 2u);
    EXPECT_EQ(bar->accessibleName(), "1 GB used of 1 GB");
    EXPECT_EQ(bar->toolTipAt(0), "Other data: 1 GB");
    snapshot(screen, "overview-idle");
}

TEST_F(OverviewScreen, AScanShowsItsProgressLiveThenTheResult) {
    app::OverviewView* screen = show();
    answerHealth();
    EXPECT_TRUE(find<QPushButton>(screen, "overview.scan")->isEnabled());
    mouseClick(find<QPushButton>(screen, "overview.scan"), Qt::LeftButton);
    settle();
    ASSERT_EQ(agent.pendingCount("startScan"), 1u);
    EXPECT_EQ(screen->panel(), Panel::scanning);
    EXPECT_EQ(find<QLabel>(screen, "overview.percent")->text(), "0%");
    EXPECT_EQ(find<QLabel>(screen, "overview.found")->text(), "Looking\u2026");
    EXPECT_FALSE(screen->elapsedTimerRuns()) << "no progress yet, no clock";

    // Two steps: app caches is done with 2,000,000 bytes in 3 items, and logs is still running.
    ScanProgress progress = ScanProgress::make("s1", Date::now(),
                                               {ScanProgress::Step::make(CleanCategory::appCaches),
                                                ScanProgress::Step::make(CleanCategory::logs)});
    // 0.995 is shown as 100%, and 2,000,000 bytes as 2 MB.
    progress.fractionComplete = 0.995;
    progress.foundBytes = 2'000'000;
    progress.foundItems = 3;
    progress.steps[0].status = ScanProgress::Status::done;
    progress.steps[0].foundBytes = 2'000'000;
    progress.steps[0].foundItems = 3;
    progress.steps[1].status = ScanProgress::Status::running;
    progress.steps[1].currentPath = "/var/log/x";
    agent.reply<BMResult::ScanProgress>("startScan", progress);
    settle();
    EXPECT_EQ(find<QLabel>(screen, "overview.percent")->text(), "100%");
    EXPECT_EQ(find<QLabel>(screen, "overview.found")->text(), "2 MB found so far in 3 items");
    EXPECT_TRUE(screen->elapsedTimerRuns());
    const auto rows = screen->findChildren<app::RouteRow*>("overview.routeRow");
    EXPECT_EQ(rows[0]->glyph(), app::Overview::Glyph::found);
    EXPECT_EQ(rows[1]->glyph(), app::Overview::Glyph::running);
    EXPECT_FALSE(rows[0]->rules().opens) << "no plan yet";
    EXPECT_TRUE(find<QWidget>(screen, "overview.legendFound")->isVisible());
    snapshot(screen, "overview-scanning");

    // The finished progress comes through scanProgress once the executor's clock has moved 250 ms,
    // and the plan through getPlan. Together they move the panel to reviewing and stop the elapsed
    // clock.
    progress.finished = true;
    progress.planID = "p1";
    progress.steps[1].status = ScanProgress::Status::done;
    executor.advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());
    settle();
    EXPECT_EQ(screen->panel(), Panel::reviewing);
    EXPECT_FALSE(screen->elapsedTimerRuns());
    EXPECT_EQ(find<QLabel>(screen, "overview.rest")->text(),
              "Another 3 MB is worth a look before you remove it.");
    EXPECT_TRUE(rows[0]->rules().showsChevron);
    snapshot(screen, "overview-reviewing");

    // Row 0 is the app caches step, so the click opens clean-up filtered to app caches.
    mouseClick(rows[0], Qt::LeftButton);
    EXPECT_EQ(*window.screen(), app::Screen::cleanUp);
    EXPECT_EQ(*clean.road().categoryFilter(), CleanCategory::appCaches);
}

TEST_F(OverviewScreen, TheErrorLineShowsTheFlowsMessage) {
    app::OverviewView* screen = show();
    EXPECT_FALSE(find<QLabel>(screen, "overview.error")->isVisible());
    // Setting the clean model's error is enough for the error line to show it.
    clean.errorMessage().set("The agent is not running");
    settle();
    EXPECT_TRUE(find<QLabel>(screen, "overview.error")->isVisible());
    EXPECT_TRUE(
        find<QLabel>(screen, "overview.error")->text().endsWith("The agent is not running"));
}

}  // namespace
}  // namespace tidora::testing

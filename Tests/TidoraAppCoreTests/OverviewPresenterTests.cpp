/*
 * Tests the overview presenter. It covers the planned scan route before any scan and the capacity
 * bar split into found categories, other data and free space. It also covers each route row's
 * detail text, glyph and button rules, and which panel shows as a scan moves to review. Most tests
 * call pure functions on hand-built steps and capacities. The last one uses the clean-model
 * fixture, starting a scan and answering startScan and getPlan to move the phase on.
 */
#include <string>
#include <vector>

#include "CleanModelFixture.h"
#include "TidoraAppCore/OverviewPresenter.h"
#include "TidoraAppCore/Percent.h"

namespace tidora::testing {
namespace {

namespace Overview = app::Overview;
using Step = ScanProgress::Step;
using Kind = Overview::CapacitySegment::Kind;

// Builds a step for a category with a status and found counts. All other fields keep what
// Step::make sets.
Step step(CleanCategory category, ScanProgress::Status status, std::int64_t foundBytes = 0,
          std::int64_t foundItems = 0) {
    Step result = Step::make(category);
    result.status = status;
    result.foundBytes = foundBytes;
    result.foundItems = foundItems;
    return result;
}

// Before a scan every step waits, shows its scan location and has no findings.
TEST(OverviewRoute, BeforeAnyScanTheEightDefaultCategoriesWait) {
    const auto& route = Overview::plannedRoute();
    ASSERT_EQ(route.size(), 8u);
    EXPECT_EQ(route.front().category, CleanCategory::appCaches);
    EXPECT_EQ(route.back().category, CleanCategory::projectArtifacts);
    for (const Step& planned : route) {
        EXPECT_EQ(planned.status, ScanProgress::Status::waiting);
        EXPECT_EQ(Overview::routeDetail(planned, "/h"), planned.category.scanLocation());
        EXPECT_EQ(Overview::glyph(planned), Overview::Glyph::waiting);
    }
    EXPECT_FALSE(Overview::hasFindings(route));
}

TEST(OverviewCapacity, SegmentWidthsAtAThousandPoints) {
    const app::DiskCapacity capacity{.name = "Disk", .total = 1'000'000, .available = 400'000};
    const std::vector<Step> steps{
        step(CleanCategory::appCaches, ScanProgress::Status::done, 100'000, 3),
        step(CleanCategory::logs, ScanProgress::Status::done, 1, 1),
        step(CleanCategory::trash, ScanProgress::Status::done)};
    // At 1000 points, a 1,000,000-byte disk gives 1,000 bytes per point, so app caches at 100,000
    // bytes get 100 points. The single byte of logs would be 0.001 points but is raised to 2.
    // Trash found nothing and gets no segment, which leaves four. Other data is the 600,000 used
    // bytes minus the 100,001 found, which is 499.999 points.
    const auto segments = Overview::capacitySegments(capacity, steps, 1000);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].width, 100);
    EXPECT_EQ(segments[0].toolTip, "App caches: 100 KB");
    EXPECT_EQ(segments[1].width, 2) << "a category that found a few bytes keeps 2 points";
    EXPECT_EQ(segments[2].kind, Kind::other);
    EXPECT_DOUBLE_EQ(segments[2].width, 499.999);
    EXPECT_EQ(segments[2].toolTip, "Other data: 500 KB");
    EXPECT_EQ(segments[3].kind, Kind::free);
    EXPECT_EQ(segments[3].toolTip, "Free: 400 KB");
    EXPECT_EQ(Overview::capacityLabel(capacity), "600 KB used of 1 MB");
    EXPECT_TRUE(Overview::hasFindings(steps));
}

TEST(OverviewCapacity, FoundBeyondTheUsedSpaceAndAnEmptyDiskStayInBounds) {
    const std::vector<Step> steps{
        step(CleanCategory::developer, ScanProgress::Status::done, 900, 1)};
    const auto beyond =
        Overview::capacitySegments({.name = "D", .total = 1000, .available = 500}, steps, 1000);
    // The 900 found bytes exceed the 500 used, so other data is clamped to 0.
    EXPECT_EQ(beyond[1].width, 0) << "other data never goes negative";
    const auto empty =
        Overview::capacitySegments({.name = "D", .total = 0, .available = 0}, steps, 10);
    // Against a total of 1, 900 bytes at 10 points give 9000.
    EXPECT_EQ(empty[0].width, 9000) << "a total of 0 scales against 1";
    EXPECT_EQ(Overview::capacitySegments({.name = "D", .total = 1, .available = 0},
                                         Overview::plannedRoute(), 1)
                  .size(),
              2u)
        << "before a scan only other data and free space";
}

TEST(OverviewTexts, FoundSoFar) {
    // The text stays at "Looking…" until at least one item is found, even when bytes are already
    // counted.
    EXPECT_EQ(Overview::foundSoFar(std::nullopt), "Looking\u2026");
    ScanProgress progress = scanProgress(false);
    progress.foundBytes = 2'000'000;
    EXPECT_EQ(Overview::foundSoFar(progress), "Looking\u2026") << "bytes without items";
    progress.foundItems = 1;
    EXPECT_EQ(Overview::foundSoFar(progress), "2 MB found so far in 1 items");
    // wholePercent rounds to the nearest whole percent: 0.995 gives 100 and 0.004 gives 0.
    EXPECT_EQ(app::wholePercent(0.995), 100);
    EXPECT_EQ(app::wholePercent(0.004), 0);
}

TEST(OverviewTexts, RouteDetails) {
    Step running = step(CleanCategory::appCaches, ScanProgress::Status::running);
    // A path under the home folder is shown with ~, while home itself is shown whole. A nonzero
    // totalItems switches to "Measuring measured of total: path". Without a path the step's scan
    // location is used.
    const struct {
        const char* name;
        std::optional<std::string> currentPath;
        std::int64_t total;
        std::string detail;
    } cases[] = {
        {"looking under home", "/h/Library/Caches", 0, "Looking in ~/Library/Caches"},
        {"home itself unchanged", "/h", 0, "Looking in /h"},
        {"measuring", "/var/x", 10, "Measuring 3 of 10: /var/x"},
        {"no path", std::nullopt, 0,
         "Looking in " + std::string(CleanCategory(CleanCategory::appCaches).scanLocation())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running.currentPath = c.currentPath;
        running.totalItems = c.total;
        running.measuredItems = 3;
        EXPECT_EQ(Overview::routeDetail(running, "/h"), c.detail);
    }
    // A done step reads "Nothing to clean" when it has no items, and otherwise gives its item
    // count, singular or plural.
    EXPECT_EQ(Overview::routeDetail(step(CleanCategory::logs, ScanProgress::Status::done), "/h"),
              "Nothing to clean");
    EXPECT_EQ(
        Overview::routeDetail(step(CleanCategory::logs, ScanProgress::Status::done, 5, 1), "/h"),
        "1 item");
    EXPECT_EQ(
        Overview::routeDetail(step(CleanCategory::logs, ScanProgress::Status::done, 5, 2), "/h"),
        "2 items");
    EXPECT_EQ(Overview::glyph(step(CleanCategory::logs, ScanProgress::Status::done)),
              Overview::Glyph::nothingFound);
    EXPECT_EQ(Overview::glyph(step(CleanCategory::logs, ScanProgress::Status::done, 5, 1)),
              Overview::Glyph::found);
    EXPECT_EQ(Overview::glyph(running), Overview::Glyph::running);
}

TEST(OverviewRoute, RowRules) {
    const Step found = step(CleanCategory::logs, ScanProgress::Status::done, 5000, 2);
    // A done step with findings is a button. It opens and shows a chevron only when a selection
    // value is given, and it shows selected text only for a nonzero selection. A done step with
    // nothing found is not a button but still shows a chevron. A running step gets only the
    // selected text, and 3000 bytes read as 3 KB.
    const struct {
        const char* name;
        Step step;
        std::optional<std::int64_t> selected;
        Overview::RouteRowRules rules;
    } cases[] = {
        {"done with a plan",
         found,
         3000,
         {.opens = true, .isButton = true, .showsChevron = true, .selectedText = "3 KB selected"}},
        {"done without a plan",
         found,
         std::nullopt,
         {.opens = false, .isButton = true, .showsChevron = false}},
        {"nothing selected", found, 0, {.opens = true, .isButton = true, .showsChevron = true}},
        {"nothing found",
         step(CleanCategory::logs, ScanProgress::Status::done),
         0,
         {.showsChevron = true}},
        {"still running",
         step(CleanCategory::logs, ScanProgress::Status::running, 5000, 2),
         10,
         {.selectedText = "10 bytes selected"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Overview::routeRow(c.step, c.selected), c.rules);
    }
}

class OverviewPanel : public CleanModelFixture {};

TEST_F(OverviewPanel, ThePanelFollowsThePhaseAndTheRestOfThePlan) {
    // Before any scan the panel is idle.
    EXPECT_EQ(Overview::panel(model), Overview::Panel::idle);
    // Compares addresses: before a scan, shownSteps is the planned route itself.
    EXPECT_EQ(&Overview::shownSteps(model), &Overview::plannedRoute());
    start(model.road().scan());
    EXPECT_EQ(Overview::panel(model), Overview::Panel::scanning);
    // Answering startScan and then getPlan moves the phase from scanning to reviewing.
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "p1"));
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());
    EXPECT_EQ(Overview::panel(model), Overview::Panel::reviewing);
    // The three-item plan leaves 3 MB still to look at. A plan of one item reads as everything
    // found.
    EXPECT_EQ(Overview::readyRest(**model.road().plan()),
              "Another 3 MB is worth a look before you remove it.");
    CleanPlan all = plan("p2", {planItem("a", "/a", 10)});
    EXPECT_EQ(Overview::readyRest(all), "That is everything Tidora found.");
    // Scanning from idle needs a doctor report, here one with permission granted. Without a report
    // it is not allowed.
    EXPECT_FALSE(Overview::canScanFromIdle(std::nullopt));
    EXPECT_TRUE(Overview::canScanFromIdle(doctorReport(PermissionState::granted)));
}

}  // namespace
}  // namespace tidora::testing

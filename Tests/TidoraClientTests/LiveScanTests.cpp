/*
 * Checks the two rows LiveScan prints while a scan runs. finishedLine covers a completed category,
 * with its size and an item count in singular or plural. statusLine covers the category in
 * progress, showing a percentage, counts and the current path shortened against HOME.
 */
#include "TidoraClient/LiveScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tidora::client {
namespace {

TEST(LiveScan, FinishedAndStatusLines) {
    ::setenv("HOME", "/home/u", 1);
    auto step = ScanProgress::Step::make(CleanCategory::appCaches);
    step.status = ScanProgress::Status::done;
    EXPECT_EQ(LiveScan::finishedLine(step), "  \u2713 App caches             nothing to clean");
    step.foundItems = 1;
    step.foundBytes = 2'000'000;
    EXPECT_EQ(LiveScan::finishedLine(step), "  \u2713 App caches             2 MB in 1 item");
    step.foundItems = 3;
    EXPECT_EQ(LiveScan::finishedLine(step), "  \u2713 App caches             2 MB in 3 items");

    ScanProgress progress;
    progress.fractionComplete = 0.125;
    auto running = ScanProgress::Step::make(CleanCategory::projectArtifacts);
    running.status = ScanProgress::Status::running;
    running.currentPath = "/home/u/src/app/node_modules";
    running.totalItems = 12;
    running.measuredItems = 5;
    // 0.125 shows as 13%. The third argument picks the leading glyph: 5, 0 and 2 give three
    // different ones.
    EXPECT_EQ(LiveScan::statusLine(progress, running, 5, 100),
              "  \u25d3 Project build files     13% 5/12  ~/src/app/node_modules");
    running.totalItems = 0;
    running.currentPath.reset();
    // A NaN fraction shows 0%, a zero total drops the count, and a missing path falls back to the
    // category's scan location. A fourth argument of 21 cuts the row off mid-word.
    progress.fractionComplete = std::nan("");
    const std::string located = LiveScan::statusLine(progress, running, 0, 100);
    EXPECT_EQ(located,
              "  \u25d0 Project build files      0%  " +
                  std::string(CleanCategory(CleanCategory::projectArtifacts).scanLocation()));
    EXPECT_EQ(LiveScan::statusLine(progress, running, 2, 21), "  \u25d1 Project build fi");
}

}  // namespace
}  // namespace tidora::client

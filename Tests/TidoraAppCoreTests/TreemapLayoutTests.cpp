/*
 * Tests two layers of the treemap. TreemapLayout::layout turns a list of values and a bounding
 * rectangle into one rectangle per value, each with an area in proportion to its value. It is
 * checked against exact worked layouts, degenerate bounds and extreme value ratios. Treemap::tiles
 * builds on it, turning UsageNodes into inset tiles that carry a tooltip, an accessible label, an
 * opens flag, a label flag and a colour. wholePercent and Treemap::color are also checked on their
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TidoraAppCore/Percent.h"
#include "TidoraAppCore/TreemapLayout.h"

namespace tidora::testing {
namespace {

using app::TreemapRect;
namespace TreemapLayout = app::TreemapLayout;

// Rectangles are compared one field at a time with an absolute tolerance of 1e-9, because the
// layouts divide (for example 12/7) and exact equality would fail. ASSERT_EQ on the sizes ends the
// check before the loop could index past the shorter vector.
void expectNear(const std::vector<TreemapRect>& actual, const std::vector<TreemapRect>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("rectangle " + std::to_string(i));
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9);
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9);
        EXPECT_NEAR(actual[i].width, expected[i].width, 1e-9);
        EXPECT_NEAR(actual[i].height, expected[i].height, 1e-9);
    }
}

// Each expected layout can be traced from the areas. For "three to one" the total is 4, so the
// first value takes 3/4 of the 100 width, giving 75 by 100. In the 6 by 4 case the area (24)
// equals the sum of the values. The two 6s make a column 12/4 = 3 wide. The 4 and the 3 share a
// row 3 wide, so its height is 7/3 and their widths are 12/7 and 9/7. The 2, 2 and 1 fill the
// rest, 3 by 5/3, with widths 6/5, 6/5 and 3/5.
TEST(TreemapLayout, WorkedExamples) {
    const struct {
        const char* name;
        std::vector<double> values;
        TreemapRect bounds;
        std::vector<TreemapRect> expected;
    } cases[] = {
        {"a tie extends the row: top and bottom halves",
         {1, 1},
         {0, 0, 100, 100},
         {{0, 0, 100, 50}, {0, 50, 100, 50}}},
        {"two squares side by side",
         {1, 1},
         {0, 0, 200, 100},
         {{0, 0, 100, 100}, {100, 0, 100, 100}}},
        {"three to one", {3, 1}, {0, 0, 100, 100}, {{0, 0, 75, 100}, {75, 0, 25, 100}}},
        {"seven values in 6 by 4",
         {6, 6, 4, 3, 2, 2, 1},
         {0, 0, 6, 4},
         {{0, 0, 3, 2},
          {0, 2, 3, 2},
          {3, 0, 12.0 / 7, 7.0 / 3},
          {33.0 / 7, 0, 9.0 / 7, 7.0 / 3},
          {3, 7.0 / 3, 6.0 / 5, 5.0 / 3},
          {21.0 / 5, 7.0 / 3, 6.0 / 5, 5.0 / 3},
          {27.0 / 5, 7.0 / 3, 3.0 / 5, 5.0 / 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(TreemapLayout::layout(c.values, c.bounds), c.expected);
    }
}

// An empty list gives an empty result. A zero sum, or bounds only one point wide or tall, still
// gives one value-initialised rectangle per value, so callers can keep indexing the result by
// value.
TEST(TreemapLayout, NothingToLayGivesZeroRectangles) {
    EXPECT_TRUE(TreemapLayout::layout({}, {0, 0, 100, 100}).empty());
    const struct {
        const char* name;
        std::vector<double> values;
        TreemapRect bounds;
    } cases[] = {
        {"zero sum", {0, 0}, {0, 0, 100, 100}},
        {"one point wide", {1, 2}, {0, 0, 1, 100}},
        {"one point tall", {1, 2}, {0, 0, 100, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TreemapLayout::layout(c.values, c.bounds),
                  std::vector<TreemapRect>(c.values.size()));
    }
}

// Values that dwarf their neighbours by many orders of magnitude must still give finite,
// non-negative rectangles in a 640 by 480 view.
TEST(TreemapLayout, AHugeValueBesideATinyOneStaysFiniteAndNeverNegative) {
    for (const std::vector<double>& values :
         {std::vector<double>{1e13, 1}, std::vector<double>{9.2e18, 1, 1, 1}}) {
        for (const TreemapRect& rect : TreemapLayout::layout(values, {0, 0, 640, 480})) {
            EXPECT_TRUE(std::isfinite(rect.x) && std::isfinite(rect.y) &&
                        std::isfinite(rect.width) && std::isfinite(rect.height));
            EXPECT_GE(rect.width, 0);
            EXPECT_GE(rect.height, 0);
        }
    }
}

// Sizes fall from 1000 by one per index, so sorting by size keeps the n0, n1, … order that the
// tile tests depend on.
std::vector<UsageNode> nodes(int count, bool directory = true) {
    std::vector<UsageNode> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(UsageNode{.name = "n" + std::to_string(i),
                                 .path = "/h/n" + std::to_string(i),
                                 .sizeBytes = 1000 - i,
                                 .fileCount = 1,
                                 .isDirectory = directory,
                                 .children = std::nullopt});
    }
    return list;
}

// A zero-sized entry is put first, and 100 sized ones follow it. Only 80 tiles come back, starting
// at n0, so the empty entry is skipped and the tiles stop at the 80th sized entry, n79.
TEST(Treemap, TheFirstEightyEntriesOfSizeFillTheWholeView) {
    std::vector<UsageNode> list = nodes(100);
    list.insert(list.begin(), UsageNode{.name = "empty",
                                        .path = "/h/empty",
                                        .sizeBytes = 0,
                                        .fileCount = 0,
                                        .isDirectory = true,
                                        .isProtected = false,
                                        .children = std::nullopt});
    const std::vector<app::TreemapTile> tiles = app::Treemap::tiles(list, 100'000, 400, 300);
    ASSERT_EQ(tiles.size(), 80u);
    EXPECT_EQ(tiles.front().node->name, "n0") << "entries of size 0 get no tile";
    EXPECT_EQ(tiles.back().node->name, "n79");
    double area = 0;
    // Each frame is inset by one point on every side, so adding 2 to its width and height recovers
    // its layout cell. Together the cells must cover the whole 400 × 300 = 120,000 view.
    for (const app::TreemapTile& tile : tiles)
        area += (tile.frame.width + 2) * (tile.frame.height + 2);
    EXPECT_NEAR(area, 400.0 * 300.0, 1e-6);
}

// In a view one point wide, the layout yields zero rectangles, yet every node still gets a tile.
// The inset moves its origin to (1, 1) and leaves its size at 0 rather than going negative. A
// single node in 100 by 50 gets 98 by 48.
TEST(Treemap, TilesAreInsetAndVanishWhenTheViewIsTooSmall) {
    const std::vector<UsageNode> list = nodes(2);
    const auto tiles = app::Treemap::tiles(list, 0, 1, 300);
    ASSERT_EQ(tiles.size(), 2u);
    for (const app::TreemapTile& tile : tiles) EXPECT_EQ(tile.frame, (TreemapRect{1, 1, 0, 0}));
    const auto one = app::Treemap::tiles(std::vector<UsageNode>{list[0]}, 0, 100, 50);
    EXPECT_EQ(one[0].frame, (TreemapRect{1, 1, 98, 48}));
}

// Each 1.5 MB node is half of the 3 MB total, hence 50%. A protected node adds ", protected", is
// drawn in system grey and does not open. A total of 0 shows 0% instead of dividing by zero. A
// node that is not a directory does not open either.
TEST(Treemap, TextsOfATile) {
    const UsageNode src{.name = "src",
                        .path = "/h/src",
                        .sizeBytes = 1'500'000,
                        .fileCount = 3,
                        .isDirectory = true,
                        .children = std::nullopt};
    UsageNode locked = src;
    locked.name = "Keys";
    locked.isProtected = true;
    const std::vector<UsageNode> list{src, locked};
    const auto tiles = app::Treemap::tiles(list, 3'000'000, 200, 100);
    EXPECT_EQ(tiles[0].toolTip, "src \u2014 1.5 MB (50%)");
    EXPECT_EQ(tiles[0].accessibleLabel, "src, 1.5 MB");
    EXPECT_TRUE(tiles[0].opens);
    EXPECT_EQ(tiles[1].toolTip, "Keys \u2014 1.5 MB (50%), protected");
    EXPECT_FALSE(tiles[1].opens) << "a protected folder never opens";
    EXPECT_TRUE(tiles[1].color.systemGray);
    EXPECT_EQ(app::Treemap::tiles(list, 0, 200, 100)[0].toolTip, "src \u2014 1.5 MB (0%)")
        << "total 0";

    UsageNode file = src;
    file.isDirectory = false;
    EXPECT_FALSE(app::Treemap::tiles(std::vector<UsageNode>{file}, 1, 200, 100)[0].opens);
}

// The share is scaled to a percentage and rounded half away from zero: 0.125 becomes 12.5 and then
// 13, and 0.995 becomes 99.5 and then 100. NaN and infinity give 0, and a huge finite share gives
// the fixed value listed instead of overflowing.
TEST(Treemap, PercentRoundsHalvesAwayFromZero) {
    const struct {
        double share;
        std::int64_t percent;
    } cases[] = {
        {0.005, 1},
        {0.004, 0},
        {0.995, 100},
        {0.125, 13},
        {NAN, 0},
        {INFINITY, 0},
        {1e300, 9'200'000'000'000'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        EXPECT_EQ(app::wholePercent(c.share), c.percent);
    }
}

// With the inset, 73 by 37 leaves a 71 by 35 frame, which shows the label. 72 leaves exactly 70,
// which is not over 70, and 37 → 36 does the same to the height.
TEST(Treemap, TheLabelShowsOnlyOnTilesOverSeventyByThirtyFour) {
    const std::vector<UsageNode> list = nodes(1);
    // The inset takes 2 points of each side.
    EXPECT_TRUE(app::Treemap::tiles(list, 1, 73, 37)[0].showsLabel);
    EXPECT_FALSE(app::Treemap::tiles(list, 1, 72, 37)[0].showsLabel);
    EXPECT_FALSE(app::Treemap::tiles(list, 1, 73, 36)[0].showsLabel);
}

// A folder's colour depends on its index: 0 and 8 match, while 0 and 1 differ, and index 0 has hue
// 0.58. A file gets one fixed muted colour whatever its index.
TEST(Treemap, FolderHuesRepeatEveryEightAndFilesIgnoreTheirIndex) {
    const UsageNode folder{.name = "f",
                           .path = "/h/f",
                           .sizeBytes = 1,
                           .fileCount = 1,
                           .isDirectory = true,
                           .isProtected = false,
                           .children = std::nullopt};
    const UsageNode file{.name = "d",
                         .path = "/h/d",
                         .sizeBytes = 1,
                         .fileCount = 1,
                         .isDirectory = false,
                         .isProtected = false,
                         .children = std::nullopt};
    EXPECT_EQ(app::Treemap::color(folder, 0), app::Treemap::color(folder, 8));
    EXPECT_EQ(app::Treemap::color(folder, 0).hue, 0.58);
    EXPECT_NE(app::Treemap::color(folder, 0), app::Treemap::color(folder, 1));
    EXPECT_EQ(app::Treemap::color(file, 0), app::Treemap::color(file, 5));
    EXPECT_EQ(app::Treemap::color(file, 0),
              (app::TileColor{.hue = 0.58, .saturation = 0.15, .brightness = 0.75}));
}

}  // namespace
}  // namespace tidora::testing

/*
 * Tests the text rendering of a folder's disk usage. bar turns a child's share of its folder into
 * up to thirty block characters. lines prints a header line for the folder, a blank line, a row
 * per shown child with its size and bar, and a count of children left out. shown cuts only the
 * folder's own child list to a given count. The node helper puts fixtures under /Users/a, and
 * homeIsUsersA lets the header print that folder as ~/.
 */
#include "TidoraClient/Usage.h"
#include "TidoraClientTests/ClientFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace tidora::client {
namespace {

using namespace clienttest;

TEST(Usage, BarsShowEachChildsShareInThirtyBlocks) {
    // Each case is a child size, a folder size and the expected block count out of 30. For
    // example, 1 of 60 is 30/60 = 0.5 blocks and rounds up to 1, while 1 of 61 is about 0.49 and
    // rounds down to 0.
    const struct {
        std::int64_t child;
        std::int64_t total;
        std::size_t blocks;
    } cases[] = {
        {100, 100, 30},
        {50, 100, 15},
        {1, 60, 1},  // 0.5 of a block rounds up
        {1, 61, 0},  // under 1/60 of the folder
        {0, 100, 0},
        {7, 0, 0},  // an empty folder gives no bars
        {7, -5, 0},
        {-5, 100, 0},  // below zero: no bar rather than a negative count
        {std::numeric_limits<std::int64_t>::max(), 1,
         30},  // larger than its folder: the column's width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.child) + " of " + std::to_string(c.total));
        std::string expected;
        // The expected bar is c.blocks copies of U+2588, the full block character.
        for (std::size_t i = 0; i < c.blocks; ++i) expected += "\u2588";
        EXPECT_EQ(Usage::bar(c.child, c.total), expected);
    }
}

// Each fixture gets 3 files and a path under /Users/a, so only size, kind and protection vary
// between nodes.
UsageNode node(std::string name, std::int64_t size, bool directory = true,
               bool isProtected = false) {
    UsageNode n;
    n.name = name;
    n.path = "/Users/a/" + name;
    n.sizeBytes = size;
    n.fileCount = 3;
    n.isDirectory = directory;
    n.isProtected = isProtected;
    return n;
}

TEST(Usage, FolderLineThenChildrenWithBarsAndTheRest) {
    homeIsUsersA();
    // Bars are measured against 60,000,000 bytes. big gives 30M/60M × 30 = 15 blocks, and Secret's
    // 29,988,000 gives 14.994, which also rounds to 15. notes.txt at 12,000 bytes gives 0.006 and
    // so no blocks, only padding.
    UsageNode folder = node("Projects", 60'000'000);
    folder.fileCount = 1'234;
    folder.children =
        std::vector<UsageNode>{node("big", 30'000'000), node("notes.txt", 12'000, false),
                               node("Secret", 29'988'000, true, true)};
    const std::vector<std::string> all = Usage::lines(folder, 25);
    EXPECT_EQ(all, (std::vector<std::string>{
                       "~/Projects  60 MB  (1234 files)",
                       "",
                       "       30 MB  "
                       "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
                       "\u2588\u2588\u2588"
                       "                 big/",
                       "       12 KB                                  notes.txt",
                       "       30 MB  "
                       "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
                       "\u2588\u2588\u2588"
                       "                 Secret/  (protected)",
                   }));

    // A top count of 0, negative or 1 all show one child plus "… 2 more", so any count below 1
    // acts as 1.
    for (const std::int64_t top : {std::int64_t{0}, std::int64_t{-3}, std::int64_t{1}}) {
        SCOPED_TRACE(top);
        const auto lines = Usage::lines(folder, top);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], "  \u2026 2 more");
        EXPECT_EQ(Usage::shown(folder, top).children->size(), 1u);
    }
    // A top count equal to the number of children gives header, blank line and three rows, with no
    // "more" line.
    EXPECT_EQ(Usage::lines(folder, 3).size(), 5u) << "every child shown, no more line";
    // When the count covers every child, shown returns the folder equal to the input.
    EXPECT_EQ(Usage::shown(folder, 25), folder);

    // Only the top level is cut; a node without a children list stays without one.
    UsageNode nested = folder;
    (*nested.children)[0].children = std::vector<UsageNode>{node("a", 1), node("b", 1)};
    EXPECT_EQ((*Usage::shown(nested, 1).children)[0].children->size(), 2u);
    EXPECT_FALSE(Usage::shown(node("file", 5, false), 1).children.has_value());

    // Once the folder itself is protected, its children are not listed at all, whatever the count.
    folder.isProtected = true;
    EXPECT_EQ(Usage::lines(folder, 25),
              (std::vector<std::string>{"~/Projects  60 MB  (1234 files)", "",
                                        "  protected \u2014 contents are not listed"}));
}

}  // namespace
}  // namespace tidora::client

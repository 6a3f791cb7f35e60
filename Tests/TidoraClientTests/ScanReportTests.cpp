/*
 * Checks ScanReport::make, which keeps at most the given number of plan items and none for zero or
 * a negative count. It also lists three follow-up commands for the plan by its id: view it,
 * dry-run the selected items, then clean them.
 */
#include "TidoraClient/ScanReport.h"

#include <gtest/gtest.h>

#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::planItem;

TEST(ScanReport, TakesTheTopItemsAndNamesTheNextCommands) {
    const CleanPlan fetched = testing::plan(
        "p9", {planItem("a", "/a", 3), planItem("b", "/b", 2), planItem("c", "/c", 1)});
    EXPECT_EQ(ScanReport::make(fetched, 2).topItems.size(), 2u);
    EXPECT_EQ(ScanReport::make(fetched, 20).topItems.size(), 3u);
    EXPECT_TRUE(ScanReport::make(fetched, 0).topItems.empty());
    EXPECT_TRUE(ScanReport::make(fetched, -3).topItems.empty());
    EXPECT_EQ(
        ScanReport::make(fetched, 1).next,
        (std::vector<std::string>{"tidora plan p9", "tidora clean --plan p9 --selected --dry-run",
                                  "tidora clean --plan p9 --selected --yes"}));
}

}  // namespace
}  // namespace tidora::client

// `tidora plan` run as a process against a fake agent.

#include <gtest/gtest.h>

#include <cstdio>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::planItem;
using testing::runAgainst;

// 250 items of 1000 bytes each; the human view shows at most 200 from the offset.
TEST(PlanCommandThreads, PagesWithTheRemainderLine) {
    FakeAgent agent;
    std::vector<PlanItem> items;
    for (int i = 0; i < 250; ++i) {
        char id[16];
        // Zero-padded ids run from item00000000 to item00000249.
        std::snprintf(id, sizeof id, "item%08d", i);
        items.push_back(planItem(id, "/var/log/" + std::to_string(i), 1'000, CleanCategory::logs));
    }
    agent.reply("getPlan", BMResult::Plan{testing::plan("p250", items)});

    auto result = runAgainst(agent, {"plan", "p250", "--human"});
    EXPECT_EQ(result.status, 0);
    auto shown = lines(result.out);
    // One category heading, 200 items, a blank line and the remainder line.
    ASSERT_EQ(shown.size(), 1u + 200u + 2u);
    EXPECT_EQ(shown[0], "Logs:");
    EXPECT_EQ(shown[1], "  [x] item00000000        1 KB  /var/log/0");
    EXPECT_EQ(shown[201], "");
    // 250 - 200 = 50 remain, and the next page starts at offset 200.
    EXPECT_EQ(shown[202], "\u2026 50 more (use --offset 200)");

    result = runAgainst(agent, {"plan", "p250", "--human", "--offset", "200"});
    shown = lines(result.out);
    // From offset 200: the heading plus the last 50 items, with no remainder line.
    ASSERT_EQ(shown.size(), 51u);
    EXPECT_EQ(shown[50], "  [x] item00000249        1 KB  /var/log/249");

    result = runAgainst(agent, {"plan", "p250", "--json", "--offset", "-5", "--limit", "2"});
    const Json document = readJson(result.out);
    EXPECT_EQ(keys(document),
              (std::vector<std::string>{"expiresAt", "items", "offset", "planID", "total"}));
    EXPECT_EQ(document.find("total")->integer(), 250);
    // The negative offset comes back as 0; --limit 2 keeps two items while total stays 250.
    EXPECT_EQ(document.find("offset")->integer(), 0);
    EXPECT_EQ(document.find("items")->array().size(), 2u);
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::GetPlan>()->planID, "p250");

    // planExpired falls to the default exit status 1.
    agent.fail("getPlan", BMError(BMErrorCode::planExpired, "Plan p250 has expired; scan again"));
    result = runAgainst(agent, {"plan", "p250", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: Plan p250 has expired; scan again\n");
}

}  // namespace
}  // namespace tidora

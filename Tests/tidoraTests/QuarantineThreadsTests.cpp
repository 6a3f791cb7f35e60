// `tidora quarantine` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::lines;
using testing::runAgainst;

// An empty list prints a fixed sentence in text mode and [] in JSON. With items, the text view
// lists the largest first, while JSON keeps the agent's order.
TEST(QuarantineCommandThreads, EmptyAndLargestFirst) {
    FakeAgent agent;
    agent.reply("listQuarantine", BMResult::Quarantine{{}});
    auto result = runAgainst(agent, {"quarantine", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Quarantine is empty.\n");
    result = runAgainst(agent, {"quarantine"});
    EXPECT_TRUE(readJson(result.out).array().empty());

    const Date at = Date::fromSecondsSince1970(1'750'000'000);
    const std::vector<QuarantinedItem> items{
        {"op1", "a", "/x/small", CleanCategory::logs, 5'000'000, at, at.addingSeconds(604'800)},
        {"op2", "b", "/x/large", CleanCategory::developer, 2'000'000'000, at,
         at.addingSeconds(604'800)},
    };
    agent.reply("listQuarantine", BMResult::Quarantine{items});
    result = runAgainst(agent, {"quarantine", "--human"});
    const auto printed = lines(result.out);
    ASSERT_EQ(printed.size(), 4u) << result.out;
    // 5,000,000 + 2,000,000,000 bytes is 2,005,000,000, which shows as 2.01 GB, so sizes use
    // decimal units.
    EXPECT_EQ(printed[0], "2.01 GB in 2 item(s)");
    EXPECT_NE(printed[2].find("  op op2  /x/large"), std::string::npos) << printed[2];
    EXPECT_NE(printed[3].find("  op op1  /x/small"), std::string::npos) << printed[3];

    result = runAgainst(agent, {"quarantine", "--json"});
    EXPECT_EQ(BMCoding::decoder().decode<std::vector<QuarantinedItem>>(result.out), items)
        << "the agent's order";
    // An extra positional argument is rejected as a usage error with status 64.
    EXPECT_EQ(runAgainst(agent, {"quarantine", "extra"}).status, 64);
}

}  // namespace
}  // namespace tidora

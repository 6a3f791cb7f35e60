// `tidora rules` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;

// The id is padded to 25 columns, then the tier and title. The description and each path follow,
// indented two spaces, and a rule with no paths still gets an empty indented line. Rules print in
// the agent's order, not sorted by id.
TEST(RulesCommandThreads, ListInTheAgentsOrder) {
    FakeAgent agent;
    CleaningRule first;
    first.id = "user.caches";
    first.title = "App caches";
    first.description = "Caches.";
    first.paths = {"~/Library/Caches"};
    CleaningRule second = first;
    second.id = "large.file";
    second.tier = CleanTier::review;
    second.title = "Large files";
    second.paths = {};
    agent.reply("listRules", BMResult::Rules{{first, second}});
    const auto result = runAgainst(agent, {"rules", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "user.caches              safe    App caches\n  Caches.\n  ~/Library/Caches\n"
              "large.file               review  Large files\n  Caches.\n  \n");
}

}  // namespace
}  // namespace tidora

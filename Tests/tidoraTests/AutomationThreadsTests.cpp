// `tidora automation` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::keys;
using testing::runAgainst;

// The default settings print three lines in text, and the JSON object has exactly the three keys
// listed, compared in this order.
TEST(AutomationCommandThreads, ShowsTheSettings) {
    FakeAgent agent;
    agent.reply("getAutomationSettings",
                BMResult::AutomationSettings{AutomationSettings::default_});
    auto result = runAgainst(agent, {"automation", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Automation: Ask me for everything else (with_approval)\n"
              "Auto-clean limit without approval: 50 GB\n"
              "Approvals require Touch ID / password: yes\n");
    result = runAgainst(agent, {"automation"});
    EXPECT_EQ(
        keys(readJson(result.out)),
        (std::vector<std::string>{"level", "maxBytesWithoutApproval", "requireAuthentication"}));
}

}  // namespace
}  // namespace tidora

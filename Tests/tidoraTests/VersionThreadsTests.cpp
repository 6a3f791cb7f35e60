// `tidora version` run as a process.

#include <gtest/gtest.h>

#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;
using testing::versionJSON;
using testing::versionText;

// Both formats print the fixed version output with nothing on stderr. The agent records no
// methods, so `version` never calls it.
TEST(VersionCommandThreads, TextAndJson) {
    FakeAgent agent;
    auto result = runAgainst(agent, {"version", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, versionText);
    result = runAgainst(agent, {"version", "--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, versionJSON);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(agent.methods().empty());
}

}  // namespace
}  // namespace tidora

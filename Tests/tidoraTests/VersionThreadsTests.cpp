// `tidora version` run as a process.

#include <gtest/gtest.h>

#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;

const std::string versionJSON = "{\n  \"protocolVersion\" : 2,\n  \"version\" : \"0.1.0\"\n}\n";
const std::string versionText = "tidora 0.1.0 (protocol 2)\n";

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

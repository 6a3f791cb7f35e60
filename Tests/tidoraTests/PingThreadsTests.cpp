// `tidora ping` run as a process against a fake agent, or none: the agent's identity and the
// error report with the exit status of each kind of failure.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::agentInfo;
using testing::FakeAgent;
using testing::keys;
using testing::runAgainst;

// No agent listens on that service, so the failure comes before any request: agent_unavailable,
// exit 3, and the agent records no methods.
TEST(PingCommandThreads, MissingServiceExits3WithTheErrorEnvelope) {
    FakeAgent agent;
    auto result = runAgainst(agent, {"ping", "--service", "no.such.service", "--json"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "");
    const Json document = readJson(result.out);
    EXPECT_EQ(keys(document), (std::vector<std::string>{"error", "ok"}));
    EXPECT_EQ(keys(*document.find("error")), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(document.find("error")->find("code")->string(), "agent_unavailable");
    EXPECT_FALSE(document.find("ok")->boolean());
    EXPECT_EQ(result.out.back(), '\n');
    // A first newline at index 1 means the document opens with "{\n", that is, pretty-printed.
    EXPECT_EQ(result.out.find('\n'), 1u) << "pretty-printed";

    result = runAgainst(agent, {"ping", "--service", "no.such.service", "--human"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 returning 0 checks that the error text starts with this message.
    EXPECT_EQ(result.err.rfind("error: Cannot reach the Tidora agent (no.such.service)", 0), 0u)
        << result.err;
    EXPECT_TRUE(agent.methods().empty());
}

// With no team the identity line says ad-hoc signed; with one it names the team. The second line
// is the path.
TEST(PingCommandThreads, PrintsTheAgentsIdentity) {
    FakeAgent agent;
    agent.reply("ping", BMResult::Pong{agentInfo()});
    auto result = runAgainst(agent, {"ping", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "agent 0.1.0 \u00b7 pid 4242 \u00b7 ad-hoc signed\n/opt/tidora/TidoraAgent\n");

    agent.reply("ping", BMResult::Pong{agentInfo("TEAM123", "/Applications/Tidora.app")});
    result = runAgainst(agent, {"ping", "--human"});
    EXPECT_EQ(result.out,
              "agent 0.1.0 \u00b7 pid 4242 \u00b7 team TEAM123\n/Applications/Tidora.app\n");

    // With neither --human nor --json the output is JSON that decodes back to the same AgentInfo.
    result = runAgainst(agent, {"ping"});
    EXPECT_EQ(BMCoding::decoder().decode<AgentInfo>(result.out),
              agentInfo("TEAM123", "/Applications/Tidora.app"));
    ASSERT_FALSE(agent.requests().empty());
    // The tool names itself to the agent as kind cli, name tidora, version 0.1.0.
    EXPECT_EQ(agent.requests().back().client, (ClientInfo{ClientKind::cli, "tidora", "0.1.0"}));
}

// cloudUnavailable and permissionDenied fall to the default status 1; the others follow the table
// checked in the output tests.
TEST(PingCommandThreads, AgentErrorsGiveTheirExitStatus) {
    FakeAgent agent;
    const struct {
        BMErrorCode code;
        int status;
    } cases[] = {
        {BMErrorCode::timeout, 3},        {BMErrorCode::cloudUnavailable, 1},
        {BMErrorCode::cloudSignedOut, 4}, {BMErrorCode::permissionDenied, 1},
        {BMErrorCode::notPermitted, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.raw());
        // Each case replaces the ping reply before both runs.
        agent.fail("ping", BMError(c.code, "Because."));
        auto result = runAgainst(agent, {"ping", "--human"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "error: Because.\n");
        EXPECT_EQ(result.out, "");
        result = runAgainst(agent, {"ping", "--json"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out,
                  "{\n  \"error\" : {\n    \"code\" : \"" + std::string(c.code.raw()) +
                      "\",\n    \"message\" : \"Because.\"\n  },\n  \"ok\" : false\n}\n");
    }
}

}  // namespace
}  // namespace tidora

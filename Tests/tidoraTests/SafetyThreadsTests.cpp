// `tidora safety check` run as a process: asking the agent path by path, and the local policy.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::lines;
using testing::runAgainst;

TEST(SafetyCommandThreads, AsksTheAgentPathByPath) {
    FakeAgent agent;
    agent.on("evaluatePath", [](const BMMethod& method) {
        const std::string path = method.get<BMMethod::EvaluatePath>()->path;
        if (path == "/slow")
            return BMOutcome::failure(
                BMError(BMErrorCode::timeout, "The agent did not answer within 30s"));
        PathVerdict verdict;
        verdict.input = path;
        verdict.canonicalPath = path;
        verdict.decision = PathVerdict::Decision::allowed;
        verdict.zone = PathZone::userLibrary;
        verdict.maxAutonomy = Autonomy::auto_;
        return BMOutcome::success(BMResult::PathVerdict{verdict});
    });
    auto result = runAgainst(agent, {"safety", "check", "--human", "/a", "~/b"});
    EXPECT_EQ(result.status, 0);
    // Each path is sent as typed and printed as ALLOW, the path, then [zone, autonomy].
    EXPECT_EQ(result.out, "ALLOW  /a  [user_library, auto]\nALLOW  ~/b  [user_library, auto]\n");

    result = runAgainst(agent, {"safety", "check", "--json", "/a", "/b", "/c"});
    const Json document = readJson(result.out);
    ASSERT_EQ(document.array().size(), 3u);
    EXPECT_EQ(document.array()[2].find("input")->string(), "/c");
    // JSON gives one verdict per path in order, and a verdict without a reason has no "reason"
    // key.
    EXPECT_EQ(document.array()[0].find("reason"), nullptr);

    const std::size_t before = agent.requests().size();
    result = runAgainst(agent, {"safety", "check", "--human", "/a", "/slow", "/never"});
    // timeout maps to exit 3. The run stops at the first failure, prints none of the earlier
    // verdicts, and never asks about /never.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: The agent did not answer within 30s\n");
    // Only /a and /slow were sent.
    EXPECT_EQ(agent.requests().size() - before, 2u);
}

// --local applies the policy in-process: "~/a/../b" is denied as invalid_path and a real folder
// under ~/Library/Caches is allowed, with no request to the agent.
TEST(SafetyCommandThreads, LocalCheckNeedsNoAgent) {
    FakeAgent agent;
    const auto caches = agent.home().mkdir("Library/Caches/com.example.app");
    auto result =
        runAgainst(agent, {"safety", "check", "--local", "--human", "~/a/../b", caches.string()});
    EXPECT_EQ(result.status, 0);
    const auto shown = lines(result.out);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("DENY   ~/a/../b  [invalid_path] ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1], "ALLOW  " + caches.string() + "  [user_library, auto]");
    EXPECT_TRUE(agent.methods().empty());
}

}  // namespace
}  // namespace tidora

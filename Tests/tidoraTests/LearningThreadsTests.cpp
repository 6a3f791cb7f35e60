// `tidora learning` run as a process: a forget round trip against a fake agent.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;

// One fixed creation time keeps the patterns identical between runs.
const Date created = Date::fromSecondsSince1970(1'750'000'000);

// Builds a pattern with the given cleaned count, a kept count of 1 and a restored count of 0,
// which fill the CLEAN, KEEP and UNDO columns.
LearnedPattern pattern(std::string key, std::int64_t cleaned, double confidence) {
    return LearnedPattern{std::move(key), "user.caches", "/x", cleaned, 1, 0, confidence, created};
}

TEST(LearningCommandThreads, ForgetRoundTrip) {
    FakeAgent agent;
    // Both handlers share this list, so a forgetPattern removal shows in every later
    // learnedPatterns answer; the mutex serialises their access to it.
    auto patterns = std::make_shared<std::vector<LearnedPattern>>(std::vector<LearnedPattern>{
        pattern("library/caches/a", 4, 0.8), pattern("library/logs/b", 2, 0.125)});
    auto mutex = std::make_shared<std::mutex>();
    agent.on("learnedPatterns", [patterns, mutex](const BMMethod&) {
        std::lock_guard lock(*mutex);
        return BMOutcome::success(BMResult::Learning{*patterns});
    });
    agent.on("forgetPattern", [patterns, mutex](const BMMethod& method) {
        std::lock_guard lock(*mutex);
        const std::string& key = method.get<BMMethod::ForgetPattern>()->key;
        // Every pattern with the sent key is removed, and the answer carries what remains, which
        // the command prints after its 'Forgot' line.
        std::erase_if(*patterns, [&](const LearnedPattern& p) { return p.key == key; });
        return BMOutcome::success(BMResult::Learning{*patterns});
    });

    auto result = runAgainst(agent, {"learning", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "  CLEAN KEEP  UNDO  WANTS  PATTERN\n"
              "  4     1     0     80%    library/caches/a\n"
              "  2     1     0     13%    library/logs/b\n");
    // Without --limit the request asks for 50 patterns.
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::LearnedPatterns>()->limit, 50);

    result =
        runAgainst(agent, {"learning", "--forget", "library/caches/a", "--limit", "3", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Forgot library/caches/a.\n\n"
              "  CLEAN KEEP  UNDO  WANTS  PATTERN\n"
              "  2     1     0     13%    library/logs/b\n");
    // The forget run sent only forgetPattern; its answer already holds the remaining list, so no
    // learnedPatterns request follows and --limit goes unused.
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"learnedPatterns", "forgetPattern"}));

    result = runAgainst(agent, {"learning", "--forget", "library/logs/b", "--json"});
    EXPECT_TRUE(readJson(result.out).array().empty());
    result = runAgainst(agent, {"learning", "--human", "--limit", "-1"});
    EXPECT_EQ(result.out,
              "Nothing learned yet \u2014 Tidora learns from what you clean, keep and restore.\n");
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::LearnedPatterns>()->limit, -1);

    agent.fail("forgetPattern",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    // Even an empty key is sent to the agent, and on failure nothing reaches standard output
    // before the error.
    result = runAgainst(agent, {"learning", "--forget", "", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "") << "nothing before the agent's answer";
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::ForgetPattern>()->key, "");
}

}  // namespace
}  // namespace tidora

// `tidora prefs` run as a process: rule round trips against a fake agent that keeps state.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;

// A fixed creation date makes the returned rules compare exactly.
const Date preferenceCreated = Date::fromSecondsSince1970(1'750'000'000);

// Keeps the user's rules as the agent would: one per path, ordered by path, ids handed out in turn.
struct RulesAgent : FakeAgent {
    // The handlers share this state through the shared_ptr and may run on other threads, so every
    // access takes the mutex.
    struct State {
        std::mutex mutex;
        std::vector<UserPreference> rules;
        int nextID = 1;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    RulesAgent() {
        // The rules are copied into the result while the lock is held.
        on("listPreferences", [state = state](const BMMethod&) {
            std::lock_guard lock(state->mutex);
            return BMOutcome::success(BMResult::Preferences{state->rules});
        });
        // Setting a path drops any rule for it first, then hands out the next id, so replacing a
        // rule gives it a new id.
        on("setPreference", [state = state](const BMMethod& method) {
            const auto* set = method.get<BMMethod::SetPreference>();
            std::lock_guard lock(state->mutex);
            std::erase_if(state->rules,
                          [&](const UserPreference& rule) { return rule.path == set->path; });
            // For nextID 1 to 3 this gives r0000001 to r0000003, the ids the test expects.
            const UserPreference rule{"r000000" + std::to_string(state->nextID++), set->path,
                                      set->action, preferenceCreated, set->note};
            state->rules.push_back(rule);
            // Re-sorting after each insert keeps the list in path order, which listPreferences
            // returns as is.
            std::sort(state->rules.begin(), state->rules.end(),
                      [](const auto& a, const auto& b) { return a.path < b.path; });
            return BMOutcome::success(BMResult::Preference{rule});
        });
        on("removePreference", [state = state](const BMMethod& method) {
            const std::string& id = method.get<BMMethod::RemovePreference>()->id;
            std::lock_guard lock(state->mutex);
            // erase_if returns the count removed; zero means the id was unknown and yields
            // preferenceNotFound.
            if (std::erase_if(state->rules,
                              [&](const UserPreference& rule) { return rule.id == id; }) == 0) {
                return BMOutcome::failure(
                    BMError(BMErrorCode::preferenceNotFound, "No rule " + id));
            }
            // Success returns the remaining rules, which the tool counts for "N rule(s) left".
            return BMOutcome::success(BMResult::Preferences{state->rules});
        });
    }
};

TEST(PrefsCommandThreads, AddListRemoveRoundTrip) {
    RulesAgent agent;
    // A path under the fake agent's home folder is shown with "~".
    const std::string home = agent.home().str();

    auto result = runAgainst(agent, {"prefs", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp\n");
    result = runAgainst(agent, {"prefs"});
    // With no rules, the default output is an empty JSON array.
    EXPECT_TRUE(readJson(result.out).array().empty());

    // The path goes out as typed: no "~" expanded, nothing resolved.
    result = runAgainst(agent, {"prefs", "add", "never", "~/Library/Caches/X", "--note",
                                "keeps my login", "--human"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Rule r0000001: never clean ~/Library/Caches/X\n");
    // The absolute path is sent as is and shown shortened to ~/Downloads/old.
    result = runAgainst(agent, {"prefs", "add", "always", home + "/Downloads/old", "--human"});
    EXPECT_EQ(result.out, "Rule r0000002: always clean ~/Downloads/old\n");
    result = runAgainst(agent, {"prefs", "add", "always", "relative/dir", "--json"});
    const auto stored = BMCoding::decoder().decode<UserPreference>(result.out);
    EXPECT_EQ(stored.path, "relative/dir");
    EXPECT_EQ(stored.action, PreferenceAction::always);

    result = runAgainst(agent, {"prefs", "list", "--human"});
    // Byte order of the stored paths: the absolute home path starts with '/', then "relative/dir",
    // then "~/...", because '~' sorts after 'r'.
    EXPECT_EQ(result.out,
              "r0000002  always  ~/Downloads/old\n"
              "r0000003  always  relative/dir\n"
              "r0000001  never   ~/Library/Caches/X  \u2014 keeps my login\n");

    result = runAgainst(agent, {"prefs", "remove", "r0000001", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Removed. 2 rule(s) left.\n");
    result = runAgainst(agent, {"prefs", "remove", "r0000002", "--json"});
    EXPECT_EQ(BMCoding::decoder().decode<std::vector<UserPreference>>(result.out).size(), 1u);
    result = runAgainst(agent, {"prefs", "remove", "r0000003", "--human"});
    EXPECT_EQ(result.out, "Removed. 0 rule(s) left.\n");

    // Removing r0000003 a second time finds nothing, giving exit 1 with the agent's message.
    result = runAgainst(agent, {"prefs", "remove", "r0000003", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: No rule r0000003\n");

    // fail overrides the removePreference handler; notPermitted maps to exit 4.
    agent.fail("removePreference",
               BMError(BMErrorCode::notPermitted, "Only Tidora.app can change rules."));
    result = runAgainst(agent, {"prefs", "remove", "x", "--json"});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "not_permitted");

    // The action with the wrong case, the missing path and the missing id each exit 64 without
    // sending a request, so the request count does not change.
    const auto before = agent.requests().size();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prefs", "add", "Never", "/x"},
          std::vector<std::string>{"prefs", "add", "never"},
          std::vector<std::string>{"prefs", "remove"}}) {
        EXPECT_EQ(runAgainst(agent, args).status, 64);
    }
    EXPECT_EQ(agent.requests().size(), before);
}

}  // namespace
}  // namespace tidora

// prefs, learning, cloud and agent run as processes: rule and learning round trips against a fake
// agent that keeps state, the cloud commands against an agent without a cloud service, and the
// agent commands from a copy of the tool outside the application bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Fixtures.h"
#include "Support/TempDir.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::runAgainst;
using testing::TempDir;

// A fixed creation date keeps the records built here comparable after a round trip.
const Date created = Date::fromSecondsSince1970(1'750'000'000);

// Keeps the user's rules as the agent would: one per path, ordered by path, ids handed out in turn.
struct RulesAgent : FakeAgent {
    // The mutex guards rules and nextID across handler calls.
    struct State {
        std::mutex mutex;
        std::vector<UserPreference> rules;
        int nextID = 1;
    };
    // Each handler captures its own copy of this pointer, so the state lives as long as any
    // handler.
    std::shared_ptr<State> state = std::make_shared<State>();

    RulesAgent() {
        on("listPreferences", [state = state](const BMMethod&) {
            std::lock_guard lock(state->mutex);
            return BMOutcome::success(BMResult::Preferences{state->rules});
        });
        // A rule for the same path is replaced, and it gets a fresh id every time. The list is
        // re-sorted by path, and only the new rule is returned.
        on("setPreference", [state = state](const BMMethod& method) {
            const auto* set = method.get<BMMethod::SetPreference>();
            std::lock_guard lock(state->mutex);
            std::erase_if(state->rules, [&](const UserPreference& rule) { return rule.path == set->path; });
            // The id is "r000000" followed by the counter: 1 gives r0000001, while 10 would give
            // the longer r00000010.
            const UserPreference rule{"r000000" + std::to_string(state->nextID++), set->path, set->action, created,
                                      set->note};
            state->rules.push_back(rule);
            std::sort(state->rules.begin(), state->rules.end(),
                      [](const auto& a, const auto& b) { return a.path < b.path; });
            return BMOutcome::success(BMResult::Preference{rule});
        });
        on("removePreference", [state = state](const BMMethod& method) {
            const std::string& id = method.get<BMMethod::RemovePreference>()->id;
            std::lock_guard lock(state->mutex);
            // erase_if returns the number removed, so zero means no rule had that id; otherwise
            // the remaining rules are returned.
            if (std::erase_if(state->rules, [&](const UserPreference& rule) { return rule.id == id; }) == 0) {
                return BMOutcome::failure(BMError(BMErrorCode::preferenceNotFound, "No rule " + id));
            }
            return BMOutcome::success(BMResult::Preferences{state->rules});
        });
    }
};

TEST(PrefsCommandThreads, AddListRemoveRoundTrip) {
    RulesAgent agent;
    const std::string home = agent.home().str();

    auto result = runAgainst(agent, {"prefs", "--human"});
    EXPECT_EQ(result.status, 0);
    // An empty rule list prints a hint with an example command.
    EXPECT_EQ(result.out, "No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp\n");
    result = runAgainst(agent, {"prefs"});
    EXPECT_TRUE(readJson(result.out).array().empty());

    // The path goes out as typed: no "~" expanded, nothing resolved.
    result = runAgainst(agent, {"prefs", "add", "never", "~/Library/Caches/X", "--note", "keeps my login", "--human"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Rule r0000001: never clean ~/Library/Caches/X\n");
    result = runAgainst(agent, {"prefs", "add", "always", home + "/Downloads/old", "--human"});
    // The stored absolute home path is shown shortened to ~ when printed.
    EXPECT_EQ(result.out, "Rule r0000002: always clean ~/Downloads/old\n");
    result = runAgainst(agent, {"prefs", "add", "always", "relative/dir", "--json"});
    const auto stored = BMCoding::decoder().decode<UserPreference>(result.out);
    EXPECT_EQ(stored.path, "relative/dir");
    EXPECT_EQ(stored.action, PreferenceAction::always);

    // The agent orders by byte value: the home path starts with '/' (0x2F), before 'r' (0x72),
    // before '~' (0x7E).
    result = runAgainst(agent, {"prefs", "list", "--human"});
    EXPECT_EQ(result.out,
              "r0000002  always  ~/Downloads/old\n"
              "r0000003  always  relative/dir\n"
              "r0000001  never   ~/Library/Caches/X  \u2014 keeps my login\n");

    result = runAgainst(agent, {"prefs", "remove", "r0000001", "--human"});
    EXPECT_EQ(result.status, 0);
    // The count left comes from the list the agent returns.
    EXPECT_EQ(result.out, "Removed. 2 rule(s) left.\n");
    result = runAgainst(agent, {"prefs", "remove", "r0000002", "--json"});
    EXPECT_EQ(BMCoding::decoder().decode<std::vector<UserPreference>>(result.out).size(), 1u);
    result = runAgainst(agent, {"prefs", "remove", "r0000003", "--human"});
    EXPECT_EQ(result.out, "Removed. 0 rule(s) left.\n");

    // Removing the same id a second time reaches the agent's not-found error and exits 1.
    result = runAgainst(agent, {"prefs", "remove", "r0000003", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: No rule r0000003\n");

    agent.fail("removePreference", BMError(BMErrorCode::notPermitted, "Only Tidora.app can change rules."));
    result = runAgainst(agent, {"prefs", "remove", "x", "--json"});
    // notPermitted maps to exit status 4, unlike the 1 of other agent errors.
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "not_permitted");

    // Each malformed command, such as a capitalised action or a missing path or id, fails as a
    // usage error before any request; the request count proves it.
    const auto before = agent.requests().size();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prefs", "add", "Never", "/x"}, std::vector<std::string>{"prefs", "add", "never"},
          std::vector<std::string>{"prefs", "remove"}}) {
        EXPECT_EQ(runAgainst(agent, args).status, 64);
    }
    EXPECT_EQ(agent.requests().size(), before);
}

// Only the key, the clean count and the confidence vary; the other fields are fixed.
LearnedPattern pattern(std::string key, std::int64_t cleaned, double confidence) {
    return LearnedPattern{std::move(key), "user.caches", "/x", cleaned, 1, 0, confidence, created};
}

TEST(LearningCommandThreads, ForgetRoundTrip) {
    FakeAgent agent;
    auto patterns = std::make_shared<std::vector<LearnedPattern>>(
        std::vector<LearnedPattern>{pattern("library/caches/a", 4, 0.8), pattern("library/logs/b", 2, 0.125)});
    auto mutex = std::make_shared<std::mutex>();
    // Both handlers share the list and its mutex through shared_ptr captures, so a forget is seen
    // by the next listing.
    agent.on("learnedPatterns", [patterns, mutex](const BMMethod&) {
        std::lock_guard lock(*mutex);
        return BMOutcome::success(BMResult::Learning{*patterns});
    });
    agent.on("forgetPattern", [patterns, mutex](const BMMethod& method) {
        std::lock_guard lock(*mutex);
        const std::string& key = method.get<BMMethod::ForgetPattern>()->key;
        std::erase_if(*patterns, [&](const LearnedPattern& p) { return p.key == key; });
        return BMOutcome::success(BMResult::Learning{*patterns});
    });

    auto result = runAgainst(agent, {"learning", "--human"});
    EXPECT_EQ(result.status, 0);
    // WANTS is the confidence as a whole percent: 0.8 is 80% and 0.125 is 13%, so 12.5 rounds up.
    EXPECT_EQ(result.out,
              "  CLEAN KEEP  UNDO  WANTS  PATTERN\n"
              "  4     1     0     80%    library/caches/a\n"
              "  2     1     0     13%    library/logs/b\n");
    // The default limit sent is 50.
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::LearnedPatterns>()->limit, 50);

    result = runAgainst(agent, {"learning", "--forget", "library/caches/a", "--limit", "3", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Forgot library/caches/a.\n\n"
              "  CLEAN KEEP  UNDO  WANTS  PATTERN\n"
              "  2     1     0     13%    library/logs/b\n");
    // Across both runs only these two requests were made, so --forget prints the list the agent
    // returns without listing again, and --limit adds no request.
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"learnedPatterns", "forgetPattern"}));

    result = runAgainst(agent, {"learning", "--forget", "library/logs/b", "--json"});
    EXPECT_TRUE(readJson(result.out).array().empty());
    result = runAgainst(agent, {"learning", "--human", "--limit", "-1"});
    // A negative limit is passed through unchanged, and an empty list prints this sentence.
    EXPECT_EQ(result.out, "Nothing learned yet \u2014 Tidora learns from what you clean, keep and restore.\n");
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::LearnedPatterns>()->limit, -1);

    agent.fail("forgetPattern", BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    // An empty key is still sent. Because the agent fails, nothing at all reaches stdout.
    result = runAgainst(agent, {"learning", "--forget", "", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "") << "nothing before the agent's answer";
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::ForgetPattern>()->key, "");
}

TEST(CloudCommandThreads, AnAgentWithoutCloudServiceFailsEveryCommand) {
    FakeAgent agent;
    const BMError unavailable(BMErrorCode::cloudUnavailable, "tdDrive is not available in this agent");
    // Every cloud subcommand fails the same way, so each case checks only which method was sent
    // and how the error is shown.
    for (const char* method : {"cloudStatus", "cloudList", "cloudTrash", "cloudRestore", "cloudUndelete"}) {
        agent.fail(method, unavailable);
    }
    const struct {
        std::vector<std::string> args;
        const char* method;
    } cases[] = {
        {{"cloud"}, "cloudStatus"},          {{"cloud", "status"}, "cloudStatus"},
        {{"cloud", "ls"}, "cloudList"},      {{"cloud", "ls", "f1"}, "cloudList"},
        {{"cloud", "trash"}, "cloudTrash"},  {{"cloud", "restore", "i1", "i2"}, "cloudRestore"},
        {{"cloud", "undelete", "i1"}, "cloudUndelete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto args = c.args;
        args.push_back("--human");
        auto result = runAgainst(agent, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: tdDrive is not available in this agent\n");
        EXPECT_EQ(agent.methods().back(), c.method);

        // In JSON mode the error goes to stdout and stderr stays empty.
        args.back() = "--json";
        result = runAgainst(agent, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "cloud_unavailable");
    }
    // restore and undelete need at least one item id.
    EXPECT_EQ(runAgainst(agent, {"cloud", "restore"}).status, 64);
    EXPECT_EQ(runAgainst(agent, {"cloud", "undelete"}).status, 64);
}

TEST(CloudCommandThreads, RequestsAndListings) {
    FakeAgent agent;
    const std::string home = agent.home().str();
    CloudItem folder;
    folder.id = "r7";
    folder.name = "Desktop";
    folder.kind = CloudItem::Kind::folder;
    agent.reply("cloudList", BMResult::CloudItems{{folder}});
    agent.reply("cloudTrash", BMResult::CloudItems{{}});
    agent.reply("cloudUndelete", BMResult::CloudItems{{}});
    agent.reply("cloudRestore", BMResult::CloudRestored{{{"i1", "a.txt", home + "/Downloads/a.txt", {}},
                                                         {"i2", "b.txt", {}, "The cloud copy is gone"}}});
    CloudStatus signedOut;
    signedOut.serviceURL = "https://drive.example";
    agent.reply("cloudStatus", BMResult::CloudStatus{signedOut});

    auto result = runAgainst(agent, {"cloud", "--human"});
    EXPECT_EQ(result.status, 0);
    // A status carrying only a service URL counts as signed out.
    EXPECT_EQ(result.out, "Not signed in. Sign in from Tidora.app \u203a Cloud.\n");
    result = runAgainst(agent, {"cloud", "--json"});
    EXPECT_EQ(BMCoding::decoder().decode<CloudStatus>(result.out), signedOut);

    result = runAgainst(agent, {"cloud", "ls", "--human"});
    // Folders print their name with a trailing "/".
    EXPECT_EQ(result.out, "  r7" + std::string(24, ' ') + "     folder  Desktop/\n");
    // Without a parent id, the request leaves parentID empty.
    EXPECT_FALSE(agent.requests().back().method.get<BMMethod::CloudList>()->parentID);
    runAgainst(agent, {"cloud", "ls", "r7"});
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::CloudList>()->parentID, "r7");

    result = runAgainst(agent, {"cloud", "trash", "--human"});
    EXPECT_EQ(result.out, "Recently deleted is empty.\n");
    result = runAgainst(agent, {"cloud", "undelete", "i1", "--human"});
    EXPECT_EQ(result.status, 0);
    // A successful undelete prints nothing in text mode.
    EXPECT_EQ(result.out, "");

    // Results are all printed; one that failed makes the run fail.
    result = runAgainst(agent, {"cloud", "restore", "i1", "i2", "--to", "~/Desktop", "--human"});
    EXPECT_EQ(result.status, 1);
    // Restored items show their destination with the home shortened to ~, and failed ones show
    // their name and reason.
    EXPECT_EQ(result.out, "  restored  ~/Downloads/a.txt\n  failed    b.txt: The cloud copy is gone\n");
    EXPECT_EQ(result.err, "");
    const auto requests = agent.requests();
    const auto* restore = requests.back().method.get<BMMethod::CloudRestore>();
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->itemIDs, (std::vector<std::string>{"i1", "i2"}));
    // Unlike rule paths, --to is expanded locally: ~ becomes the absolute home before it is sent.
    EXPECT_EQ(restore->destination, home + "/Desktop");
    result = runAgainst(agent, {"cloud", "restore", "i1"});
    EXPECT_EQ(result.status, 1);
    // JSON mode also prints every result and still exits 1.
    EXPECT_EQ(readJson(result.out).array().size(), 2u);
    // Without --to, no destination is sent.
    EXPECT_FALSE(agent.requests().back().method.get<BMMethod::CloudRestore>()->destination);
}

// Each agent subcommand refuses from a copy outside the app bundle, in both output modes, before
// sending anything to the agent.
TEST(AgentCommandThreads, OutsideTheBundleEveryCommandRefuses) {
    FakeAgent agent;
    // A copy of the tool in a plain folder of the build, as a development build would lie.
    const std::filesystem::path config = std::filesystem::path(TIDORA_TOOL).parent_path().parent_path().parent_path().parent_path();
    std::string folder = (config / "outside-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so folder then holds the real directory that the
    // expected message names.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path copy = std::filesystem::path(folder) / "tidora";
    std::error_code linkError;
    // A hard link is tried first, with a full copy when linking fails.
    std::filesystem::create_hard_link(TIDORA_TOOL, copy, linkError);
    if (linkError) std::filesystem::copy_file(TIDORA_TOOL, copy);

    for (const char* command : {"status", "enable", "disable"}) {
        for (const char* output : {"--json", "--human"}) {
            SCOPED_TRACE(std::string(command) + " " + output);
            auto environment = agent.env();
            const auto result = testing::runTool({{"agent", command, output}, environment, {}, std::nullopt, copy.string()});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            // The message names the directory holding the copy, then points to the bundled tool.
            EXPECT_EQ(result.err, "error: this tidora is not inside Tidora.app (" + folder +
                                      ").\nUse the tidora shipped in Tidora.app/Contents/MacOS/tidora.\n");
        }
    }
    // No run reached the agent.
    EXPECT_TRUE(agent.methods().empty());
    std::filesystem::remove_all(folder);

    // A bare "agent" prints help and exits 0.
    const auto help = runAgainst(agent, {"agent"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Enable, disable or inspect the Tidora background agent."), std::string::npos);
}

}  // namespace
}  // namespace tidora

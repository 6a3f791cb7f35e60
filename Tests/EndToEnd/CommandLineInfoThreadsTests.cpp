// The real tidora against the real agent: version, ping and doctor (with the agent running and
// stopped), empty stores, disk usage, and the user's rules and learned patterns, which the tool adds
// and reads while only the application may remove or forget them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/ByteCount.h"
#include "BMCoding/Unicode.h"
#include "BMProtocol/Envelope.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/UsageNode.h"
#include "ToolAgainstAgent.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::AgentRun;
using testing::BundleCopy;
using testing::callAsApplication;
using testing::decode;
using testing::keys;
using testing::layFixtureHome;
using testing::lines;
using testing::scanPlan;
using testing::tool;

// Pads by grapheme count rather than bytes, so a multi-byte character such as the bar's block
// counts as one column. Text already as wide as the width gets no padding. Example: "12 MB" (5
// graphemes) padded to 10 gets 5 leading spaces.
std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t length = Unicode::graphemeCount(text);
    return std::string(length < width ? width - length : 0, ' ') + text;
}
// Right-hand twin of padLeft, also counting graphemes. Example: a bar of 12 blocks is 36 bytes in
// UTF-8 but 12 graphemes, so padRight(bar, 30) appends 18 spaces and the name column stays
// aligned.
std::string padRight(const std::string& text, std::size_t width) {
    const std::size_t length = Unicode::graphemeCount(text);
    return text + std::string(length < width ? width - length : 0, ' ');
}

// One agent run serves the whole test. The pid from start() must appear in ping's and doctor's
// output, and after terminate the same commands must report the agent as unreachable.
TEST(CommandLineInfoThreads, VersionPingAndDoctorWhileTheAgentRunsAndAfterItStops) {
    AgentRun agent;
    layFixtureHome(agent);
    const pid_t pid = agent.start();

    const auto version = tool(agent, {"version", "--human"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tidora 0.1.0 (protocol 2)\n");

    const auto ping = tool(agent, {"ping", "--human"});
    EXPECT_EQ(ping.status, 0) << ping.err;
    // The second line of ping's output must be the directory three levels above the canonical
    // agent executable.
    EXPECT_EQ(ping.out,
              "agent 0.1.0 \u00b7 pid " + std::to_string(pid) + " \u00b7 ad-hoc signed\n" +
                  fs::canonical(TIDORA_AGENT).parent_path().parent_path().parent_path().string() +
                  "\n");
    // A service name nobody serves gives status 3, with the JSON error envelope on stdout and
    // nothing on stderr.
    const auto elsewhere = tool(agent, {"ping", "--service", "no.such.service", "--json"});
    EXPECT_EQ(elsewhere.status, 3);
    EXPECT_EQ(elsewhere.err, "");
    const Json envelope = readJson(elsewhere.out);
    // Compares the complete list of keys, so an added or dropped field fails the test, not only a
    // wrong value.
    EXPECT_EQ(keys(envelope), (std::vector<std::string>{"error", "ok"}));
    EXPECT_EQ(keys(*envelope.find("error")), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(envelope.find("error")->find("code")->string(), "agent_unavailable");
    // Only the prefix is fixed; the rest of the message is whatever the connection failure
    // reports.
    EXPECT_TRUE(envelope.find("error")->find("message")->string().starts_with(
        "Cannot reach the Tidora agent (no.such.service): "));
    EXPECT_FALSE(envelope.find("ok")->boolean());

    // The agent can list the fixture home: Full Disk Access is granted.
    const auto doctor = tool(agent, {"doctor", "--human"});
    // Status 0 even though the output carries a "!" warning line about ad-hoc signing.
    EXPECT_EQ(doctor.status, 0) << doctor.out;
    EXPECT_EQ(lines(doctor.out), (std::vector<std::string>{
                                     "Tidora doctor",
                                     "  \u2713 Agent       v0.1.0 \u00b7 pid " +
                                         std::to_string(pid) + " \u00b7 ad-hoc signed",
                                     "  \u2713 Full Disk   granted",
                                     "  ! Development build: the agent is ad-hoc signed, so client "
                                     "code-signing checks are disabled.",
                                     "",
                                     "All good.",
                                 }));
    const auto report = tool(agent, {"doctor", "--json"});
    EXPECT_EQ(report.status, 0);
    const Json payload = readJson(report.out);
    // The running-agent report has six top-level keys.
    EXPECT_EQ(keys(payload),
              (std::vector<std::string>{"agent", "cli", "issues", "ok", "permissions", "system"}));
    EXPECT_TRUE(payload.find("ok")->boolean());
    EXPECT_TRUE(payload.find("agent")->find("reachable")->boolean());
    EXPECT_EQ(payload.find("agent")->find("info")->find("pid")->integer(), pid);
    EXPECT_EQ(payload.find("permissions")->find("fullDiskAccess")->string(), "granted");
    EXPECT_EQ(payload.find("system")->find("homeDirectory")->string(), agent.home().string());
    EXPECT_EQ(payload.find("cli")->find("executablePath")->string(),
              fs::canonical(TIDORA_TOOL).string());
    EXPECT_EQ(payload.find("cli")->find("version")->string(), "0.1.0");

    // terminate yields the agent's exit status; anything other than a clean 0 stops the test here,
    // before the unreachable checks.
    ASSERT_EQ(agent.terminate(pid), std::optional<int>(0));
    const auto unreachable = tool(agent, {"doctor", "--human"});
    // Status 3 for an unreachable agent, the same code ping returns for an unknown service.
    EXPECT_EQ(unreachable.status, 3);
    EXPECT_EQ(lines(unreachable.out),
              (std::vector<std::string>{
                  "Tidora doctor",
                  "  \u2717 Agent       unreachable",
                  "  \u2717 The Tidora background agent is not running or not registered.",
                  "      fix: Open Tidora.app and enable the background agent (Setup \u203a "
                  "Background agent). If it "
                  "says 'requires approval', allow Tidora in System Settings \u203a General \u203a "
                  "Login Items.",
                  "      run: open -a Tidora",
                  "",
                  "Action needed.",
              }));
    const auto unreachableJson = tool(agent, {"doctor", "--json"});
    EXPECT_EQ(unreachableJson.status, 3);
    const Json missing = readJson(unreachableJson.out);
    // Without an agent the JSON report drops "permissions" and "system" and carries exactly one
    // issue.
    EXPECT_EQ(keys(missing), (std::vector<std::string>{"agent", "cli", "issues", "ok"}));
    EXPECT_FALSE(missing.find("agent")->find("reachable")->boolean());
    EXPECT_EQ(missing.find("agent")->find("error")->find("code")->string(), "agent_unavailable");
    ASSERT_EQ(missing.find("issues")->array().size(), 1u);
    EXPECT_EQ(missing.find("issues")->array()[0].find("code")->string(), "agent_unreachable");
    EXPECT_EQ(tool(agent, {"ping", "--json"}).status, 3);
}

// A fresh agent with no fixture home: each store must print its own empty message in human form
// and an empty array in JSON.
TEST(CommandLineInfoThreads, EmptyStoresSayTheyAreEmpty) {
    AgentRun agent;
    agent.start();
    const struct {
        std::vector<std::string> command;
        std::string text;
    } cases[] = {
        {{"history"}, "No clean operations yet.\n"},
        {{"quarantine"}, "Quarantine is empty.\n"},
        {{"prefs"}, "No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp\n"},
        {{"learning"},
         "Nothing learned yet \u2014 Tidora learns from what you clean, keep and restore.\n"},
    };
    for (const auto& c : cases) {
        // Names the failing command in the gtest output, since every case runs the same
        // assertions.
        SCOPED_TRACE(c.command[0]);
        auto args = c.command;
        args.push_back("--human");
        const auto text = tool(agent, args);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out, c.text);
        // Reuses the argument list, replacing the last flag so the same command runs again with
        // --json.
        args.back() = "--json";
        EXPECT_EQ(tool(agent, args).out, "[]\n");
    }
}

// The agent measures only the home folder and /Applications. Both refusals exit with status 1,
// after the "Measuring" line has already gone to stdout.
TEST(CommandLineInfoThreads, UsageMeasuresTheHomeFolderOnly) {
    AgentRun agent;
    layFixtureHome(agent);
    // Adds a file under .ssh so the listing includes a .ssh folder, which must later be marked as
    // protected.
    agent.dir().file("home/.ssh/id_ed25519", 400);
    agent.start();

    const struct {
        std::string path;
        std::string error;
    } refused[] = {
        {"/etc", "Disk usage is available for your home folder and /Applications"},
        {"~/nope", "~/nope does not exist"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const auto result = tool(agent, {"usage", c.path, "--human"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Measuring " + c.path + "\u2026\n");
        EXPECT_EQ(result.err, "error: " + c.error + "\n");
    }

    // The bar chart shows the figures the JSON document carries (the tree is cached between calls).
    const UsageNode node = decode<UsageNode>(tool(agent, {"usage", "--json"}).out);
    EXPECT_EQ(node.path, agent.home().string());
    ASSERT_TRUE(node.children);
    std::vector<std::string> names;
    for (const UsageNode& child : *node.children) names.push_back(child.name);
    EXPECT_EQ(names.front(), "Downloads");  // largest first
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{".local", ".ssh", "Documents", "Downloads", "Library"}));

    // Rebuilds the expected human output from the decoded tree. It starts with a header line
    // (path, formatted size, file count) and a blank line. Each shown child then gets a bar of
    // llround(30 × child / total) blocks; for example, a child holding 40% of the home gets
    // llround(12.0) = 12 blocks, padded to 30 columns. If fewer children are shown than exist, a
    // final "… N more" line follows.
    const auto chart = [&](std::size_t shown) {
        std::vector<std::string> expected{"Measuring ~\u2026",
                                          agent.home().string() + "  " +
                                              ByteCount::format(node.sizeBytes) + "  (" +
                                              std::to_string(node.fileCount) + " files)",
                                          ""};
        for (std::size_t i = 0; i < shown; ++i) {
            const UsageNode& child = (*node.children)[i];
            std::string bar;
            const auto k = std::llround(30.0 * static_cast<double>(child.sizeBytes) /
                                        static_cast<double>(node.sizeBytes));
            for (long long j = 0; j < k; ++j) bar += "\u2588";
            expected.push_back("  " + padLeft(ByteCount::format(child.sizeBytes), 10) + "  " +
                               padRight(bar, 30) + "  " + child.name +
                               (child.isDirectory ? "/" : "") +
                               (child.isProtected ? "  (protected)" : ""));
        }
        if (shown < node.children->size()) {
            expected.push_back("  \u2026 " + std::to_string(node.children->size() - shown) +
                               " more");
        }
        return expected;
    };
    const auto all = tool(agent, {"usage", "~", "--human"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(lines(all.out), chart(node.children->size()));
    // Checks the protected marker directly, so the test fails even if chart() and the tool share
    // the same mistake.
    EXPECT_NE(all.out.find("  .ssh/  (protected)\n"), std::string::npos) << all.out;
    // "--top 0" is expected to still show one child, followed by a "… N-1 more" line.
    EXPECT_EQ(lines(tool(agent, {"usage", "~", "--top", "0", "--human"}).out), chart(1));
}

// Uses a bundle copy so the test can later call the agent as the application itself.
TEST(CommandLineRulesThreads, ANeverRuleHidesAPathUntilTheApplicationRemovesIt) {
    BundleCopy bundle;
    AgentRun agent(bundle.agent());
    const auto home = layFixtureHome(agent);
    agent.start();

    // Sent as typed; the agent expands "~".
    const auto added = tool(agent, {"prefs", "add", "never", "~/Library/Caches/org.sample.tool",
                                    "--note", "keep it", "--human"});
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_TRUE(added.out.starts_with("Rule ")) << added.out;
    // The id is the text between "Rule " (5 characters) and the first colon. Example: in "Rule 7:
    // never…" the colon is at index 6, so substr(5, 1) gives "7".
    const std::string id = added.out.substr(5, added.out.find(':') - 5);
    EXPECT_EQ(added.out, "Rule " + id + ": never clean ~/Library/Caches/org.sample.tool\n");
    EXPECT_EQ(tool(agent, {"prefs", "list", "--human"}).out,
              id + "  never   ~/Library/Caches/org.sample.tool  \u2014 keep it\n");
    const auto rules = decode<std::vector<UserPreference>>(tool(agent, {"prefs", "--json"}).out);
    ASSERT_EQ(rules.size(), 1u);
    // The stored path is the expanded home path, while the human forms keep "~".
    EXPECT_EQ(rules[0].path, home.toolCache.string());
    // A never rule keeps the path out of the app_caches scan plan.
    EXPECT_FALSE(
        scanPlan(agent, {"--category", "app_caches"}).items.contains(home.toolCache.string()));

    // The tool can neither lift nor remove it.
    const auto lifted = tool(agent, {"prefs", "add", "always", home.toolCache.string(), "--human"});
    // Status 4 marks actions reserved for the application; the error text goes to stderr.
    EXPECT_EQ(lifted.status, 4);
    EXPECT_EQ(lifted.err, "error: Only Tidora.app can lift a \"never clean\" rule.\n");
    const auto removed = tool(agent, {"prefs", "remove", id, "--human"});
    EXPECT_EQ(removed.status, 4);
    EXPECT_EQ(removed.out, "");
    EXPECT_EQ(removed.err, "error: Only Tidora.app can remove rules.\n");
    // The whole rule list, note included, must be unchanged after both refusals.
    EXPECT_EQ(decode<std::vector<UserPreference>>(tool(agent, {"prefs", "--json"}).out), rules);

    // The application can; then the path is found again.
    const BMResponse reply = callAsApplication(agent, bundle, BMMethod::RemovePreference{id});
    // A null error means the agent accepted the application's request. The streamed message is
    // evaluated only when the assertion fails.
    ASSERT_EQ(reply.outcome.error(), nullptr) << reply.outcome.error()->message;
    EXPECT_EQ(tool(agent, {"prefs", "--human"}).out,
              "No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp\n");
    // With the rule gone, the same scan finds the cache again.
    EXPECT_TRUE(
        scanPlan(agent, {"--category", "app_caches"}).items.contains(home.toolCache.string()));
}

TEST(CommandLineRulesThreads, LearnedPatternsAreShownAndForgottenOnlyByTheApplication) {
    BundleCopy bundle;
    AgentRun agent(bundle.agent());
    const auto home = layFixtureHome(agent);
    agent.start();
    // Uses the default scan. Its selected items are cleaned into quarantine, and the three
    // completed items are what the agent learns from.
    const auto plan = scanPlan(agent);
    const auto cleaned = tool(agent, {"clean", "--plan", plan.id, "--selected", "--mode",
                                      "quarantine", "--yes", "--json"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    EXPECT_EQ(decode<OperationSummary>(cleaned.out).doneCount, 3);
    // The fixture cache directory is gone from the home, which confirms it was moved.
    EXPECT_FALSE(fs::exists(home.cache));

    // One pattern per cleaned item, each cleaned once.
    const auto patterns =
        decode<std::vector<LearnedPattern>>(tool(agent, {"learning", "--json"}).out);
    ASSERT_EQ(patterns.size(), 3u);
    const auto shown = lines(tool(agent, {"learning", "--human"}).out);
    // A header plus one row per pattern, expected in the same order as the JSON list.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "  CLEAN KEEP  UNDO  WANTS  PATTERN");
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        SCOPED_TRACE(patterns[i].key);
        EXPECT_EQ(patterns[i].cleanedCount, 1);
        // Confidence is shown as a rounded percentage. Example: 0.625 gives llround(62.5) = 63, so
        // "63%", padded to 7 columns before the key.
        const std::string wants = std::to_string(std::llround(patterns[i].confidence * 100)) + "%";
        EXPECT_EQ(shown[i + 1], "  1     0     0     " + padRight(wants, 7) + patterns[i].key);
    }

    const std::string key = patterns[0].key;
    const auto refused = tool(agent, {"learning", "--forget", key, "--human"});
    // Forgetting a pattern is refused with the same status 4 as rule removal.
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.out, "");  // no "Forgot" line before the agent agrees
    EXPECT_EQ(refused.err, "error: Only Tidora.app can forget learned patterns.\n");
    EXPECT_EQ(decode<std::vector<LearnedPattern>>(tool(agent, {"learning", "--json"}).out).size(),
              3u);

    // The application's request succeeds where the tool's was refused, and it removes exactly one
    // pattern.
    const BMResponse reply = callAsApplication(agent, bundle, BMMethod::ForgetPattern{key});
    ASSERT_EQ(reply.outcome.error(), nullptr) << reply.outcome.error()->message;
    const auto left = decode<std::vector<LearnedPattern>>(tool(agent, {"learning", "--json"}).out);
    ASSERT_EQ(left.size(), 2u);
    // Checks that the forgotten key is absent, not just that the count dropped by one.
    for (const LearnedPattern& pattern : left) EXPECT_NE(pattern.key, key);
}

}  // namespace
}  // namespace tidora

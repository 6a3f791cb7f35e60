/*
 * Tests for the assistant connector, which runs a command-line tool through a ToolRunner on a
 * Background and publishes the set of connected assistants, a message and a failed flag. A refresh
 * runs the status command and accepts only a JSON array of entries with a client name and a
 * boolean `configured`. A connect runs an install command, shows the tool's trimmed output and
 * then refreshes. The last tests run real processes, to check that both output streams are merged,
 * how bytes that are not UTF-8 are handled, and how a tool that cannot be found fails.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "Support/TempDir.h"
#include "TidoraAppCore/AssistantConnector.h"

namespace tidora::testing {
namespace {

using app::AssistantClient;
using app::ToolRun;

// Status output as the tool prints it: a pretty array with the location beside each row.
const char* const claudeCodeOnly = R"([
  {
    "client" : "claude-code",
    "configured" : true,
    "location" : "~/.claude.json"
  },
  {
    "client" : "claude-desktop",
    "configured" : false,
    "location" : "~/Library/Application Support/Claude/claude_desktop_config.json"
  },
  {
    "client" : "gemini",
    "configured" : true,
    "location" : "~/.gemini"
  },
  {
    "client" : "codex",
    "configured" : false,
    "location" : "~/.codex/config.toml"
  }
]
)";

// A tool that answers each run with the next answer given, and remembers the arguments.
struct FakeTool {
    // Answers waiting to be handed out, oldest first.
    std::deque<ToolRun> answers;
    // Argument lists of every run, in the order they were made.
    std::vector<std::vector<std::string>> runs;
};

class AssistantConnectorTest : public ModelFixture {
protected:
    app::ToolRunner runner() {
        // The lambda holds the shared_ptr by value, so the fake tool outlives a connector that is
        // destroyed while a run is held.
        return [tool = m_tool](const std::vector<std::string>& arguments) {
            tool->runs.push_back(arguments);
            // With no answer queued, a run reports exit status 1 and the text "no answer".
            ToolRun answer =
                tool->answers.empty() ? ToolRun{1, "no answer"} : tool->answers.front();
            if (!tool->answers.empty()) tool->answers.pop_front();
            return answer;
        };
    }
    FakeTool& tool() { return *m_tool; }

    const std::vector<std::string> status{"mcp", "status", "--json"};
    std::shared_ptr<FakeTool> m_tool = std::make_shared<FakeTool>();
    std::shared_ptr<InlineBackground> inlineBackground = std::make_shared<InlineBackground>();
    // Declared after m_tool and inlineBackground, so runner() and the background both exist when
    // the connector is built.
    std::unique_ptr<app::AssistantConnector> connector =
        std::make_unique<app::AssistantConnector>(executor, inlineBackground, runner());
};

TEST_F(AssistantConnectorTest, StatusCountsConfiguredKnownAssistantsOnly) {
    EXPECT_TRUE(connector->connected()->empty());
    EXPECT_EQ(*connector->message(), std::nullopt);
    EXPECT_FALSE(*connector->failed());
    tool().answers.push_back({0, claudeCodeOnly});
    connector->refresh();
    settle();
    EXPECT_EQ(tool().runs, std::vector<std::vector<std::string>>{status});
    // Only the first entry ends up connected. The third is also configured but is not counted, and
    // the entries with configured false are skipped.
    EXPECT_EQ(*connector->connected(), std::set<AssistantClient>{AssistantClient::claudeCode});
    // Only a connect shows a message.
    EXPECT_EQ(*connector->message(), std::nullopt);
}

TEST_F(AssistantConnectorTest, OutputThatIsNoStatusLeavesConnectedAsItWas) {
    tool().answers.push_back({0, claudeCodeOnly});
    connector->refresh();
    settle();
    // A non-zero exit, empty output, a single object instead of an array, a missing or non-boolean
    // `configured`, a missing client and a failed run each leave the connected set unchanged.
    const ToolRun outputs[] = {
        {1, "error: the agent is not running\n"},
        {0, ""},
        {0, R"({"client": "codex", "configured": true})"},
        {0, R"([{"client": "codex"}])"},
        {0, R"([{"client": "codex", "configured": 1}])"},
        {0, R"([{"configured": true}])"},
        {1, "Could not run /opt/Tidora.app/Contents/MacOS/tidora: No such file or directory"},
    };
    for (const ToolRun& output : outputs) {
        SCOPED_TRACE(output.text);
        tool().answers.push_back(output);
        connector->refresh();
        settle();
        EXPECT_EQ(*connector->connected(), std::set<AssistantClient>{AssistantClient::claudeCode});
    }
    // An empty list is a status: nothing is configured.
    tool().answers.push_back({0, "[]"});
    connector->refresh();
    settle();
    EXPECT_TRUE(connector->connected()->empty());
}

TEST_F(AssistantConnectorTest, AConnectShowsTheToolsLineAndThenTheNewStatus) {
    tool().answers.push_back({0, "\nRegistered tidora with Codex.\n"});
    tool().answers.push_back({0, R"([{"client": "codex", "configured": true, "location": "x"}])"});
    start(connector->connect(AssistantClient::codex));
    EXPECT_EQ(tool().runs, (std::vector<std::vector<std::string>>{
                               {"mcp", "install", "--client", "codex", "--human"}, status}));
    EXPECT_FALSE(*connector->failed());
    // Blank lines around the tool's output are trimmed from the message.
    EXPECT_EQ(*connector->message(), "Registered tidora with Codex.");
    EXPECT_EQ(*connector->connected(), std::set<AssistantClient>{AssistantClient::codex});

    tool().answers.push_back({1, "error: Claude Desktop's configuration is not valid JSON\n"});
    tool().answers.push_back({0, "[]"});
    start(connector->connect(AssistantClient::claudeDesktop));
    // Runs 0 and 1 belong to the first connect, so index 2 is this install.
    EXPECT_EQ(tool().runs[2], (std::vector<std::string>{"mcp", "install", "--client",
                                                        "claude-desktop", "--human"}));
    // A non-zero exit marks the connect as failed and shows the tool's text as the message.
    EXPECT_TRUE(*connector->failed());
    EXPECT_EQ(*connector->message(), "error: Claude Desktop's configuration is not valid JSON");

    // Output of nothing but blanks leaves an empty message, not none.
    tool().answers.push_back({0, " \n\t"});
    start(connector->connect(AssistantClient::claudeCode));
    EXPECT_FALSE(*connector->failed());
    EXPECT_EQ(*connector->message(), "");
}

// Work that waits until the test lets it run, as a slow tool would.
struct HeldBackground final : app::Background {
    void start(std::function<void()> work) override { held.push_back(std::move(work)); }
    void runHeld() {
        // Takes the held list before running it, so work queued while it runs waits for the next
        // call rather than running now.
        auto work = std::move(held);
        held.clear();
        for (auto& item : work) item();
    }
    std::vector<std::function<void()>> held;
};

TEST_F(AssistantConnectorTest, ARunOutlivesTheConnectorThatStartedIt) {
    const auto held = std::make_shared<HeldBackground>();
    connector = std::make_unique<app::AssistantConnector>(executor, held, runner());
    tool().answers.push_back({0, "Registered."});
    executor.spawn(connector->connect(AssistantClient::codex));
    settle();
    // The screen goes while the install runs; the install and the refresh after it still end.
    connector.reset();
    // The first round runs the install. The refresh it queues is held until the second round.
    held->runHeld();
    settle();
    held->runHeld();
    settle();
    EXPECT_EQ(tool().runs.size(), 2u);
    // Two runs and no live tasks show that both the install and the refresh finished without the
    // connector.
    EXPECT_EQ(executor.liveTasks(), 0u);
}

TEST(AssistantTool, LiesBesideTheApplicationInItsBundle) {
    // The tool sits in the same directory as the executable, under a lowercase name.
    EXPECT_EQ(app::bundledToolPath("/opt/Tidora.app/Contents/MacOS/Tidora"),
              "/opt/Tidora.app/Contents/MacOS/tidora");
}

TEST(AssistantToolThreads, BothStreamsMakeOneTextWithTheExitStatus) {
    // Standard output and standard error end up in one text, and the exit status is reported as
    // given.
    EXPECT_EQ(app::runTool("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}),
              (ToolRun{3, "out\nerr\n"}));
    // Bytes that are not UTF-8 are replaced, never refused.
    EXPECT_EQ(app::runTool("/bin/sh", {"-c", R"(printf 'ok\377\n')"}), (ToolRun{0, "ok\uFFFD\n"}));
}

TEST(AssistantToolThreads, AMissingToolFailsAConnectWithItsPath) {
    TempDir bundle;
    const auto tool = app::bundledToolPath(bundle.path() / "Tidora.app/Contents/MacOS/Tidora");
    app::ManualExecutor executor;
    app::AssistantConnector connector(executor, std::make_shared<InlineBackground>(),
                                      app::toolRunner(tool));
    executor.spawn(connector.connect(AssistantClient::claudeCode));
    executor.runUntilIdle();
    EXPECT_TRUE(*connector.failed());
    // The message is "Could not run", the tool's path and the system error, and the connected set
    // stays empty.
    EXPECT_EQ(*connector.message(),
              "Could not run " + tool.string() + ": No such file or directory");
    EXPECT_TRUE(connector.connected()->empty());
}

}  // namespace
}  // namespace tidora::testing

// The real application, offscreen, against the fake agent on its socket: what it asks at start,
// how later launches hand it their addresses, and its registration as the tidora: handler.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "BMPlatform/LocalSocket.h"
#include "Support/FakeAgent.h"
#include "Support/ProcessWait.h"
#include "Support/Processes.h"
#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Support/ToolRunner.h"

namespace tidora::testing {
namespace {

// Runs the real application in its own process, with the fake agent's environment and Qt's
// offscreen platform, and keeps its output in a log in a private temporary directory. The agent is
// held by reference and must outlive this object. On destruction, a process not yet reaped is
// killed with SIGKILL and waited on for up to 30 seconds.
class LaunchedApplication {
public:
    LaunchedApplication(const FakeAgent& agent, const std::string& program = TIDORA_APP)
        : m_agent(agent) {
        m_pid = spawn(program, {}, environment(), m_output.path() / "log");
    }
    ~LaunchedApplication() {
        if (m_ended) return;
        ::kill(m_pid, SIGKILL);
        waitFor(m_pid, std::chrono::seconds(30));
    }
    std::map<std::string, std::string> environment() const {
        auto env = m_agent.env();
        env["QT_QPA_PLATFORM"] = "offscreen";
        return env;
    }
    // Polls with WNOHANG. Once the child is reaped, m_ended stays true, so the destructor never
    // signals a process ID that may since have been reused. It is mutable so that this const query
    // can record the result.
    bool running() const {
        int status = 0;
        m_ended = m_ended || ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        return !m_ended;
    }
    std::string log() const { return readFile(m_output.path() / "log"); }
    pid_t pid() const { return m_pid; }

private:
    const FakeAgent& m_agent;
    TempDir m_output;
    pid_t m_pid = 0;
    mutable bool m_ended = false;
};

// Counts every time the agent saw this method, repeats included.
std::size_t count(const FakeAgent& agent, const std::string& method) {
    const auto methods = agent.methods();
    return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
}

// Replies are set up before the application starts, so every step of the start-up pass gets an
// answer and the pass reaches its last call, getCleaningSettings.
void answerStartUp(FakeAgent& agent) {
    agent.reply("pendingApprovals", BMResult::Approvals{{}});
    agent.reply("getAutomationSettings",
                BMResult::AutomationSettings{AutomationSettings::default_});
    agent.reply("doctor", BMResult::Doctor{doctorReport(PermissionState::granted)});
    agent.reply("listQuarantine", BMResult::Quarantine{{}});
    agent.reply("purgeStatus", BMResult::PurgeStatus{PurgeStatus{}});
    agent.reply("getCleaningSettings", BMResult::CleaningSettings{CleaningSettings::default_});
}

// Waiting for getCleaningSettings, the last step, means every earlier call has already been
// logged. Each request must carry the app's client identity.
TEST(ApplicationThreads, TheStartUpPassAsksInItsOrder) {
    FakeAgent agent;
    answerStartUp(agent);
    const LaunchedApplication application(agent);
    ASSERT_TRUE(agent.waitUntil([&] { return count(agent, "getCleaningSettings") == 1; },
                                std::chrono::minutes(1)))
        << application.log();
    const auto methods = agent.methods();
    // Gives the index of a method's first occurrence, or methods.size() if it never occurred, so a
    // missing later step still fails its comparison.
    const auto first = [&](const std::string& method) {
        return std::find(methods.begin(), methods.end(), method) - methods.begin();
    };
    // Activations may refresh the approvals alongside; the pass's own steps keep their order.
    EXPECT_LT(first("pendingApprovals"), first("getAutomationSettings"));
    EXPECT_LT(first("getAutomationSettings"), first("doctor"));
    EXPECT_LT(first("doctor"), first("listQuarantine"));
    EXPECT_LT(first("listQuarantine"), first("purgeStatus"));
    EXPECT_LT(first("purgeStatus"), first("getCleaningSettings"));
    for (const BMRequest& request : agent.requests()) {
        EXPECT_EQ(request.client, (ClientInfo{ClientKind::app, "Tidora.app", "0.1.0"}));
    }
}

// A second launch given a tidora: address must exit with status 0 and make the running instance
// ask for its approvals exactly once more. Waiting for a second getAutomationSettings lets that
// handling finish before the next count starts.
TEST(ApplicationThreads, LaterLaunchesHandOverOnlyTidoraAddresses) {
    FakeAgent agent;
    answerStartUp(agent);
    const LaunchedApplication application(agent);
    ASSERT_TRUE(agent.waitUntil([&] { return count(agent, "getCleaningSettings") == 1; },
                                std::chrono::minutes(1)))
        << application.log();
    const auto launch = [&](const std::string& argument) {
        return runTool({.args = {argument},
                        .env = application.environment(),
                        .input = {},
                        .terminalColumns = {},
                        .program = TIDORA_APP});
    };
    // Writes raw bytes to the app's own local socket, found beside the agent's socket, bypassing
    // the launcher's checks. Shutting down the write side marks the end of the message, and
    // reading to end waits until the app closes the connection. Errors are ignored; only what
    // reaches the agent is checked.
    const auto relayRaw = [&](const std::string& bytes) {
        LocalConnection connection = connectLocal(agent.socket().parent_path() / "com.tidora.app");
        int error = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        connection.writeAll(bytes, deadline, error);
        connection.shutdownWrite();
        connection.readToEnd(0, deadline);
    };

    std::size_t before = count(agent, "pendingApprovals");
    const ToolResult relayed = launch("tidora://approvals/x");
    EXPECT_EQ(relayed.status, 0) << relayed.err;
    ASSERT_TRUE(agent.waitUntil([&] { return count(agent, "pendingApprovals") == before + 1; },
                                std::chrono::minutes(1)))
        << application.log();
    ASSERT_TRUE(agent.waitUntil([&] { return count(agent, "getAutomationSettings") >= 2; },
                                std::chrono::minutes(1)));

    // What is not a tidora: address never reaches the agent; the next good one shows the first
    // instance still there, and that only the good one was handled in between.
    before = count(agent, "pendingApprovals");
    EXPECT_EQ(launch("https://x").status, 0);
    // An address of a mebibyte and one with raw high bytes must both be dropped without stopping
    // the app.
    relayRaw("tidora://approvals/" + std::string(1 << 20, 'a') + "\n");
    relayRaw("tidora://approvals/\xff\xfe\n");
    EXPECT_EQ(launch("tidora://approvals/y").status, 0);
    ASSERT_TRUE(agent.waitUntil([&] { return count(agent, "pendingApprovals") >= before + 1; },
                                std::chrono::minutes(1)));
    // Exactly one more request means only the last good address was handled, and the app must
    // still be running afterwards.
    EXPECT_EQ(count(agent, "pendingApprovals"), before + 1);
    EXPECT_TRUE(application.running());
}

// The binary is placed at a path with spaces and a percent sign inside a bundle-like folder
// layout. It is hard-linked, or copied where linking fails.
TEST(ApplicationThreads, RegistersItselfForTidoraAddressesFromAPathWithSpacesAndPercent) {
    FakeAgent agent;
    answerStartUp(agent);
    TempDir place;
    const auto macOS = place.mkdir("My Apps 100%/Tidora.app/Contents/MacOS");
    std::error_code linked;
    std::filesystem::create_hard_link(TIDORA_APP, macOS / "Tidora", linked);
    if (linked) std::filesystem::copy_file(TIDORA_APP, macOS / "Tidora");
    // The folders are there before the application starts, so that their files can be watched.
    const auto applications = agent.home().path() / ".local/share/applications";
    const auto config = agent.home().path() / ".config";
    std::filesystem::create_directories(applications);
    std::filesystem::create_directories(config);
    const LaunchedApplication application(agent, (macOS / "Tidora").string());
    // Each file is taken once it holds its handler line: it may be seen while it is being written.
    const auto entry = applications / "com.tidora.app.desktop";
    ASSERT_TRUE(waitForFiles(
        applications,
        [&] {
            return readFile(entry).find("MimeType=x-scheme-handler/tidora;\n") != std::string::npos;
        },
        std::chrono::minutes(1), application.pid()))
        << application.log();
    const std::string text = readFile(entry);
    // The Exec line quotes the path because of the spaces, and doubles the % because a desktop
    // entry reads % as the start of a field code such as %u.
    EXPECT_NE(text.find("Exec=\"" + place.str() +
                        "/My Apps 100%%/Tidora.app/Contents/MacOS/Tidora\" %u\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/tidora;\n"), std::string::npos);
    const auto associations = config / "mimeapps.list";
    EXPECT_TRUE(waitForFiles(
        config,
        [&] {
            return readFile(associations).find("x-scheme-handler/tidora=com.tidora.app.desktop") !=
                   std::string::npos;
        },
        std::chrono::minutes(1), application.pid()))
        << readFile(associations);
}

}  // namespace
}  // namespace tidora::testing

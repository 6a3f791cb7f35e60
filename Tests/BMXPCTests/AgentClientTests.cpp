#include "BMXPC/AgentClient.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <utility>

#include "Harness.h"

namespace tidora {
namespace {

using testing::answering;
using testing::Harness;

// A result of every case, keyed by case name, with default values.
template <std::size_t... I>
std::map<std::string, BMResult> defaultResults(std::index_sequence<I...>) {
    std::map<std::string, BMResult> results;
    (results.emplace(std::string(std::variant_alternative_t<I, BMResult::Value>::caseName),
                     BMResult(std::variant_alternative_t<I, BMResult::Value>{})),
     ...);
    return results;
}
const std::map<std::string, BMResult>& resultsByCase() {
    static const auto results =
        defaultResults(std::make_index_sequence<std::variant_size_v<BMResult::Value>>());
    return results;
}

struct Operation {
    const char* method;
    std::function<void(const AgentClient&)> invoke;
    std::optional<double> timeout;
    const char* result;
};

CleanRequest cleanRequest(CleanMode mode,
                          std::optional<std::map<std::string, ItemAction>> overrides = {}) {
    CleanRequest request;
    request.planID = "P";
    request.itemIDs = {"a"};
    request.mode = mode;
    request.actionOverrides = std::move(overrides);
    return request;
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> table{
        {"ping", [](const AgentClient& c) { c.ping(); }, {}, "pong"},
        {"doctor", [](const AgentClient& c) { c.doctor(); }, {}, "doctor"},
        {"evaluatePath", [](const AgentClient& c) { c.evaluatePath("/x"); }, {}, "pathVerdict"},
        {"listRules", [](const AgentClient& c) { c.rules(); }, {}, "rules"},
        {"scan", [](const AgentClient& c) { c.scan({}); }, 900, "plan"},
        {"getPlan", [](const AgentClient& c) { c.plan("P"); }, {}, "plan"},
        {"clean", [](const AgentClient& c) { c.clean(cleanRequest(CleanMode::trash)); }, 1800,
         "operation"},
        {"history", [](const AgentClient& c) { c.history(5); }, {}, "history"},
        {"getOperation", [](const AgentClient& c) { c.operation("O"); }, {}, "operation"},
        {"undo", [](const AgentClient& c) { c.undo("O"); }, 600, "operation"},
        {"listApps", [](const AgentClient& c) { c.apps({}); }, 300, "apps"},
        {"uninstallPlan", [](const AgentClient& c) { c.uninstallPlan("Safari"); }, 300, "plan"},
        {"listPreferences", [](const AgentClient& c) { c.preferences(); }, {}, "preferences"},
        {"setPreference",
         [](const AgentClient& c) { c.setPreference("/x", PreferenceAction::never, {}); },
         {},
         "preference"},
        {"removePreference",
         [](const AgentClient& c) { c.removePreference("R"); },
         {},
         "preferences"},
        {"learnedPatterns", [](const AgentClient& c) { c.learnedPatterns(3); }, {}, "learning"},
        {"forgetPattern", [](const AgentClient& c) { c.forget("k"); }, {}, "learning"},
        {"getAutomationSettings",
         [](const AgentClient& c) { c.automationSettings(); },
         {},
         "automationSettings"},
        {"setAutomationSettings",
         [](const AgentClient& c) { c.setAutomationSettings({}); },
         {},
         "automationSettings"},
        {"requestApproval",
         [](const AgentClient& c) { c.requestApproval(cleanRequest(CleanMode::delete_), {}, {}); },
         {},
         "approval"},
        {"getApproval", [](const AgentClient& c) { c.approval("A", 30); }, 630, "approval"},
        {"pendingApprovals", [](const AgentClient& c) { c.pendingApprovals(); }, {}, "approvals"},
        {"resolveApproval", [](const AgentClient& c) { c.resolveApproval("A", true); }, 1800,
         "approval"},
        {"diskUsage", [](const AgentClient& c) { c.diskUsage("/x"); }, 1800, "usage"},
        {"startScan", [](const AgentClient& c) { c.startScan({}); }, {}, "scanProgress"},
        {"scanProgress", [](const AgentClient& c) { c.scanProgress("S"); }, {}, "scanProgress"},
        {"listQuarantine", [](const AgentClient& c) { c.quarantine(); }, {}, "quarantine"},
        {"restoreQuarantined", [](const AgentClient& c) { c.restoreQuarantined({}); }, 1800,
         "quarantine"},
        {"purgeQuarantined", [](const AgentClient& c) { c.purgeQuarantined({}); }, 1800,
         "quarantine"},
        {"purgeStatus", [](const AgentClient& c) { c.purgeStatus(); }, {}, "purgeStatus"},
        {"cleanProgress", [](const AgentClient& c) { c.cleanProgress("P"); }, {}, "cleanProgress"},
        {"getCleaningSettings",
         [](const AgentClient& c) { c.cleaningSettings(); },
         {},
         "cleaningSettings"},
        {"setCleaningSettings",
         [](const AgentClient& c) { c.setCleaningSettings({}); },
         {},
         "cleaningSettings"},
        {"scheduleStatus", [](const AgentClient& c) { c.scheduleStatus(); }, {}, "scheduleStatus"},
        {"runScheduledClean",
         [](const AgentClient& c) { c.runScheduledClean(); },
         {},
         "scheduleStatus"},
        {"cloudStatus", [](const AgentClient& c) { c.cloudStatus(); }, {}, "cloudStatus"},
        {"cloudStartSignIn",
         [](const AgentClient& c) { c.cloudStartSignIn("a@b.c"); },
         {},
         "cloudSignInStarted"},
        {"cloudVerifySignIn",
         [](const AgentClient& c) { c.cloudVerifySignIn("a@b.c", "123"); },
         {},
         "cloudStatus"},
        {"cloudSignOut", [](const AgentClient& c) { c.cloudSignOut(); }, {}, "cloudStatus"},
        {"cloudList", [](const AgentClient& c) { c.cloudList({}); }, 120, "cloudItems"},
        {"cloudTrash", [](const AgentClient& c) { c.cloudTrash(); }, 120, "cloudItems"},
        {"cloudRestore", [](const AgentClient& c) { c.cloudRestore({"i"}, {}); }, 21600,
         "cloudRestored"},
        {"cloudDelete", [](const AgentClient& c) { c.cloudDelete({"i"}); }, 120, "cloudItems"},
        {"cloudUndelete", [](const AgentClient& c) { c.cloudUndelete({"i"}); }, 120, "cloudItems"},
        {"cloudOffloadPlan", [](const AgentClient& c) { c.cloudOffloadPlan({"/x"}); }, 600, "plan"},
        {"cloudSession", [](const AgentClient& c) { c.cloudSession(); }, {}, "cloudSession"},
    };
    return table;
}

TEST(AgentClientThreads, EveryTypedOperationSendsItsMethodAndAcceptsOnlyItsResult) {
    std::mutex mutex;
    std::string lastMethod;
    std::atomic<bool> answerWrongly = false;
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity&) {
        std::lock_guard lock(mutex);
        lastMethod = method.caseName();
        std::string expected;
        for (const auto& op : operations()) {
            if (op.method == lastMethod) expected = op.result;
        }
        const std::string answer = !answerWrongly ? expected : expected == "pong" ? "plan" : "pong";
        return BMOutcome::success(resultsByCase().at(answer));
    }));
    const AgentClient client = harness.client();
    ASSERT_EQ(operations().size(), 46u);
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.method);
        answerWrongly = false;
        EXPECT_NO_THROW(op.invoke(client));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(lastMethod, op.method);
        }

        answerWrongly = true;
        try {
            op.invoke(client);
            ADD_FAILURE() << "accepted another result kind";
        } catch (const BMError& e) {
            EXPECT_EQ(e.code, BMErrorCode::invalidResponse);
            EXPECT_EQ(e.message, "Agent returned an unexpected result type");
        }
    }
}

TEST(AgentClientThreads, OperationsHaveTheirTimeouts) {
    std::mutex mutex;
    std::vector<BMMethod> sent;
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity&) {
        std::lock_guard lock(mutex);
        sent.push_back(method);
        return BMOutcome::failure(BMError(BMErrorCode::internalError, "stop"));
    }));
    const AgentClient client = harness.client();
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.method);
        EXPECT_THROW(op.invoke(client), BMError);
        std::lock_guard lock(mutex);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(AgentClient::operationTimeout(sent.back()), op.timeout);
    }

    const struct {
        CleanRequest request;
        double timeout;
    } cleans[] = {
        {cleanRequest(CleanMode::cloud), 21600},
        {cleanRequest(CleanMode::trash,
                      std::map<std::string, ItemAction>{{"a", ItemAction::cloud}}),
         21600},
        {cleanRequest(CleanMode::quarantine,
                      std::map<std::string, ItemAction>{{"a", ItemAction::delete_},
                                                        {"b", ItemAction::trash}}),
         1800},
        {cleanRequest(CleanMode::automatic), 1800},
    };
    for (const auto& c : cleans) EXPECT_EQ(AgentClient::cleanTimeout(c.request), c.timeout);
    EXPECT_EQ(AgentClient::approvalTimeout(-600), 0.0);
    EXPECT_EQ(AgentClient::approvalTimeout(30), 630.0);
}

TEST(AgentClientThreads, HandsTheAgentsErrorOverUnchanged) {
    Harness harness(answering([](const BMMethod&, const PeerIdentity&) {
        return BMOutcome::failure(
            BMError(BMErrorCode::planExpired, "The plan expired. Scan again."));
    }));
    try {
        harness.client().plan("P");
        ADD_FAILURE();
    } catch (const BMError& e) {
        EXPECT_EQ(e, BMError(BMErrorCode::planExpired, "The plan expired. Scan again."));
    }
}

TEST(AgentClientThreads, AcceptsAReplyWithAnotherIdOrVersion) {
    Harness harness([](const std::string&, const PeerIdentity&) {
        AgentInfo info;
        info.version = "9.9";
        return BMCoding::encoder(false).encode(
            BMResponse(UUID::random(), BMOutcome::success(BMResult::Pong{info}), 7));
    });
    EXPECT_EQ(harness.client().ping().version, "9.9");
}

TEST(AgentClientThreads, ReportsWhatWentWrongWithTheExchange) {
    const struct {
        const char* name;
        std::string reply;
        BMErrorCode code;
        const char* prefix;
    } cases[] = {
        {"nothing", "", BMErrorCode::agentUnavailable,
         "Cannot reach the Tidora agent (com.tidora.agent): "},
        {"not JSON", "garbage", BMErrorCode::invalidResponse, "Could not decode agent response: "},
        {"unknown code",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","outcome":{"failure":{"_0":{"code":"gone",)"
         R"("message":"m"}}},"protocolVersion":2})",
         BMErrorCode::invalidResponse, "Could not decode agent response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness([&](const std::string&, const PeerIdentity&) { return c.reply; });
        try {
            harness.client().ping();
            ADD_FAILURE();
        } catch (const BMError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_TRUE(e.message.starts_with(c.prefix)) << e.message;
        }
    }
}

TEST(AgentClientThreads, NoAgentIsUnavailable) {
    testing::TempDir dir;
    const AgentClient client("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 5,
                             dir.path() / "none.sock");
    try {
        client.ping();
        ADD_FAILURE();
    } catch (const BMError& e) {
        EXPECT_EQ(e.code, BMErrorCode::agentUnavailable);
        EXPECT_EQ(e.message,
                  "Cannot reach the Tidora agent (com.tidora.agent): No such file or directory");
    }
}

TEST(AgentClientThreads, AnAgentOfAnotherUserIsRefusedBeforeTheRequestIsSent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    testing::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::filesystem::path socket = dir.path() / "agent.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: listen as "nobody", then wait to be killed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(11);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening) {
        const AgentClient client("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 5,
                                 socket);
        try {
            client.ping();
            ADD_FAILURE();
        } catch (const BMError& e) {
            EXPECT_EQ(e.code, BMErrorCode::agentUnavailable);
            EXPECT_EQ(e.message,
                      "Cannot reach the Tidora agent (com.tidora.agent): the agent's socket is "
                      "served by another user");
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(listening);
}

TEST(AgentClientThreads, RefusesARequestThatCannotBeEncoded) {
    Harness harness(answering(
        [](const BMMethod&, const PeerIdentity&) { return BMOutcome::success(BMResult{}); }));
    try {
        harness.client().evaluatePath("bad\xff");
        ADD_FAILURE();
    } catch (const BMError& e) {
        EXPECT_EQ(e.code, BMErrorCode::invalidRequest);
        EXPECT_TRUE(e.message.starts_with("Could not encode request: ")) << e.message;
    }
}

TEST(AgentClientThreads, ALateReplyIsDroppedAfterTheTimeout) {
    // The agent answers only once the client has given up, however long that takes.
    std::promise<void> givenUp;
    const std::shared_future<void> release = givenUp.get_future().share();
    std::atomic<bool> answered = false;
    Harness harness([&](const std::string& bytes, const PeerIdentity& peer) {
        release.wait();
        answered = true;
        return answering([](const BMMethod&, const PeerIdentity&) {
            return BMOutcome::success(BMResult::Pong{});
        })(bytes, peer);
    });
    try {
        harness.client(0.5).ping();
        ADD_FAILURE();
    } catch (const BMError& e) {
        EXPECT_EQ(e.code, BMErrorCode::timeout);
        EXPECT_EQ(e.message, "The agent did not answer within 0.5 s");
    }
    EXPECT_FALSE(answered);  // the call ended before the agent's reply existed
    givenUp.set_value();
}

}  // namespace
}  // namespace tidora

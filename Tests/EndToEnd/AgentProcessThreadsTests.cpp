// The real TidoraAgent process: start-up, the protocol checks, the rights of callers, a clean and
// its undo, the approval presenter, a second agent and a clean stop.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "BMXPC/AgentClient.h"
#include "BMCoding/BMCoding.h"
#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/Logger.h"
#include "BMProtocol/Envelope.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "TidoraAgent/ApprovalPresenter.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AgentRun;
using testing::BundleCopy;

// Decodes a reply read straight from the socket, for tests that send bytes they built themselves
// rather than going through AgentClient.
BMResponse decodeReply(const std::string& bytes) {
    return BMCoding::decoder().decode<BMResponse>(bytes);
}

// Encodes a request that names Tidora.app as its client. A fresh random id is used unless one is
// given, so replies can be told apart.
std::string requestBytes(const BMMethod& method, const UUID& id = UUID::random()) {
    return BMCoding::encoder(false).encode(
        BMRequest(method, {ClientKind::app, "Tidora", "0.1.0"}, id));
}

TEST(AgentProcessThreads, StartsServesAndStopsOnSigterm) {
    AgentRun agent;
    const pid_t pid = agent.start();

    const AgentInfo info = agent.client().call(BMMethod::Ping{});
    // The agent reports its own pid, the one start returned.
    EXPECT_EQ(info.pid, pid);
    EXPECT_EQ(info.version, "0.1.0");
    EXPECT_EQ(info.executablePath, fs::canonical(TIDORA_AGENT).string());
    // The bundle is three levels above the executable: from <bundle>/Contents/MacOS/<agent>, the
    // parents are MacOS, then Contents, then the bundle.
    EXPECT_EQ(info.bundlePath,
              fs::canonical(TIDORA_AGENT).parent_path().parent_path().parent_path().string());

    const fs::path data = agent.home() / "Library/Application Support/Tidora";
    // Start-up creates the data folder, with its quarantine folder and database, in the test's
    // home.
    EXPECT_TRUE(fs::is_directory(data / "Quarantine"));
    EXPECT_TRUE(fs::is_regular_file(data / "tidora.sqlite"));

    // The real tool reaches it through the runtime folder alone.
    const auto ping = agent.run(TIDORA_TOOL, {"ping", "--json"});
    EXPECT_EQ(ping.status, 0) << ping.out;
    // The tool's JSON puts a space on each side of the colon, so the pid is matched with that
    // spacing.
    EXPECT_NE(ping.out.find("\"pid\" : " + std::to_string(pid)), std::string::npos) << ping.out;

    // A clean stop on SIGTERM exits with status 0 and removes the socket file.
    EXPECT_EQ(agent.terminate(pid), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(agent.socket()));
    const std::string log = testing::readFile(agent.log());
    // The test build has no team, which the start-up line names as ad-hoc.
    EXPECT_NE(log.find("com.tidora[agent] notice: TidoraAgent 0.1.0 started, pid " +
                       std::to_string(pid) + ", team ad-hoc"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Brightmop"), std::string::npos) << log;  // a first start migrates nothing
    // With the agent gone, a call fails with a BMError.
    EXPECT_THROW(agent.client().call(BMMethod::Ping{}), BMError);
}

TEST(AgentProcessThreads, RefusesOtherProtocolVersionsAndMalformedBytes) {
    AgentRun agent;
    agent.start();
    const UUID id = UUID::random();
    // A hand-built request claiming protocol version 3, from a newer client.
    const std::string newer =
        R"({"id":")" + id.uuidString() +
        R"(","protocolVersion":3,"client":{"kind":"cli","name":"tidora","version":"9.0.0"},)"
        R"("method":{"ping":{}}})";
    const BMResponse refused = decodeReply(agent.exchange(newer));
    // The refusal still carries the request's id and the agent's own version, 2, so the client can
    // match the reply and learn which version the agent speaks.
    EXPECT_EQ(refused.id, id);
    EXPECT_EQ(refused.protocolVersion, 2);
    ASSERT_NE(refused.outcome.error(), nullptr);
    EXPECT_EQ(*refused.outcome.error(),
              BMError(BMErrorCode::unsupportedProtocolVersion,
                      "Client speaks protocol 3, agent speaks 2. Update Tidora."));

    // Bytes that are not JSON, JSON cut off inside the id, and nothing at all each get an
    // invalidRequest reply. No id can be read from any of them, so the reply's id is not the
    // earlier request's.
    for (const std::string& bytes :
         {std::string("\x01\x02garbage\xff"), std::string("{\"id\":"), std::string()}) {
        const BMResponse malformed = decodeReply(agent.exchange(bytes));
        EXPECT_NE(malformed.id, id);
        ASSERT_NE(malformed.outcome.error(), nullptr);
        EXPECT_EQ(malformed.outcome.error()->code, BMErrorCode::invalidRequest);
        EXPECT_TRUE(malformed.outcome.error()->message.starts_with("Malformed request: "));
    }
    EXPECT_NO_THROW(agent.client().call(BMMethod::Ping{}));  // and it goes on serving
}

TEST(AgentProcessThreads, AppOnlyMethodsAnswerOnlyTheBundlesApplication) {
    BundleCopy bundle;
    // The agent runs from a copy of the bundle that also holds the application, so a connecting
    // application can be recognized as the bundle's.
    AgentRun agent(bundle.agent());
    agent.start();
    // Each app-only method, paired with the exact message its refusal carries.
    const std::vector<std::pair<BMMethod, std::string>> appOnly{
        {BMMethod::RemovePreference{"abcd1234"}, "Only Tidora.app can remove rules."},
        {BMMethod::ForgetPattern{"library/caches/x"},
         "Only Tidora.app can forget learned patterns."},
        {BMMethod::SetAutomationSettings{AutomationSettings::default_},
         "Only Tidora.app can change automation permissions."},
        {BMMethod::ResolveApproval{"0123456789", false},
         "Only Tidora.app can approve or deny requests."},
        {BMMethod::PurgeQuarantined{{QuarantineReference{"op", "item"}}},
         "Only Tidora.app can delete quarantined items before their retention period is up."},
        {BMMethod::SetCleaningSettings{CleaningSettings::default_},
         "Only Tidora.app can change cleaning settings."},
        {BMMethod::RunScheduledClean{}, "Only Tidora.app can run the automatic clean."},
        {BMMethod::CloudOffloadPlan{{"~/Documents/big.mov"}},
         "Only Tidora.app can pick files to move to tdDrive."},
    };
    for (const auto& [method, message] : appOnly) {
        SCOPED_TRACE(std::string(method.caseName()));
        // From this test process, although the request names the application as its client.
        const BMResponse refused = decodeReply(agent.exchange(requestBytes(method)));
        ASSERT_NE(refused.outcome.error(), nullptr);
        // The refusal follows the connection's peer, not the client named in the request bytes,
        // and carries notPermitted with the method's own message.
        EXPECT_EQ(*refused.outcome.error(), BMError(BMErrorCode::notPermitted, message));

        // From the bundle's application: no caller rule stops it (unknown ids may fail further on).
        const auto reply =
            agent.run(bundle.application(), {agent.socket().string()}, requestBytes(method));
        // A non-zero status means the peer program failed, so its output is shown.
        ASSERT_EQ(reply.status, 0) << reply.out;
        const BMResponse allowed = decodeReply(reply.out);
        // Any other error is accepted here; only notPermitted would mean a caller rule refused the
        // call.
        if (const BMError* error = allowed.outcome.error()) {
            EXPECT_NE(error->code, BMErrorCode::notPermitted) << error->message;
        }
    }

    // The real tool, which lies outside this bundle, is another client.
    const auto tool = agent.run(TIDORA_TOOL, {"prefs", "remove", "abcd1234", "--json"});
    // The tool exits with status 4 on this refusal and prints the agent's message.
    EXPECT_EQ(tool.status, 4) << tool.out;
    EXPECT_NE(tool.out.find("Only Tidora.app can remove rules."), std::string::npos) << tool.out;
}

TEST(AgentProcessThreads, QuarantinesAFixtureCacheAndUndoesIt) {
    AgentRun agent;
    const fs::path cache = agent.home() / "Library/Caches/com.example.cache";
    fs::create_directories(cache / "blobs");
    // 50,000 bytes in a nested folder plus a small file, so the undo is checked to bring back both
    // content and layout.
    std::ofstream(cache / "blobs/a.bin") << std::string(50'000, 'a');
    std::ofstream(cache / "index") << "index";
    agent.start();
    const AgentClient client = agent.client();

    ScanOptions options;
    // Scanning only app caches keeps the fixture the single item in the plan.
    options.categories = std::vector<CleanCategory>{CleanCategory::appCaches};
    const CleanPlan plan = client.call(BMMethod::Scan{options});
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].path, cache.string());

    CleanRequest request;
    request.planID = plan.id;
    request.itemIDs = {plan.items[0].id};
    request.mode = CleanMode::quarantine;
    const OperationSummary cleaned = client.call(BMMethod::Clean{request});
    // The whole summary is encoded into the failure message to show what went wrong.
    ASSERT_EQ(cleaned.doneCount, 1) << BMCoding::encoder(false).encode(cleaned);
    EXPECT_TRUE(cleaned.restorable);
    // Quarantine moves the folder away, and the quarantine list then names it by its old path.
    EXPECT_FALSE(fs::exists(cache));
    const std::vector<QuarantinedItem> held = client.call(BMMethod::ListQuarantine{});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].path, cache.string());

    // Undo takes the clean's operation id and puts both files back with their contents, leaving
    // the quarantine empty.
    const OperationSummary undone = client.call(BMMethod::Undo{cleaned.id});
    ASSERT_EQ(undone.restoredCount, 1) << BMCoding::encoder(false).encode(undone);
    EXPECT_EQ(testing::readFile(cache / "blobs/a.bin"), std::string(50'000, 'a'));
    EXPECT_EQ(testing::readFile(cache / "index"), "index");
    EXPECT_TRUE(client.call(BMMethod::ListQuarantine{}).empty());
}

// The agent's one app cache, scanned and filed for approval.
ApprovalRequest fileCacheApproval(const AgentClient& client) {
    ScanOptions options;
    options.categories = std::vector<CleanCategory>{CleanCategory::appCaches};
    const CleanPlan plan = client.call(BMMethod::Scan{options});
    // Throws rather than indexing into the plan, so a test whose scan finds something unexpected
    // fails with the count it found.
    if (plan.items.size() != 1) {
        throw std::runtime_error("the scan found " + std::to_string(plan.items.size()) + " items");
    }
    CleanRequest request;
    request.planID = plan.id;
    request.itemIDs = {plan.items[0].id};
    request.mode = CleanMode::quarantine;
    // Filing returns the new ApprovalRequest, whose id the callers use.
    return client.call(BMMethod::RequestApproval{.request = request, .title = "Clean caches"});
}

TEST(AgentProcessThreads, AFiledApprovalOpensTheApplication) {
    AgentRun agent;
    // Records the addresses the agent asks to open, for openedAddresses to return.
    agent.recordOpenedAddresses();
    const fs::path cache = agent.home() / "Library/Caches/com.example.cache";
    fs::create_directories(cache);
    std::ofstream(cache / "data") << "data";
    agent.start();
    const ApprovalRequest approval = fileCacheApproval(agent.client());

    EXPECT_EQ(agent.openedAddresses(), "tidora://approvals/" + approval.id + "\n");
    EXPECT_TRUE(fs::exists(cache));  // nothing is cleaned before the user approves
}

// On a machine without xdg-open an approval cannot reach the application: the log says what is
// missing, once, however many approvals follow.
TEST(ApprovalPresenter, AMissingOpenerIsNamedInTheLogOnce) {
    const testing::TempDir bin;
    // PATH names only an empty folder, so no xdg-open can be found.
    const testing::ScopedEnv path("PATH", bin.str().c_str());
    std::vector<std::string> lines;
    const Logger log("com.tidora", "agent",
                     [&](std::string_view line) { lines.emplace_back(line); });
    const agent::ApprovalPresenter::Opener open = agent::ApprovalPresenter::desktopOpener(log);
    // Three presentations go through one opener, yet the expected log holds a single error line.
    for (const char* id : {"a1", "a2", "a3"}) agent::ApprovalPresenter::present(id, open);
    EXPECT_EQ(lines, (std::vector<std::string>{"com.tidora[agent] error: xdg-open is not "
                                               "installed: approval requests cannot open Tidora "
                                               "until the package xdg-utils is installed"}));
}

TEST(AgentProcessThreads, AnAgentWithoutAnOpenerSaysWhatIsMissing) {
    AgentRun agent;
    // The agent's own PATH points at an empty folder, so its opener finds no xdg-open.
    agent.setEnv("PATH", agent.dir().mkdir("empty-bin").string());
    const fs::path cache = agent.home() / "Library/Caches/com.example.cache";
    fs::create_directories(cache);
    std::ofstream(cache / "data") << "data";
    agent.start();
    fileCacheApproval(agent.client());
    // The log line may appear after filing returns, so the log is re-read until it names the
    // missing package, for up to 60 s.
    EXPECT_TRUE(testing::waitForFiles(
        agent.dir().path(),
        [&] {
            return testing::readFile(agent.log()).find("package xdg-utils is installed") !=
                   std::string::npos;
        },
        60s))
        << testing::readFile(agent.log());
}

TEST(AgentProcessThreads, ASecondAgentRefusesToStartWhileTheFirstAnswers) {
    AgentRun agent;
    const pid_t first = agent.start();
    // launch starts a second agent without waiting for it to be ready; reap then waits up to 30 s
    // for its exit status.
    const pid_t second = agent.launch();
    // The second agent exits with 1 and logs that another agent is listening.
    EXPECT_EQ(agent.reap(second, 30s), std::optional<int>(1));
    EXPECT_NE(
        testing::readFile(agent.log()).find("could not start: Another agent is already listening"),
        std::string::npos);
    // The refused start leaves the first agent serving.
    EXPECT_EQ(agent.client().call(BMMethod::Ping{}).pid, first);
    // SIGINT stops it as cleanly as SIGTERM.
    ::kill(first, SIGINT);
    EXPECT_EQ(agent.reap(first, 30s), std::optional<int>(0));
}

TEST(AgentProcessThreads, SigtermWaitsForTheCallsThatRun) {
    AgentRun agent;
    const pid_t pid = agent.start();
    // A clean waiting for its approval for up to 3 s stands for any long call.
    const fs::path cache = agent.home() / "Library/Caches/com.example.cache";
    fs::create_directories(cache);
    std::ofstream(cache / "data") << "data";
    const AgentClient client = agent.client();
    ScanOptions options;
    options.categories = std::vector<CleanCategory>{CleanCategory::appCaches};
    const CleanPlan plan = client.call(BMMethod::Scan{options});
    CleanRequest request;
    request.planID = plan.id;
    request.itemIDs = {plan.items.at(0).id};
    request.mode = CleanMode::quarantine;
    // The approval is filed but never resolved, so it stays pending.
    const ApprovalRequest approval = client.call(BMMethod::RequestApproval{.request = request});

    // The approval call is sent whole before a ping, which the agent reads in the same pass or a
    // later one: once the ping is answered, the approval call runs.
    LocalConnection waiting = connectLocal(agent.socket());
    int error = 0;
    // One 30 s deadline covers both writing the request and reading its answer.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    ASSERT_TRUE(
        waiting.writeAll(requestBytes(BMMethod::GetApproval{approval.id, 3}), limit, error));
    // Closing the writing half marks the end of the request for the agent.
    waiting.shutdownWrite();
    client.call(BMMethod::Ping{});
    ::kill(pid, SIGTERM);
    // The reply is read to the end of the stream, up to 1 << 20 = 1,048,576 bytes, within the same
    // deadline.
    const BMResponse answered = decodeReply(waiting.readToEnd(std::size_t{1} << 20, limit).bytes);
    ASSERT_NE(answered.outcome.result(), nullptr);  // answered, not dropped
    const ApprovalRequest* status = answered.outcome.result()->get<BMResult::Approval>();
    ASSERT_NE(status, nullptr);
    // The approval is still pending after the wait, since no one decided it, yet the agent
    // answered before exiting.
    EXPECT_EQ(status->status, ApprovalStatus::pending);
    // The agent then exits cleanly.
    EXPECT_EQ(agent.reap(pid, 30s), std::optional<int>(0));
}

}  // namespace
}  // namespace tidora

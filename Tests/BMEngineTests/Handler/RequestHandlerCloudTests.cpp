// The request handler's cloud methods, the drive extension's recognition and the doctor's report.
#include "BMEngine/RequestHandler.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BMEngine/Cloud/CloudService.h"
#include "BMEngineTests/Handler/HandlerHome.h"

namespace tidora {
namespace {

using testing::appPeer;
using testing::cliPeer;
using testing::HandlerHome;
using testing::methodName;
using testing::strangerPeer;
using testing::testAgentInfo;

// With no cloud service given to HandlerHome, every cloud method gets the same cloudUnavailable
// error, from the application and from the tool alike. Sign-in, sign-out and delete are app-only,
// yet the tool still gets cloudUnavailable rather than notPermitted, so availability is checked
// before any caller rule.
TEST(RequestHandler, CloudMethodsAreUnavailableWithoutACloudService) {
    HandlerHome home;
    const std::vector<BMMethod> methods{
        BMMethod::CloudStartSignIn{"me@example.com"},
        BMMethod::CloudVerifySignIn{"me@example.com", "123456"},
        BMMethod::CloudList{std::nullopt},
        BMMethod::CloudRestore{{}, std::nullopt},
        BMMethod::CloudDelete{{"a"}},
        BMMethod::CloudUndelete{{"a"}},
        BMMethod::CloudStatus{},
        BMMethod::CloudSignOut{},
        BMMethod::CloudTrash{},
        BMMethod::CloudSession{},
    };
    // The whole error is compared, so the code and the exact message must both match.
    const BMError unavailable(BMErrorCode::cloudUnavailable,
                              "tdDrive is not available in this agent");
    for (const BMMethod& method : methods) {
        for (const PeerIdentity& peer : {appPeer, cliPeer}) {
            // The trace names the method and the peer's pid (42 for the application, 43 for the
            // tool), so a failing pair can be told apart.
            SCOPED_TRACE(methodName(method) + " from pid " + std::to_string(peer.pid));
            EXPECT_EQ(home.failure(method, peer), unavailable);
        }
    }
}

// A signed-out cloud service whose address nothing answers: every call that passes the caller
// rules ends in the service, as cloud_signed_out.
std::shared_ptr<CloudService> signedOutCloud(const std::string& home) {
    // The credential store lives only in memory and the log sink drops every line. The safety
    // guard is rooted at the folder passed in, which is not the handler's home.
    return std::make_shared<CloudService>(CloudService::Services{
        .serviceURL = "http://127.0.0.1:9",
        .store = std::make_shared<MemoryCredentialStore>(),
        .deviceName = "Test Mac",
        .safety = SafetyGuard(SafetyPolicy::standard(home)),
        .session = std::make_shared<const HttpSession>(),
        .logSink = [](std::string_view) {},
    });
}

// The cloud service gets its own temporary folder, apart from the handler's home. Each case is
// sent from the tool first: app-only methods must give their exact notPermitted refusal, and the
// rest must reach the signed-out service. The same method from the application must never end in
// notPermitted.
TEST(RequestHandler, CloudMethodsFollowTheirCallerRulesBeforeTheService) {
    const testing::TempDir cloudHome;
    HandlerHome home(testing::History::memory, std::nullopt, signedOutCloud(cloudHome.str()));
    const struct {
        BMMethod method;
        // When set, it is also the exact message the tool must get. When empty, the tool is
        // allowed and the call ends in the service.
        std::optional<std::string> appOnly;  // the refusal to any other caller
    } cases[] = {
        {BMMethod::CloudStartSignIn{"me@example.com"}, "Only Tidora.app can sign in to tdDrive."},
        {BMMethod::CloudVerifySignIn{"me@example.com", "123456"},
         "Only Tidora.app can sign in to tdDrive."},
        {BMMethod::CloudSignOut{}, "Only Tidora.app can sign out of tdDrive."},
        {BMMethod::CloudDelete{{"a"}}, "Only Tidora.app can delete files from tdDrive."},
        {BMMethod::CloudList{std::nullopt}, std::nullopt},
        {BMMethod::CloudTrash{}, std::nullopt},
        {BMMethod::CloudUndelete{{"a"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(methodName(c.method));
        const BMError fromTool = home.failure(c.method, cliPeer);
        if (c.appOnly) {
            EXPECT_EQ(fromTool, BMError(BMErrorCode::notPermitted, *c.appOnly));
        } else {
            // Only the code is compared, because the message here comes from the service, not from
            // a caller rule.
            EXPECT_EQ(fromTool.code, BMErrorCode::cloudSignedOut);
        }
        // The application passes the rule; the service answers (nothing answers at its address).
        EXPECT_NE(home.failure(c.method, appPeer).code, BMErrorCode::notPermitted);
    }
    // Status is open to the tool and succeeds while signed out: it reports signedIn false instead
    // of failing.
    const BMOutcome status = home.call(BMMethod::CloudStatus{}, cliPeer);
    ASSERT_NE(status.result(), nullptr);
    EXPECT_FALSE(status.result()->get<BMResult::CloudStatus>()->signedIn);

    // Between 1 and 500 ids reach the service; other counts are refused before it.
    for (const std::size_t count : {0, 1, 500, 501}) {
        SCOPED_TRACE(count);
        const BMError error = home.failure(
            BMMethod::CloudRestore{std::vector<std::string>(count, "id"), std::nullopt}, cliPeer);
        if (count == 1 || count == 500) {
            EXPECT_EQ(error.code, BMErrorCode::cloudSignedOut);
        } else {
            EXPECT_EQ(error,
                      BMError(BMErrorCode::invalidRequest, "Give between 1 and 500 item ids"));
        }
    }

    // The session goes only to the drive extension, and only while someone is signed in. This
    // agent is ad-hoc: the kernel names the bundle's extension without a team.
    const PeerIdentity drivePeer{45, std::string("com.tidora.app.fileprovider"), std::nullopt};
    // The application is refused the session too: being the application grants nothing here, only
    // the drive extension's identity does.
    EXPECT_EQ(home.failure(BMMethod::CloudSession{}, appPeer),
              BMError(BMErrorCode::notPermitted, "Only tdDrive can get the cloud session."));
    // The extension passes the caller rule, and the refusal it gets is the service's own
    // signed-out error, with its exact text.
    EXPECT_EQ(home.failure(BMMethod::CloudSession{}, drivePeer),
              BMError(BMErrorCode::cloudSignedOut, "Not signed in to tdDrive"));
}

// isDriveExtension is static: it takes the peer and the agent's team directly, so no handler is
// built. The table traces its rule. Under an agent with a non-empty team, the peer's team must
// equal it; a missing or empty peer team fails. Under an agent with no team or an empty one, the
// extension's bundle id alone decides. The application, the tool and a peer with no bundle id
// never pass.
TEST(RequestHandler, RecognisesTheDriveExtension) {
    const std::string extension = "com.tidora.app.fileprovider";
    const struct {
        const char* name;
        PeerIdentity peer;
        // The agent's own signing team. In these cases, nullopt and the empty string are treated
        // alike, as an ad-hoc agent.
        std::optional<std::string> agentTeam;
        bool expected;
    } cases[] = {
        {"extension of the agent's team",
         {1, extension, std::string("TEAM1")},
         std::string("TEAM1"),
         true},
        {"extension of another team",
         {1, extension, std::string("TEAM2")},
         std::string("TEAM1"),
         false},
        {"extension without a team under a signed agent",
         {1, extension, std::nullopt},
         std::string("TEAM1"),
         false},
        {"extension with an empty team under a signed agent",
         {1, extension, std::string()},
         std::string("TEAM1"),
         false},
        // An ad-hoc build: the kernel's identity of the bundle's own extension is the proof.
        {"the bundle's extension under an ad-hoc agent",
         {1, extension, std::nullopt},
         std::nullopt,
         true},
        {"the bundle's extension under an agent with an empty team",
         {1, extension, std::nullopt},
         std::string(),
         true},
        {"the application",
         {1, std::string("com.tidora.app"), std::string("TEAM1")},
         std::string("TEAM1"),
         false},
        {"the application under an ad-hoc agent",
         {1, std::string("com.tidora.app"), std::nullopt},
         std::nullopt,
         false},
        {"the tool under an ad-hoc agent",
         {1, std::string("com.tidora.cli"), std::nullopt},
         std::nullopt,
         false},
        {"an unknown process", {1, std::nullopt, std::nullopt}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RequestHandler::isDriveExtension(c.peer, c.agentTeam), c.expected);
    }
}

TEST(RequestHandler, DoctorReportsAnUnsignedAgentAndTheStorageProblem) {
    // History::none together with a storage problem: the handler is told why the history is
    // missing, and that text ends the first issue's message.
    HandlerHome home(testing::History::none, std::string("disk I/O error"));
    const BMOutcome outcome = home.call(BMMethod::Doctor{}, cliPeer);
    ASSERT_NE(outcome.result(), nullptr);
    const DoctorReport& report = *outcome.result()->get<BMResult::Doctor>();
    // Every real clean is refused without the history: the agent is not healthy.
    EXPECT_FALSE(report.healthy);
    // The report carries the agent info exactly as it was given to the handler.
    EXPECT_EQ(report.agent, testAgentInfo());
    // The agent can list the home folder: nothing stands between it and the user's files.
    EXPECT_EQ(report.permissions.fullDiskAccess, PermissionState::granted);
    // There is exactly one probe, on the home folder: it is found readable and carries no detail.
    EXPECT_EQ(report.permissions.probes,
              (std::vector<PermissionProbe>{
                  {home.home().string(), PermissionProbe::Result::readable, std::nullopt}}));
    EXPECT_EQ(report.system.homeDirectory, home.home().string());
    // Only non-emptiness is checked, since the OS version and the architecture depend on the
    // machine that runs the test.
    EXPECT_FALSE(report.system.osVersion.empty());
    EXPECT_FALSE(report.system.architecture.empty());
    // The issues are reduced to code and severity pairs, so one check covers their order: the
    // history error comes before the unsigned-agent warning.
    std::vector<std::pair<std::string, DoctorIssue::Severity>> codes;
    for (const DoctorIssue& issue : report.issues) codes.emplace_back(issue.code, issue.severity);
    EXPECT_EQ(codes, (std::vector<std::pair<std::string, DoctorIssue::Severity>>{
                         {"history_unavailable", DoctorIssue::Severity::error},
                         {"agent_unsigned", DoctorIssue::Severity::warning}}));
    EXPECT_EQ(report.issues[0].message,
              "History database unavailable, so undo is disabled: disk I/O error");
    EXPECT_EQ(report.issues[1].message,
              "Development build: the agent is ad-hoc signed, so client code-signing checks are "
              "disabled.");
}

// Sends Doctor from the tool and unwraps the report. The call is assumed to succeed and to return
// a doctor result.
DoctorReport doctorReport(const HandlerHome& home) {
    return *home.call(BMMethod::Doctor{}, cliPeer).result()->get<BMResult::Doctor>();
}

// Returns the first history_unavailable issue, or nullopt when doctor finds nothing wrong with the
// history.
std::optional<DoctorIssue> historyIssue(const DoctorReport& report) {
    for (const DoctorIssue& issue : report.issues) {
        if (issue.code == "history_unavailable") return issue;
    }
    return std::nullopt;
}

// A file-backed history with a stored plan starts out healthy: doctor raises no history issue
// before the damage.
TEST(RequestHandler, DoctorLooksAtTheHistoryAsItIsNow) {
    HandlerHome home(testing::History::file);
    home.file("Library/Caches/com.example.app/data", 100);
    const CleanPlan plan =
        home.storePlan(*home.engineInstance, {home.planItem("Library/Caches/com.example.app")});
    EXPECT_EQ(historyIssue(doctorReport(home)), std::nullopt);

    // Damaged while the agent runs: every real clean is refused, and the report says why.
    {
        // The stream is opened for reading and writing without truncation, so filler bytes
        // overwrite the start of the file in place. The file the agent already holds open becomes
        // unreadable, without being replaced.
        std::fstream file(home.databasePath(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string noise(4096, '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    const auto issue = historyIssue(doctorReport(home));
    ASSERT_NE(issue, std::nullopt);
    EXPECT_EQ(issue->severity, DoctorIssue::Severity::error);
    EXPECT_EQ(issue->message,
              "History database unavailable, so undo is disabled: file is not a database");
    // The clean of a stored plan item is refused with storageUnavailable, and the cached file is
    // still there afterwards.
    const BMError refused = home.failure(
        BMMethod::Clean{testing::request(plan.id, {plan.items[0].id}, CleanMode::quarantine)},
        cliPeer);
    EXPECT_EQ(refused.code, BMErrorCode::storageUnavailable);
    EXPECT_TRUE(std::filesystem::exists(home.home() / "Library/Caches/com.example.app/data"));
}

// The history file the agent holds open taken from under it: its path names nothing, another file
// or a folder. Every real clean is refused, and doctor says so before and after the refusal.
TEST(RequestHandler, DoctorSeesTheHistoryFileChangedUnderTheAgent) {
    namespace fs = std::filesystem;
    // Every expected message starts with this text; each case's lambda adds the tail, built from
    // the database path.
    const std::string prefix = "History database unavailable, so undo is disabled: ";
    const struct {
        const char* name;
        // change alters what sits at the database path. message gives the expected tail for that
        // path.
        std::function<void(const fs::path&)> change;
        std::function<std::string(const std::string&)> message;
    } cases[] = {
        {"deleted", [](const fs::path& path) { fs::remove(path); },
         [](const std::string& path) {
             return path +
                    " was deleted or moved away while the agent was running. Restart the agent "
                    "to start a new history file there.";
         }},
        {"another file renamed over it",
         [](const fs::path& path) {
             // The new file is written beside the history and then renamed over it, so the path
             // names a different file while the agent keeps the old one open.
             const fs::path other = path.string() + ".other";
             std::ofstream(other) << "not a history";
             fs::rename(other, path);
         },
         [](const std::string& path) {
             return "another file was put at " + path +
                    " in place of the history file while the agent was running. Restart the "
                    "agent to open the file that is there now.";
         }},
        {"a folder in its place",
         [](const fs::path& path) {
             // The file is removed first, because create_directory cannot replace a file.
             fs::remove(path);
             fs::create_directory(path);
         },
         [](const std::string& path) {
             return "a folder was put at " + path +
                    " in place of the history file while the agent was running. Move the folder "
                    "away and restart the agent.";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh home, so every change hits a history that was working until then.
        HandlerHome home(testing::History::file);
        home.file("Library/Caches/com.example.one/data", 100);
        home.file("Library/Caches/com.example.two/data", 100);
        const CleanPlan plan =
            home.storePlan(*home.engineInstance, {home.planItem("Library/Caches/com.example.one"),
                                                  home.planItem("Library/Caches/com.example.two")});
        const auto clean = [&](const std::string& itemID) {
            return home.call(
                BMMethod::Clean{testing::request(plan.id, {itemID}, CleanMode::quarantine)},
                cliPeer);
        };
        // The first clean succeeds and doctor finds nothing, which proves the history worked
        // before the change.
        ASSERT_NE(clean(plan.items[0].id).result(), nullptr);
        EXPECT_EQ(historyIssue(doctorReport(home)), std::nullopt);

        // The expected text embeds the same databasePath that the change acted on.
        c.change(home.databasePath());
        const std::string expected = prefix + c.message(home.databasePath());
        const DoctorReport reportBefore = doctorReport(home);
        EXPECT_FALSE(reportBefore.healthy);
        const auto before = historyIssue(reportBefore);
        ASSERT_NE(before, std::nullopt);
        EXPECT_EQ(before->severity, DoctorIssue::Severity::error);
        EXPECT_EQ(before->message, expected);
        // The second item's clean is refused after the change, and its file below is left in
        // place.
        const BMOutcome refused = clean(plan.items[1].id);
        ASSERT_NE(refused.error(), nullptr);
        EXPECT_EQ(refused.error()->code, BMErrorCode::storageUnavailable);
        EXPECT_TRUE(fs::exists(home.home() / "Library/Caches/com.example.two/data"));
        // The report after the refusal must carry the same message, so the refused clean does not
        // alter the diagnosis.
        const DoctorReport reportAfter = doctorReport(home);
        EXPECT_FALSE(reportAfter.healthy);
        const auto after = historyIssue(reportAfter);
        ASSERT_NE(after, std::nullopt);
        EXPECT_EQ(after->message, expected);
    }
}

TEST(RequestHandler, DoctorMarksMissingFullDiskAccessAsAnError) {
    // The home folder loses every permission bit, so a caller without root cannot list it.
    HandlerHome home;
    // A home folder the agent cannot list.
    std::filesystem::permissions(home.home(), std::filesystem::perms::none);
    // Root reads everything, so the report is made by a child that runs as nobody.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Privileges are dropped only when running as root, and the group before the user, because
        // after setuid the process may no longer change its group. Exit code 2 marks a failed
        // drop.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        // The report is made in the child, and its verdict comes back to the parent only as the
        // exit code. The exit code is 0 when the first issue is the full-disk-access error with
        // its settings command, and 1 otherwise.
        const DoctorReport report = home.handler.makeDoctorReport();
        const bool missing =
            !report.healthy && !report.issues.empty() &&
            report.issues[0].code == "full_disk_access_missing" &&
            report.issues[0].severity == DoctorIssue::Severity::error &&
            report.issues[0].command == std::optional<std::string>("tidora doctor --open-settings");
        ::_exit(missing ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Owner permissions are restored before any assertion can return early, so the temporary home
    // can still be removed afterwards.
    std::filesystem::permissions(home.home(), std::filesystem::perms::owner_all);
    // If WIFEXITED is false, the child ended by a signal, not by _exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tidora

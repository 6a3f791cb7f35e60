#include "BMEngine/RequestHandler.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMEngine/Cloud/CloudService.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"

namespace tidora {
namespace {

using testing::EngineHome;

const PeerIdentity appPeer{42, std::string("com.tidora.app"), std::nullopt};
const PeerIdentity cliPeer{43, std::string("com.tidora.cli"), std::nullopt};
const PeerIdentity strangerPeer{44, std::nullopt, std::nullopt};

AgentInfo testAgentInfo() {
    AgentInfo info;
    info.version = "0.1.0";
    info.protocolVersion = 2;
    info.pid = 7;
    info.executablePath = "/opt/Tidora.app/Contents/MacOS/TidoraAgent";
    info.bundlePath = "/opt/Tidora.app";
    return info;
}

// A handler over an engine of a temporary home folder.
struct HandlerHome : EngineHome {
    explicit HandlerHome(testing::History history = testing::History::memory,
                         std::optional<std::string> storageProblem = std::nullopt,
                         std::shared_ptr<CloudService> cloud = nullptr)
        : EngineHome(history),
          engineInstance((cloudService = std::move(cloud), engine())),
          handler(testAgentInfo(), SafetyGuard(SafetyPolicy::standard(home().string())),
                  PermissionInspector(home().string()), *engineInstance,
                  std::move(storageProblem)) {}

    // The reply to raw request bytes.
    BMResponse raw(std::string_view bytes, const PeerIdentity& peer) const {
        return BMCoding::decoder().decode<BMResponse>(handler.handle(bytes, peer));
    }
    // The outcome of a method sent through the bytes, as a client sends it.
    BMOutcome call(BMMethod method, const PeerIdentity& peer,
                   ClientInfo client = testing::cli) const {
        const BMRequest request(std::move(method), std::move(client));
        const BMResponse response = raw(BMCoding::encoder(false).encode(request), peer);
        EXPECT_EQ(response.id, request.id);
        EXPECT_EQ(response.protocolVersion, 2);
        return response.outcome;
    }
    BMError failure(BMMethod method, const PeerIdentity& peer) const {
        const BMOutcome outcome = call(std::move(method), peer);
        return outcome.error() ? *outcome.error()
                               : BMError(BMErrorCode::internalError, "succeeded");
    }
    void setAutomationLevel(AutomationLevel level) {
        AutomationSettings settings = AutomationSettings::default_;
        settings.level = level;
        engineInstance->settings().setAutomationSettings(settings);
    }

    std::unique_ptr<Engine> engineInstance;
    RequestHandler handler;
};

std::string methodName(const BMMethod& method) { return std::string(method.caseName()); }

TEST(RequestHandler, HeaderChecksComeBeforeDecoding) {
    HandlerHome home;
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::string client = R"("client":{"kind":"cli","name":"tidora","version":"0.1.0"})";
    const struct {
        std::string bytes;
        bool keepsID;
        BMErrorCode code;
        std::string message;  // a prefix for invalid_request
    } cases[] = {
        {R"({"id":")" + id + R"(","protocolVersion":3,)" + client + R"(,"method":{"ping":{}}})",
         true, BMErrorCode::unsupportedProtocolVersion,
         "Client speaks protocol 3, agent speaks 2. Update Tidora."},
        // The version check needs no valid method.
        {R"({"id":")" + id + R"(","protocolVersion":1})", true,
         BMErrorCode::unsupportedProtocolVersion,
         "Client speaks protocol 1, agent speaks 2. Update Tidora."},
        // Without an id the reply gets a fresh one; the version is still checked.
        {R"({"protocolVersion":3,"method":{"ping":{}}})", false,
         BMErrorCode::unsupportedProtocolVersion,
         "Client speaks protocol 3, agent speaks 2. Update Tidora."},
        {R"({"id":null,"protocolVersion":2,)" + client + R"(,"method":{"ping":{}}})", false,
         BMErrorCode::invalidRequest, "Malformed request: "},
        // No version is no mismatch: the full decoding fails.
        {R"({"id":")" + id + R"(",)" + client + R"(,"method":{"ping":{}}})", true,
         BMErrorCode::invalidRequest, "Malformed request: "},
        // An id that is no UUID spoils the header; the version 3 beside it goes unseen.
        {R"({"id":"nope","protocolVersion":3})", false, BMErrorCode::invalidRequest,
         "Malformed request: "},
        {"not json at all", false, BMErrorCode::invalidRequest, "Malformed request: "},
        {"", false, BMErrorCode::invalidRequest, "Malformed request: "},
        {"[1,2]", false, BMErrorCode::invalidRequest, "Malformed request: "},
        {R"({"id":")" + id + R"(","protocolVersion":2,)" + client +
             R"(,"method":{"noSuchMethod":{}}})",
         true, BMErrorCode::invalidRequest, "Malformed request: "},
        {R"({"id":")" + id + R"(","protocolVersion":2,)" + client +
             R"(,"method":{"history":{"limit":"ten"}}})",
         true, BMErrorCode::invalidRequest, "Malformed request: "},
    };
    std::vector<UUID> freshIDs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const BMResponse response = home.raw(c.bytes, cliPeer);
        EXPECT_EQ(response.protocolVersion, 2);
        if (c.keepsID) {
            EXPECT_EQ(response.id.uuidString(), id);
        } else {
            EXPECT_NE(response.id.uuidString(), id);
            for (const UUID& earlier : freshIDs) EXPECT_NE(response.id, earlier);
            freshIDs.push_back(response.id);
        }
        ASSERT_NE(response.outcome.error(), nullptr);
        EXPECT_EQ(response.outcome.error()->code, c.code);
        if (c.code == BMErrorCode::invalidRequest) {
            EXPECT_TRUE(response.outcome.error()->message.starts_with(c.message))
                << response.outcome.error()->message;
            EXPECT_GT(response.outcome.error()->message.size(), c.message.size());
        } else {
            EXPECT_EQ(response.outcome.error()->message, c.message);
        }
    }
}

TEST(RequestHandler, PingAnswersTheAgentInfo) {
    HandlerHome home;
    const BMOutcome outcome = home.call(BMMethod::Ping{}, strangerPeer);
    ASSERT_NE(outcome.result(), nullptr);
    ASSERT_NE(outcome.result()->get<BMResult::Pong>(), nullptr);
    EXPECT_EQ(*outcome.result()->get<BMResult::Pong>(), testAgentInfo());
}

TEST(RequestHandler, OnlyPingAndTheProgressAndStatusQueriesAreQuickCalls) {
    const auto bytes = [](BMMethod method) {
        return BMCoding::encoder(false).encode(BMRequest(std::move(method), testing::cli));
    };
    for (const BMMethod& method :
         std::vector<BMMethod>{BMMethod::Ping{}, BMMethod::ScanProgress{"0123456789"},
                               BMMethod::CleanProgress{"0123456789"}, BMMethod::PurgeStatus{},
                               BMMethod::ScheduleStatus{}, BMMethod::CloudStatus{}}) {
        EXPECT_TRUE(RequestHandler::isQuickCall(bytes(method))) << methodName(method);
    }
    // Long work, a wait of the caller's choosing, and requests it cannot read cheaply.
    for (const BMMethod& method :
         std::vector<BMMethod>{BMMethod::Scan{ScanOptions{}}, BMMethod::Doctor{},
                               BMMethod::GetApproval{"0123456789", 60}}) {
        EXPECT_FALSE(RequestHandler::isQuickCall(bytes(method))) << methodName(method);
    }
    std::string padded = bytes(BMMethod::Ping{});
    padded.insert(padded.size() - 1, std::string(8'192, ' '));
    for (const std::string& request :
         {std::string("{\"method\":{\"ping\":{}"), std::string("[]"),
          std::string(R"({"method":{"ping":{},"scan":{}}})"), padded}) {
        EXPECT_FALSE(RequestHandler::isQuickCall(request)) << request.substr(0, 40);
    }
}

// Every method only the application may call, with the text of its refusal.
std::vector<std::pair<BMMethod, std::string>> appOnlyMethods() {
    return {
        {BMMethod::RemovePreference{"abcd1234"}, "Only Tidora.app can remove rules."},
        {BMMethod::ForgetPattern{"library/caches/x"},
         "Only Tidora.app can forget learned patterns."},
        {BMMethod::SetAutomationSettings{AutomationSettings::default_},
         "Only Tidora.app can change automation permissions."},
        {BMMethod::ResolveApproval{"0123456789", true},
         "Only Tidora.app can approve or deny requests."},
        {BMMethod::PurgeQuarantined{{QuarantineReference{"op", "item"}}},
         "Only Tidora.app can delete quarantined items before their retention period is up."},
        {BMMethod::SetCleaningSettings{CleaningSettings::default_},
         "Only Tidora.app can change cleaning settings."},
        {BMMethod::RunScheduledClean{}, "Only Tidora.app can run the automatic clean."},
        {BMMethod::CloudOffloadPlan{{"~/Documents/big.mov"}},
         "Only Tidora.app can pick files to move to tdDrive."},
    };
}

TEST(RequestHandler, AppOnlyMethodsAreRefusedToEveryOtherCaller) {
    HandlerHome home;
    for (const auto& [method, message] : appOnlyMethods()) {
        for (const PeerIdentity& peer : {cliPeer, strangerPeer}) {
            SCOPED_TRACE(methodName(method) + " from pid " + std::to_string(peer.pid));
            // The client field claims to be the application; it grants nothing.
            const BMOutcome outcome = home.call(method, peer, testing::app);
            ASSERT_NE(outcome.error(), nullptr);
            EXPECT_EQ(*outcome.error(), BMError(BMErrorCode::notPermitted, message));
        }
    }
    // Nothing was changed by the refused calls.
    EXPECT_EQ(home.engineInstance->settings().automationSettings(), AutomationSettings::default_);
    EXPECT_FALSE(home.engineInstance->automaticClean().scheduleStatus().running);
}

TEST(RequestHandler, AppOnlyMethodsReachTheEngineForTheApplication) {
    HandlerHome home;
    for (const auto& [method, message] : appOnlyMethods()) {
        SCOPED_TRACE(methodName(method));
        const BMOutcome outcome = home.call(method, appPeer, testing::app);
        // Unknown ids fail in the engine; what matters is that no caller rule stopped the call.
        if (const BMError* error = outcome.error()) {
            EXPECT_NE(error->code, BMErrorCode::notPermitted) << error->message;
        }
    }
    const BMOutcome offload =
        home.call(BMMethod::CloudOffloadPlan{{home.file("Documents/big.mov", 10).string()}},
                  appPeer, testing::app);
    ASSERT_NE(offload.result(), nullptr) << offload.error()->message;
    EXPECT_NE(offload.result()->get<BMResult::Plan>(), nullptr);  // without any cloud service
}

TEST(RequestHandler, WritableMethodsFollowTheAutomationLevelForClientsOnly) {
    HandlerHome home;
    home.setAutomationLevel(AutomationLevel::readOnly);
    const std::vector<std::pair<BMMethod, std::string>> writable{
        {BMMethod::Undo{"0123456789"}, "undo"},
        {BMMethod::SetPreference{home.folder("Downloads/keep").string(), PreferenceAction::never,
                                 std::nullopt},
         "changing rules"},
        {BMMethod::RestoreQuarantined{{QuarantineReference{"op", "item"}}}, "restoring"},
    };
    for (const auto& [method, action] : writable) {
        SCOPED_TRACE(methodName(method));
        EXPECT_EQ(home.failure(method, cliPeer),
                  BMError(BMErrorCode::notPermitted,
                          "Automation is set to read only, so " + action +
                              " is not allowed. The user can change this in Tidora \u203a "
                              "Settings."));
        const BMOutcome outcome = home.call(method, appPeer);
        if (const BMError* error = outcome.error()) {
            EXPECT_NE(error->code, BMErrorCode::notPermitted) << error->message;
        }
    }
    home.setAutomationLevel(AutomationLevel::safeOnly);
    const BMOutcome rule = home.call(writable[1].first, cliPeer);
    EXPECT_NE(rule.result(), nullptr);
}

TEST(RequestHandler, ClientsCannotLiftANeverRule) {
    HandlerHome home;
    const std::string kept = home.folder("Projects/Keep").string();
    const std::string free = home.folder("Projects/Free").string();
    home.engineInstance->rules().setPreference(kept, PreferenceAction::never, std::nullopt);
    const BMError refusal(BMErrorCode::notPermitted,
                          "Only Tidora.app can lift a \"never clean\" rule.");

    std::string upper = kept;
    upper.replace(upper.find("Keep"), 4, "KEEP");
    EXPECT_EQ(home.failure(BMMethod::SetPreference{upper, PreferenceAction::always, std::nullopt},
                           cliPeer),
              refusal);
    // A rule below the never rule would decide for its folder instead; it lifts the rule there too.
    EXPECT_EQ(home.failure(BMMethod::SetPreference{home.folder("Projects/Keep/build").string(),
                                                   PreferenceAction::always, std::nullopt},
                           cliPeer),
              refusal);
    for (const auto& [path, action] : std::vector<std::pair<std::string, PreferenceAction>>{
             {kept, PreferenceAction::never}, {free, PreferenceAction::always}}) {
        SCOPED_TRACE(path);
        const BMOutcome outcome =
            home.call(BMMethod::SetPreference{path, action, std::nullopt}, cliPeer);
        EXPECT_NE(outcome.result(), nullptr);
    }
    // The rules are as the application and the allowed calls left them.
    const auto rules = home.engineInstance->rules().preferences();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(PlanLearning::preference(kept, rules)->action, PreferenceAction::never);

    // The application itself may lift it.
    const BMOutcome lifted =
        home.call(BMMethod::SetPreference{kept, PreferenceAction::always, std::nullopt}, appPeer);
    ASSERT_NE(lifted.result(), nullptr);
    EXPECT_EQ(PlanLearning::preference(kept, home.engineInstance->rules().preferences())->action,
              PreferenceAction::always);
}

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
    const BMError unavailable(BMErrorCode::cloudUnavailable,
                              "tdDrive is not available in this agent");
    for (const BMMethod& method : methods) {
        for (const PeerIdentity& peer : {appPeer, cliPeer}) {
            SCOPED_TRACE(methodName(method) + " from pid " + std::to_string(peer.pid));
            EXPECT_EQ(home.failure(method, peer), unavailable);
        }
    }
}

// A signed-out cloud service whose address nothing answers: every call that passes the caller
// rules ends in the service, as cloud_signed_out.
std::shared_ptr<CloudService> signedOutCloud(const std::string& home) {
    return std::make_shared<CloudService>(CloudService::Services{
        .serviceURL = "http://127.0.0.1:9",
        .store = std::make_shared<MemoryCredentialStore>(),
        .deviceName = "Test Mac",
        .safety = SafetyGuard(SafetyPolicy::standard(home)),
        .session = std::make_shared<const HttpSession>(),
        .logSink = [](std::string_view) {},
    });
}

TEST(RequestHandler, CloudMethodsFollowTheirCallerRulesBeforeTheService) {
    const testing::TempDir cloudHome;
    HandlerHome home(testing::History::memory, std::nullopt, signedOutCloud(cloudHome.str()));
    const struct {
        BMMethod method;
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
            EXPECT_EQ(fromTool.code, BMErrorCode::cloudSignedOut);
        }
        // The application passes the rule; the service answers (nothing answers at its address).
        EXPECT_NE(home.failure(c.method, appPeer).code, BMErrorCode::notPermitted);
    }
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
    EXPECT_EQ(home.failure(BMMethod::CloudSession{}, appPeer),
              BMError(BMErrorCode::notPermitted, "Only tdDrive can get the cloud session."));
    EXPECT_EQ(home.failure(BMMethod::CloudSession{}, drivePeer),
              BMError(BMErrorCode::cloudSignedOut, "Not signed in to tdDrive"));
}

TEST(RequestHandler, RecognisesTheDriveExtension) {
    const std::string extension = "com.tidora.app.fileprovider";
    const struct {
        const char* name;
        PeerIdentity peer;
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
    HandlerHome home(testing::History::none, std::string("disk I/O error"));
    const BMOutcome outcome = home.call(BMMethod::Doctor{}, cliPeer);
    ASSERT_NE(outcome.result(), nullptr);
    const DoctorReport& report = *outcome.result()->get<BMResult::Doctor>();
    // Every real clean is refused without the history: the agent is not healthy.
    EXPECT_FALSE(report.healthy);
    EXPECT_EQ(report.agent, testAgentInfo());
    // The agent can list the home folder: nothing stands between it and the user's files.
    EXPECT_EQ(report.permissions.fullDiskAccess, PermissionState::granted);
    EXPECT_EQ(report.permissions.probes,
              (std::vector<PermissionProbe>{
                  {home.home().string(), PermissionProbe::Result::readable, std::nullopt}}));
    EXPECT_EQ(report.system.homeDirectory, home.home().string());
    EXPECT_FALSE(report.system.osVersion.empty());
    EXPECT_FALSE(report.system.architecture.empty());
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

TEST(RequestHandler, DoctorLooksAtTheHistoryAsItIsNow) {
    HandlerHome home(testing::History::file);
    home.file("Library/Caches/com.example.app/data", 100);
    const CleanPlan plan =
        home.storePlan(*home.engineInstance, {home.planItem("Library/Caches/com.example.app")});
    const auto historyIssue = [&]() -> std::optional<DoctorIssue> {
        const DoctorReport report =
            *home.call(BMMethod::Doctor{}, cliPeer).result()->get<BMResult::Doctor>();
        for (const DoctorIssue& issue : report.issues) {
            if (issue.code == "history_unavailable") return issue;
        }
        return std::nullopt;
    };
    EXPECT_EQ(historyIssue(), std::nullopt);

    // Damaged while the agent runs: every real clean is refused, and the report says why.
    {
        std::fstream file(home.databasePath(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string noise(4096, '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    const auto issue = historyIssue();
    ASSERT_NE(issue, std::nullopt);
    EXPECT_EQ(issue->severity, DoctorIssue::Severity::error);
    EXPECT_EQ(issue->message,
              "History database unavailable, so undo is disabled: file is not a database");
    const BMError refused = home.failure(
        BMMethod::Clean{testing::request(plan.id, {plan.items[0].id}, CleanMode::quarantine)},
        cliPeer);
    EXPECT_EQ(refused.code, BMErrorCode::storageUnavailable);
    EXPECT_TRUE(std::filesystem::exists(home.home() / "Library/Caches/com.example.app/data"));
}

TEST(RequestHandler, DoctorMarksMissingFullDiskAccessAsAnError) {
    HandlerHome home;
    // A home folder the agent cannot list.
    std::filesystem::permissions(home.home(), std::filesystem::perms::none);
    // Root reads everything, so the report is made by a child that runs as nobody.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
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
    std::filesystem::permissions(home.home(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RequestHandler, OnlyTheApplicationsConfirmationIsTrusted) {
    HandlerHome home;
    home.file("Library/Caches/com.example.review/data", 100);
    const CleanPlan plan = home.storePlan(
        *home.engineInstance, {home.planItem("Library/Caches/com.example.review",
                                             ItemAction::quarantine, Autonomy::confirm)});
    CleanRequest request = testing::request(plan.id, {plan.items[0].id}, CleanMode::quarantine);
    request.userConfirmed = true;

    const BMError refused = home.failure(BMMethod::Clean{request}, cliPeer);
    EXPECT_EQ(refused.code, BMErrorCode::confirmationRequired);
    EXPECT_TRUE(std::filesystem::exists(home.home() / "Library/Caches/com.example.review"));

    const BMOutcome cleaned = home.call(BMMethod::Clean{request}, appPeer, testing::app);
    ASSERT_NE(cleaned.result(), nullptr) << cleaned.error()->message;
    const OperationSummary& summary = *cleaned.result()->get<BMResult::Operation>();
    EXPECT_EQ(summary.doneCount, 1);
    EXPECT_EQ(summary.actor, testing::app);
    EXPECT_FALSE(std::filesystem::exists(home.home() / "Library/Caches/com.example.review"));
}

TEST(RequestHandler, AReplyThatCannotBeEncodedBecomesAFailure) {
    HandlerHome home;
    // A folder whose name is not UTF-8, reached through a link with a plain name: the path given is
    // valid, its canonical form is not.
    const std::filesystem::path odd = home.home() / "Downloads" / std::string("caf\xE9");
    std::filesystem::create_directories(odd);
    std::filesystem::create_symlink(odd, home.home() / "Downloads/link");
    const BMOutcome outcome =
        home.call(BMMethod::EvaluatePath{(home.home() / "Downloads/link/file").string()}, cliPeer);
    ASSERT_NE(outcome.error(), nullptr);
    EXPECT_EQ(outcome.error()->code, BMErrorCode::internalError);
    EXPECT_TRUE(outcome.error()->message.starts_with("Could not encode the reply: "))
        << outcome.error()->message;
}

}  // namespace
}  // namespace tidora

/*
 * Tests drive the request handler end to end: HandlerHome encodes each method as a client would,
 * hands the bytes to the handler with a peer identity, and decodes the reply. They check that the
 * header is read before the full decoding, and how raw bytes are classed as quick calls. App-only
 * methods are judged by the peer, never by the client field. The automation level binds only
 * callers other than the application. A client cannot lift a never rule, and only the
 * application's confirmation counts. A reply that cannot be encoded becomes an error.
 */
#include "BMEngine/RequestHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BMEngineTests/Handler/HandlerHome.h"

namespace tidora {
namespace {

using testing::appPeer;
using testing::cliPeer;
using testing::HandlerHome;
using testing::methodName;
using testing::strangerPeer;
using testing::testAgentInfo;

// The handler reads the id and protocolVersion before decoding the rest. A version other than 2 is
// reported even when the method is missing or unknown, and the request's id is kept whenever it
// parsed.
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
    // A reply that cannot keep the request's id must get a new one, unlike the request's and
    // unlike every earlier new id. That is why the new ids are collected across the cases.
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
        // For malformed requests only the fixed prefix is compared, and the message must be longer
        // than it, so some decoder detail always follows.
        if (c.code == BMErrorCode::invalidRequest) {
            EXPECT_TRUE(response.outcome.error()->message.starts_with(c.message))
                << response.outcome.error()->message;
            EXPECT_GT(response.outcome.error()->message.size(), c.message.size());
        } else {
            EXPECT_EQ(response.outcome.error()->message, c.message);
        }
    }
}

// Ping is answered even to a peer with no bundle id, and carries the agent info exactly as it was
// given to the handler.
TEST(RequestHandler, PingAnswersTheAgentInfo) {
    HandlerHome home;
    const BMOutcome outcome = home.call(BMMethod::Ping{}, strangerPeer);
    ASSERT_NE(outcome.result(), nullptr);
    ASSERT_NE(outcome.result()->get<BMResult::Pong>(), nullptr);
    EXPECT_EQ(*outcome.result()->get<BMResult::Pong>(), testAgentInfo());
}

// isQuickCall is static and classes raw request bytes without any handler. The queries count as
// quick; scan, doctor and an approval wait do not.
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
    // The spaces go just before the final closing brace, so the ping is still valid JSON. It is
    // still classed as not quick, so a quick call must also be short.
    std::string padded = bytes(BMMethod::Ping{});
    padded.insert(padded.size() - 1, std::string(8'192, ' '));
    // Cut-off JSON, an array, and an object naming two methods are all not quick. substr keeps the
    // failure message short for the padded request.
    for (const std::string& request :
         {std::string("{\"method\":{\"ping\":{}"), std::string("[]"),
          std::string(R"({"method":{"ping":{},"scan":{}}})"), padded}) {
        EXPECT_FALSE(RequestHandler::isQuickCall(request)) << request.substr(0, 40);
    }
}

// Every method only the application may call, with the text of its refusal.
std::vector<std::pair<BMMethod, std::string>> appOnlyMethods() {
    // Each method is paired with the exact notPermitted text a caller other than the application
    // must get.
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
    // Each method is sent from the tool and from a peer with no bundle id, so the refusal does not
    // depend on which non-app caller it is.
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
    // The schedule is not running, so the refused RunScheduledClean started nothing.
    EXPECT_FALSE(home.engineInstance->automaticClean().scheduleStatus().running);
}

// The application's calls may still fail in the engine. The test only requires that none of them
// fails with notPermitted.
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
    // For a real ten-byte file, the offload plan succeeds and returns a plan even though this
    // handler has no cloud service.
    const BMOutcome offload =
        home.call(BMMethod::CloudOffloadPlan{{home.file("Documents/big.mov", 10).string()}},
                  appPeer, testing::app);
    ASSERT_NE(offload.result(), nullptr) << offload.error()->message;
    EXPECT_NE(offload.result()->get<BMResult::Plan>(), nullptr);  // without any cloud service
}

// Under readOnly, the tool's writable calls are refused with a message naming the action, while
// the application's calls are never refused for that reason. After switching to safeOnly, the tool
// may set a rule.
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
    // writable[1] is the SetPreference for Downloads/keep, refused to the tool a moment ago under
    // readOnly.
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
    // This path differs from the rule's path only in letter case and is still refused, so the
    // check does not depend on case.
    upper.replace(upper.find("Keep"), 4, "KEEP");
    EXPECT_EQ(home.failure(BMMethod::SetPreference{upper, PreferenceAction::always, std::nullopt},
                           cliPeer),
              refusal);
    // A rule below the never rule would decide for its folder instead; it lifts the rule there too.
    EXPECT_EQ(home.failure(BMMethod::SetPreference{home.folder("Projects/Keep/build").string(),
                                                   PreferenceAction::always, std::nullopt},
                           cliPeer),
              refusal);
    // Restating the never rule, and setting always on an unrelated folder, are both allowed to the
    // tool.
    for (const auto& [path, action] : std::vector<std::pair<std::string, PreferenceAction>>{
             {kept, PreferenceAction::never}, {free, PreferenceAction::always}}) {
        SCOPED_TRACE(path);
        const BMOutcome outcome =
            home.call(BMMethod::SetPreference{path, action, std::nullopt}, cliPeer);
        EXPECT_NE(outcome.result(), nullptr);
    }
    // The rules are as the application and the allowed calls left them.
    const auto rules = home.engineInstance->rules().preferences();
    // Only two rules exist: the original never rule, and the always rule on the free folder. The
    // refused calls added nothing.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(PlanLearning::preference(kept, rules)->action, PreferenceAction::never);

    // The application itself may lift it.
    const BMOutcome lifted =
        home.call(BMMethod::SetPreference{kept, PreferenceAction::always, std::nullopt}, appPeer);
    ASSERT_NE(lifted.result(), nullptr);
    EXPECT_EQ(PlanLearning::preference(kept, home.engineInstance->rules().preferences())->action,
              PreferenceAction::always);
}

// The plan item needs confirmation. The tool's userConfirmed flag is ignored and the clean is
// refused; the same request from the application is honoured. The operation then records the
// application as its actor, and the folder is gone.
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

// Here the engine produces an answer, but it cannot be written out. The handler then replies
// internalError with a prefixed message instead of a reply that fails to encode.
TEST(RequestHandler, AReplyThatCannotBeEncodedBecomesAFailure) {
    HandlerHome home;
    // A folder whose name is not UTF-8, reached through a link with a plain name: the path given is
    // valid, its canonical form is not.
    const std::filesystem::path odd = home.home() / "Downloads" / std::string("caf\xE9");
    std::filesystem::create_directories(odd);
    std::filesystem::create_symlink(odd, home.home() / "Downloads/link");
    // EvaluatePath is asked about a file through the link. The plain path it is given is valid,
    // while the reply would carry the canonical path with the non-UTF-8 name.
    const BMOutcome outcome =
        home.call(BMMethod::EvaluatePath{(home.home() / "Downloads/link/file").string()}, cliPeer);
    ASSERT_NE(outcome.error(), nullptr);
    EXPECT_EQ(outcome.error()->code, BMErrorCode::internalError);
    EXPECT_TRUE(outcome.error()->message.starts_with("Could not encode the reply: "))
        << outcome.error()->message;
}

}  // namespace
}  // namespace tidora

/*
 * Checks AgentClient's typed calls against a table of methods: each sends its own method, accepts
 * only its own result kind, and carries a fixed time-out. resultsByCase builds one default result
 * per BMResult alternative, keyed by its caseName, and the fake agent looks results up by the name
 * the table gives. callTyped dispatches a BMMethod to the typed call of the alternative it holds,
 * so the table can drive every loop. Handlers run on the listener's threads, so the methods they
 * record sit behind a mutex.
 */
#include "BMXPC/AgentClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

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
    // Built once on first use from the variant's size, so a new BMResult alternative gets an entry
    // without editing any list.
    static const auto results =
        defaultResults(std::make_index_sequence<std::variant_size_v<BMResult::Value>>());
    return results;
}

CleanRequest cleanRequest(CleanMode mode,
                          std::optional<std::map<std::string, ItemAction>> overrides = {}) {
    // A minimal clean of item a in plan P. Only the mode and the overrides vary, and those are
    // what cleanTimeout is checked against.
    CleanRequest request;
    request.planID = "P";
    request.itemIDs = {"a"};
    request.mode = mode;
    request.actionOverrides = std::move(overrides);
    return request;
}

// Every method with the time-out its typed call must carry and the result kind it is answered
// with.
struct Operation {
    BMMethod method;
    // Absent for methods without a time-out of their own. Compared directly with
    // operationTimeout's answer below.
    std::optional<double> timeout;
    const char* result;
};

const std::vector<Operation>& operations() {
    using M = BMMethod;
    // Each row gives a method, its time-out in seconds and the result case it is answered with.
    // For example, GetApproval waiting 30 s expects 630, the value approvalTimeout(30) gives
    // below. The first test asserts there are 46 rows.
    static const std::vector<Operation> table{
        {M::Ping{}, {}, "pong"},
        {M::Doctor{}, {}, "doctor"},
        {M::EvaluatePath{"/x"}, {}, "pathVerdict"},
        {M::ListRules{}, {}, "rules"},
        {M::Scan{}, 900, "plan"},
        {M::GetPlan{"P"}, {}, "plan"},
        {M::Clean{cleanRequest(CleanMode::trash)}, 1800, "operation"},
        {M::History{5}, {}, "history"},
        {M::GetOperation{"O"}, {}, "operation"},
        {M::Undo{"O"}, 600, "operation"},
        {M::ListApps{}, 300, "apps"},
        {M::UninstallPlan{"Safari"}, 300, "plan"},
        {M::ListPreferences{}, {}, "preferences"},
        {M::SetPreference{.path = "/x", .action = PreferenceAction::never}, {}, "preference"},
        {M::RemovePreference{"R"}, {}, "preferences"},
        {M::LearnedPatterns{3}, {}, "learning"},
        {M::ForgetPattern{"k"}, {}, "learning"},
        {M::GetAutomationSettings{}, {}, "automationSettings"},
        {M::SetAutomationSettings{}, {}, "automationSettings"},
        {M::RequestApproval{.request = cleanRequest(CleanMode::delete_)}, {}, "approval"},
        {M::GetApproval{.id = "A", .waitSeconds = 30}, 630, "approval"},
        {M::PendingApprovals{}, {}, "approvals"},
        {M::ResolveApproval{.id = "A", .approve = true}, 1800, "approval"},
        {M::DiskUsage{"/x"}, 1800, "usage"},
        {M::StartScan{}, {}, "scanProgress"},
        {M::ScanProgress{"S"}, {}, "scanProgress"},
        {M::ListQuarantine{}, {}, "quarantine"},
        {M::RestoreQuarantined{}, 1800, "quarantine"},
        {M::PurgeQuarantined{}, 1800, "quarantine"},
        {M::PurgeStatus{}, {}, "purgeStatus"},
        {M::CleanProgress{"P"}, {}, "cleanProgress"},
        {M::GetCleaningSettings{}, {}, "cleaningSettings"},
        {M::SetCleaningSettings{}, {}, "cleaningSettings"},
        {M::ScheduleStatus{}, {}, "scheduleStatus"},
        {M::RunScheduledClean{}, {}, "scheduleStatus"},
        {M::CloudStatus{}, {}, "cloudStatus"},
        {M::CloudStartSignIn{"a@b.c"}, {}, "cloudSignInStarted"},
        {M::CloudVerifySignIn{.email = "a@b.c", .code = "123"}, {}, "cloudStatus"},
        {M::CloudSignOut{}, {}, "cloudStatus"},
        {M::CloudList{}, 120, "cloudItems"},
        {M::CloudTrash{}, 120, "cloudItems"},
        {M::CloudRestore{.itemIDs = {"i"}}, 21600, "cloudRestored"},
        {M::CloudDelete{{"i"}}, 120, "cloudItems"},
        {M::CloudUndelete{{"i"}}, 120, "cloudItems"},
        {M::CloudOffloadPlan{{"/x"}}, 600, "plan"},
        {M::CloudSession{}, {}, "cloudSession"},
    };
    return table;
}

// Sends a method through the typed call of its own record.
void callTyped(const AgentClient& client, const BMMethod& method) {
    // std::visit hands over the alternative's static type, so the call overload for that record
    // runs with its own result check.
    std::visit([&](const auto& chosen) { client.call(chosen); }, method.value);
}

TEST(AgentClientThreads, EveryTypedOperationSendsItsMethodAndAcceptsOnlyItsResult) {
    std::mutex mutex;
    BMMethod lastMethod;
    std::atomic<bool> answerWrongly = false;
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity&) {
        std::lock_guard lock(mutex);
        lastMethod = method;
        std::string expected;
        for (const auto& op : operations()) {
            // Finds the result kind for the received method by case name; the loop keeps the last
            // matching row.
            if (op.method.caseName() == method.caseName()) expected = op.result;
        }
        // The wrong answer is pong for every method except Ping, which gets plan instead, so each
        // method receives a kind other than its own.
        const std::string answer = !answerWrongly ? expected : expected == "pong" ? "plan" : "pong";
        return BMOutcome::success(resultsByCase().at(answer));
    }));
    const AgentClient client = harness.client();
    // Pins the row count, so adding or removing a row without updating this number fails here.
    ASSERT_EQ(operations().size(), 46u);
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.method.caseName());
        answerWrongly = false;
        EXPECT_NO_THROW(callTyped(client, op.method));
        {
            std::lock_guard lock(mutex);
            // Read under the mutex because the handler wrote it on another thread.
            EXPECT_TRUE(lastMethod == op.method);
        }

        // A well-formed success of the wrong kind must be refused with invalidResponse and this
        // fixed message.
        answerWrongly = true;
        try {
            callTyped(client, op.method);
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
    // Records each method and fails it at once, so the time-out is read back from the method the
    // agent actually received.
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity&) {
        std::lock_guard lock(mutex);
        sent.push_back(method);
        return BMOutcome::failure(BMError(BMErrorCode::internalError, "stop"));
    }));
    const AgentClient client = harness.client();
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.method.caseName());
        EXPECT_THROW(callTyped(client, op.method), BMError);
        std::lock_guard lock(mutex);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(AgentClient::operationTimeout(sent.back()), op.timeout);
    }

    // A clean that moves anything to the cloud, by its mode or by any item's override, gets 21600
    // s. Other modes stay at 1800 s, even with delete or trash overrides.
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
    // A negative wait clamps to 0, and a 30 s wait gets 600 s on top: 630.
    EXPECT_EQ(AgentClient::approvalTimeout(-600), 0.0);
    EXPECT_EQ(AgentClient::approvalTimeout(30), 630.0);
}

}  // namespace
}  // namespace tidora

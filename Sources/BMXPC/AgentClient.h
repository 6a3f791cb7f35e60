#pragma once
// The one way an executable other than the agent talks to it: each call is one request and one
// reply over a connection of its own, with no retries and nothing kept between calls. The typed
// call fixes each method's time-out and the result kind it must be answered with.
//
// Every failure is a BMError. Calls block the calling thread; one client may be used from any
// number of threads at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "BMProtocol/BMError.h"
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/ResultOf.h"

namespace tidora {

class AgentClient {
public:
    // The agent's socket is found from the service name in the runtime folder.
    AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout);
    // Tests: the agent's socket at an explicit path.
    AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout,
                std::filesystem::path socket);

    const std::string& serviceName() const { return m_serviceName; }
    const ClientInfo& clientInfo() const { return m_clientInfo; }
    // Seconds a call waits for its reply when it names no time-out of its own.
    double timeout() const { return m_timeout; }

    // One exchange with the agent. The time-out counts from the moment the request is handed to
    // the connection; the first of reply, failure and time-out ends the call, and a reply that
    // comes later is never read. Throws BMError.
    BMResult send(const BMMethod& method, std::optional<double> timeout) const;

    // 21,600 s when the clean may move anything to the cloud drive, else 1,800 s.
    static double cleanTimeout(const CleanRequest& request);
    // waitSeconds plus 600 s, unclamped.
    static double approvalTimeout(std::int64_t waitSeconds);
    // The time-out of a method's typed call; nothing where it is the client's default.
    static std::optional<double> operationTimeout(const BMMethod& method);

    // The agent's methods by name, each the typed call of its method.
    AgentInfo ping() const;
    DoctorReport doctor() const;
    PathVerdict evaluatePath(std::string path) const;
    std::vector<CleaningRule> rules() const;
    CleanPlan scan(ScanOptions options) const;
    CleanPlan plan(std::string id) const;
    OperationSummary clean(CleanRequest request) const;
    std::vector<OperationSummary> history(std::int64_t limit) const;
    OperationSummary operation(std::string id) const;
    OperationSummary undo(std::string operationID) const;
    std::vector<InstalledApp> apps(AppListOptions options) const;
    CleanPlan uninstallPlan(std::string app) const;
    std::vector<UserPreference> preferences() const;
    UserPreference setPreference(std::string path, PreferenceAction action,
                                 std::optional<std::string> note) const;
    std::vector<UserPreference> removePreference(std::string id) const;
    std::vector<LearnedPattern> learnedPatterns(std::int64_t limit) const;
    std::vector<LearnedPattern> forget(std::string patternKey) const;
    AutomationSettings automationSettings() const;
    AutomationSettings setAutomationSettings(AutomationSettings settings) const;
    ApprovalRequest requestApproval(CleanRequest request, std::optional<std::string> title,
                                    std::optional<std::string> note) const;
    ApprovalRequest approval(std::string id, std::int64_t waitSeconds) const;
    std::vector<ApprovalRequest> pendingApprovals() const;
    ApprovalRequest resolveApproval(std::string id, bool approve) const;
    UsageNode diskUsage(std::string path) const;
    ScanProgress startScan(ScanOptions options) const;
    ScanProgress scanProgress(std::string id) const;
    std::vector<QuarantinedItem> quarantine() const;
    std::vector<QuarantinedItem> restoreQuarantined(std::vector<QuarantineReference> items) const;
    std::vector<QuarantinedItem> purgeQuarantined(std::vector<QuarantineReference> items) const;
    PurgeStatus purgeStatus() const;
    CleanProgress cleanProgress(std::string planID) const;
    CleaningSettings cleaningSettings() const;
    CleaningSettings setCleaningSettings(CleaningSettings settings) const;
    ScheduleStatus scheduleStatus() const;
    ScheduleStatus runScheduledClean() const;
    CloudStatus cloudStatus() const;
    CloudSignInStarted cloudStartSignIn(std::string email) const;
    CloudStatus cloudVerifySignIn(std::string email, std::string code) const;
    CloudStatus cloudSignOut() const;
    std::vector<CloudItem> cloudList(std::optional<std::string> parentID) const;
    std::vector<CloudItem> cloudTrash() const;
    std::vector<CloudRestoreResult> cloudRestore(std::vector<std::string> itemIDs,
                                                 std::optional<std::string> destination) const;
    std::vector<CloudItem> cloudDelete(std::vector<std::string> itemIDs) const;
    std::vector<CloudItem> cloudUndelete(std::vector<std::string> itemIDs) const;
    CleanPlan cloudOffloadPlan(std::vector<std::string> paths) const;
    CloudSession cloudSession() const;

    // One method, sent with its own time-out (operationTimeout) and answered with the value of
    // the result kind it is answered with (ResultOf); any other kind throws invalid_response.
    //
    //     const CleanPlan plan = client.call(BMMethod::GetPlan{planID});
    template <class Method>
    ResultValue<Method> call(Method method) const {
        return expect<ResultCase<Method>>(sendWithOwnTimeout(BMMethod(std::move(method))));
    }

    // The value of a reply when it is of the kind `Case`, moved out (a folder's usage can hold
    // 100,000 entries); any other kind throws invalid_response. For callers that send() a
    // method themselves.
    template <class Case>
    static decltype(Case::value) expect(BMResult result) {
        if (auto* chosen = std::get_if<Case>(&result.value)) return std::move(chosen->value);
        throw unexpectedResult();
    }

private:
    BMResult sendWithOwnTimeout(const BMMethod& method) const;
    static BMError unexpectedResult();
    std::filesystem::path socketPath() const;

    std::string m_serviceName;
    ClientInfo m_clientInfo;
    double m_timeout;
    std::optional<std::filesystem::path> m_socket;
    // Produced as the product's peers expect; this system has no runtime that enforces it (the
    // agent's identity is checked by its uid instead).
    std::optional<std::string> m_peerRequirement;
};

}  // namespace tidora

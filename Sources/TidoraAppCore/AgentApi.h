#pragma once
// The agent as the application's models call it: one awaitable operation per agent method they
// use, each answered with the payload of the result kind its method gives or a thrown BMError
// (another kind of result is invalid_response, as for AgentClient). Each model owns one AgentApi,
// made with its own default time-out; a method with a time-out of its own (AgentClient::
// operationTimeout) keeps it.
//
// AgentApi is the seam between the models and the transport: ClientAgentApi runs each call on a
// thread of its own over an AgentClient; the tests answer recorded requests in any order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BMProtocol/BMError.h"
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/ResultOf.h"
#include "BMXPC/AgentClient.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi {
public:
    using Reply = std::variant<BMResult, BMError>;
    using Completion = std::function<void(Reply reply)>;

    explicit AgentApi(double defaultTimeout) : m_defaultTimeout(defaultTimeout) {}
    virtual ~AgentApi() = default;
    AgentApi(const AgentApi&) = delete;
    AgentApi& operator=(const AgentApi&) = delete;

    double defaultTimeout() const { return m_defaultTimeout; }
    // The method's own time-out, else this API's default.
    double timeoutOf(const BMMethod& method) const;

    // Sends one request. `done` runs exactly once, on the main thread and never from within
    // send(), with the reply or the failure; it is dropped unheard when the application quits
    // first.
    virtual void send(BMMethod method, double timeout, Completion done) = 0;

    Task<DoctorReport> doctor();
    Task<ScanProgress> startScan(ScanOptions options);
    Task<ScanProgress> scanProgress(std::string id);
    Task<CleanPlan> plan(std::string id);
    Task<OperationSummary> clean(CleanRequest request);
    Task<CleanProgress> cleanProgress(std::string planID);
    Task<OperationSummary> undo(std::string operationID);
    Task<OperationSummary> operation(std::string id);
    Task<std::vector<OperationSummary>> history(std::int64_t limit);
    Task<std::vector<QuarantinedItem>> quarantine();
    Task<std::vector<QuarantinedItem>> restoreQuarantined(std::vector<QuarantineReference> items);
    Task<std::vector<QuarantinedItem>> purgeQuarantined(std::vector<QuarantineReference> items);
    Task<PurgeStatus> purgeStatus();
    Task<CleaningSettings> cleaningSettings();
    Task<CleaningSettings> setCleaningSettings(CleaningSettings settings);
    Task<ScheduleStatus> scheduleStatus();
    Task<ScheduleStatus> runScheduledClean();
    Task<UserPreference> setPreference(std::string path, PreferenceAction action,
                                       std::optional<std::string> note);
    Task<std::vector<ApprovalRequest>> pendingApprovals();
    Task<AutomationSettings> automationSettings();
    Task<AutomationSettings> setAutomationSettings(AutomationSettings settings);
    Task<ApprovalRequest> resolveApproval(std::string id, bool approve);
    Task<CloudStatus> cloudStatus();
    Task<CloudSignInStarted> cloudStartSignIn(std::string email);
    Task<CloudStatus> cloudVerifySignIn(std::string email, std::string code);
    Task<CloudStatus> cloudSignOut();
    Task<std::vector<CloudItem>> cloudList(std::optional<std::string> parentID);
    Task<std::vector<CloudItem>> cloudTrash();
    Task<std::vector<CloudRestoreResult>> cloudRestore(std::vector<std::string> itemIDs,
                                                       std::optional<std::string> destination);
    Task<std::vector<CloudItem>> cloudDelete(std::vector<std::string> itemIDs);
    Task<std::vector<CloudItem>> cloudUndelete(std::vector<std::string> itemIDs);
    Task<CleanPlan> cloudOffloadPlan(std::vector<std::string> paths);
    // A whole scan, answered with its stored plan (900 s).
    Task<CleanPlan> scan(ScanOptions options);
    // The folder with its direct entries, largest first (1,800 s).
    Task<UsageNode> diskUsage(std::string path);
    Task<std::vector<InstalledApp>> apps(AppListOptions options);
    Task<CleanPlan> uninstallPlan(std::string app);
    Task<std::vector<UserPreference>> preferences();
    Task<std::vector<LearnedPattern>> learnedPatterns(std::int64_t limit);
    Task<std::vector<UserPreference>> removePreference(std::string id);
    Task<std::vector<LearnedPattern>> forget(std::string patternKey);

private:
    // The typed call under every operation above: AgentClient's result check, awaited.
    template <class Method>
    Task<ResultValue<Method>> call(Method method);

    double m_defaultTimeout;
};

// The agent over its socket: each call on a thread of `background` through a copy of the
// client; the reply is posted to `mailbox`. Quitting never waits for a call.
class ClientAgentApi final : public AgentApi {
public:
    ClientAgentApi(AgentClient client, Background& background, std::shared_ptr<Mailbox> mailbox);

    void send(BMMethod method, double timeout, Completion done) override;

    // The application's client of the agent's service: kind app, name "Tidora.app", this
    // version, the given default time-out.
    static AgentClient applicationClient(double timeout);

private:
    AgentClient m_client;
    Background& m_background;
    std::shared_ptr<Mailbox> m_mailbox;
};

}  // namespace tidora::app

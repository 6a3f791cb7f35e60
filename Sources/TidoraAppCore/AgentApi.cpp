#include "TidoraAppCore/AgentApi.h"

#include <exception>
#include <utility>

#include "BMProtocol/BMConstants.h"

namespace tidora::app {

namespace {

// Resumes the awaiting task with the agent's reply; throws its failure there.
class AgentRequest {
public:
    AgentRequest(AgentApi& api, BMMethod method) : m_api(api), m_method(std::move(method)) {}
    AgentRequest(AgentRequest&&) = default;
    ~AgentRequest() {
        if (m_state) m_state->pending = false;
    }

    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        m_state = std::make_shared<State>();
        m_state->handle = awaiting;
        const double timeout = m_api.timeoutOf(m_method);
        m_api.send(std::move(m_method), timeout,
                   [weak = std::weak_ptr<State>(m_state)](AgentApi::Reply reply) {
                       const auto state = weak.lock();
                       if (!state || !state->pending) return;
                       state->pending = false;
                       state->reply = std::move(reply);
                       state->handle.resume();
                   });
    }
    BMResult await_resume() {
        const auto state = std::exchange(m_state, {});
        if (auto* failure = std::get_if<BMError>(&*state->reply)) throw std::move(*failure);
        return std::get<BMResult>(std::move(*state->reply));
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool pending = true;
        std::optional<AgentApi::Reply> reply;
    };

    AgentApi& m_api;
    BMMethod m_method;
    std::shared_ptr<State> m_state;
};

}  // namespace

double AgentApi::timeoutOf(const BMMethod& method) const {
    return AgentClient::operationTimeout(method).value_or(m_defaultTimeout);
}

template <class Method>
Task<ResultValue<Method>> AgentApi::call(Method method) {
    BMResult result = co_await AgentRequest(*this, BMMethod(std::move(method)));
    co_return AgentClient::expect<ResultCase<Method>>(std::move(result));
}

Task<DoctorReport> AgentApi::doctor() { return call(BMMethod::Doctor{}); }

Task<ScanProgress> AgentApi::startScan(ScanOptions options) {
    return call(BMMethod::StartScan{std::move(options)});
}

Task<ScanProgress> AgentApi::scanProgress(std::string id) {
    return call(BMMethod::ScanProgress{std::move(id)});
}

Task<CleanPlan> AgentApi::plan(std::string id) { return call(BMMethod::GetPlan{std::move(id)}); }

Task<OperationSummary> AgentApi::clean(CleanRequest request) {
    return call(BMMethod::Clean{std::move(request)});
}

Task<CleanProgress> AgentApi::cleanProgress(std::string planID) {
    return call(BMMethod::CleanProgress{std::move(planID)});
}

Task<OperationSummary> AgentApi::undo(std::string operationID) {
    return call(BMMethod::Undo{std::move(operationID)});
}

Task<OperationSummary> AgentApi::operation(std::string id) {
    return call(BMMethod::GetOperation{std::move(id)});
}

Task<std::vector<OperationSummary>> AgentApi::history(std::int64_t limit) {
    return call(BMMethod::History{limit});
}

Task<std::vector<QuarantinedItem>> AgentApi::quarantine() {
    return call(BMMethod::ListQuarantine{});
}

Task<std::vector<QuarantinedItem>> AgentApi::restoreQuarantined(
    std::vector<QuarantineReference> items) {
    return call(BMMethod::RestoreQuarantined{std::move(items)});
}

Task<std::vector<QuarantinedItem>> AgentApi::purgeQuarantined(
    std::vector<QuarantineReference> items) {
    return call(BMMethod::PurgeQuarantined{std::move(items)});
}

Task<PurgeStatus> AgentApi::purgeStatus() { return call(BMMethod::PurgeStatus{}); }

Task<CleaningSettings> AgentApi::cleaningSettings() {
    return call(BMMethod::GetCleaningSettings{});
}

Task<CleaningSettings> AgentApi::setCleaningSettings(CleaningSettings settings) {
    return call(BMMethod::SetCleaningSettings{std::move(settings)});
}

Task<ScheduleStatus> AgentApi::scheduleStatus() { return call(BMMethod::ScheduleStatus{}); }

Task<ScheduleStatus> AgentApi::runScheduledClean() { return call(BMMethod::RunScheduledClean{}); }

Task<UserPreference> AgentApi::setPreference(std::string path, PreferenceAction action,
                                             std::optional<std::string> note) {
    return call(BMMethod::SetPreference{std::move(path), action, std::move(note)});
}

Task<std::vector<ApprovalRequest>> AgentApi::pendingApprovals() {
    return call(BMMethod::PendingApprovals{});
}

Task<AutomationSettings> AgentApi::automationSettings() {
    return call(BMMethod::GetAutomationSettings{});
}

Task<AutomationSettings> AgentApi::setAutomationSettings(AutomationSettings settings) {
    return call(BMMethod::SetAutomationSettings{std::move(settings)});
}

Task<ApprovalRequest> AgentApi::resolveApproval(std::string id, bool approve) {
    return call(BMMethod::ResolveApproval{std::move(id), approve});
}

Task<CloudStatus> AgentApi::cloudStatus() { return call(BMMethod::CloudStatus{}); }

Task<CloudSignInStarted> AgentApi::cloudStartSignIn(std::string email) {
    return call(BMMethod::CloudStartSignIn{std::move(email)});
}

Task<CloudStatus> AgentApi::cloudVerifySignIn(std::string email, std::string code) {
    return call(BMMethod::CloudVerifySignIn{std::move(email), std::move(code)});
}

Task<CloudStatus> AgentApi::cloudSignOut() { return call(BMMethod::CloudSignOut{}); }

Task<std::vector<CloudItem>> AgentApi::cloudList(std::optional<std::string> parentID) {
    return call(BMMethod::CloudList{std::move(parentID)});
}

Task<std::vector<CloudItem>> AgentApi::cloudTrash() { return call(BMMethod::CloudTrash{}); }

Task<std::vector<CloudRestoreResult>> AgentApi::cloudRestore(
    std::vector<std::string> itemIDs, std::optional<std::string> destination) {
    return call(BMMethod::CloudRestore{std::move(itemIDs), std::move(destination)});
}

Task<std::vector<CloudItem>> AgentApi::cloudDelete(std::vector<std::string> itemIDs) {
    return call(BMMethod::CloudDelete{std::move(itemIDs)});
}

Task<std::vector<CloudItem>> AgentApi::cloudUndelete(std::vector<std::string> itemIDs) {
    return call(BMMethod::CloudUndelete{std::move(itemIDs)});
}

Task<CleanPlan> AgentApi::cloudOffloadPlan(std::vector<std::string> paths) {
    return call(BMMethod::CloudOffloadPlan{std::move(paths)});
}

Task<std::vector<InstalledApp>> AgentApi::apps(AppListOptions options) {
    return call(BMMethod::ListApps{std::move(options)});
}

Task<CleanPlan> AgentApi::uninstallPlan(std::string app) {
    return call(BMMethod::UninstallPlan{std::move(app)});
}

Task<std::vector<UserPreference>> AgentApi::preferences() {
    return call(BMMethod::ListPreferences{});
}

Task<std::vector<LearnedPattern>> AgentApi::learnedPatterns(std::int64_t limit) {
    return call(BMMethod::LearnedPatterns{limit});
}

Task<std::vector<UserPreference>> AgentApi::removePreference(std::string id) {
    return call(BMMethod::RemovePreference{std::move(id)});
}

Task<std::vector<LearnedPattern>> AgentApi::forget(std::string patternKey) {
    return call(BMMethod::ForgetPattern{std::move(patternKey)});
}

ClientAgentApi::ClientAgentApi(AgentClient client, Background& background,
                               std::shared_ptr<Mailbox> mailbox)
    : AgentApi(client.timeout()),
      m_client(std::move(client)),
      m_background(background),
      m_mailbox(std::move(mailbox)) {}

void ClientAgentApi::send(BMMethod method, double timeout, Completion done) {
    m_background.start([client = m_client, method = std::move(method), timeout,
                        done = std::move(done), mailbox = m_mailbox]() mutable {
        Reply reply = BMError(BMErrorCode::internalError, "The agent call did not run");
        try {
            reply = client.send(method, timeout);
        } catch (const BMError& failure) {
            reply = failure;
        } catch (const std::exception& failure) {
            reply = BMError(BMErrorCode::internalError, failure.what());
        }
        mailbox->post([done = std::move(done), reply = std::move(reply)]() mutable {
            done(std::move(reply));
        });
    });
}

AgentClient ClientAgentApi::applicationClient(double timeout) {
    return AgentClient(std::string(BMConstants::agentMachServiceName),
                       ClientInfo{ClientKind::app, "Tidora.app", std::string(BMConstants::version)},
                       timeout);
}

Task<CleanPlan> AgentApi::scan(ScanOptions options) {
    return call(BMMethod::Scan{std::move(options)});
}

Task<UsageNode> AgentApi::diskUsage(std::string path) {
    return call(BMMethod::DiskUsage{std::move(path)});
}

}  // namespace tidora::app

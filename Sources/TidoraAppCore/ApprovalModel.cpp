/*
 * Keeps the approval screen's observables in step with the agent. refresh reads the pending
 * requests and then the settings. handle and resolve both end in a refresh, and approve goes
 * through the owner's check before resolve. Each BMError caught here becomes its message in
 * errorMessage, and a step that succeeds clears it.
 */
#include "TidoraAppCore/ApprovalModel.h"

#include <utility>

#include "BMCoding/Unicode.h"
#include "BMPlatform/UrlOpener.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

ApprovalModel::ApprovalModel(AgentApi& agent, DeviceOwnerAuth& auth, std::function<void()> activate)
    : m_agent(agent), m_auth(auth), m_activate(std::move(activate)) {}

Task<void> ApprovalModel::refresh() {
    try {
        // The pending list is stored before the settings are asked for, so a failed settings call
        // leaves the new list shown with the error set.
        std::vector<ApprovalRequest> pending = co_await m_agent.call<BMMethod::PendingApprovals>();
        m_pending.set(std::move(pending));
        AutomationSettings settings = co_await m_agent.call<BMMethod::GetAutomationSettings>();
        m_settings.set(std::move(settings));
        m_errorMessage.set(std::nullopt);
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
}

bool ApprovalModel::isTidoraURL(std::string_view text) {
    if (!UrlOpener::isValidURL(text)) return false;
    return text.substr(0, text.find(':')) == "tidora";
}

Task<void> ApprovalModel::handle(std::string url) {
    if (!isTidoraURL(url)) co_return;
    m_activate();
    co_await refresh();
}

std::string ApprovalModel::authenticationReason(const ApprovalRequest& request) {
    return "approve " + Unicode::lowercased(request.title) + " requested by " +
           request.requester.name;
}

Task<void> ApprovalModel::approve(ApprovalRequest request) {
    // Reads the settings as the agent last answered them, at the moment of the call.
    if (m_settings->requireAuthentication) {
        const DeviceOwnerAuth::Outcome outcome =
            co_await m_auth.evaluate(authenticationReason(request));
        // An error from the check is shown. A plain refusal below returns with no message and asks
        // the agent nothing.
        if (outcome.error) {
            m_errorMessage.set("Not approved: " + *outcome.error);
            co_return;
        }
        if (!outcome.approved) co_return;
    }
    co_await resolve(std::move(request), true);
}

Task<void> ApprovalModel::resolve(ApprovalRequest request, bool approve) {
    m_isWorking.set(true);
    try {
        const ApprovalRequest answered =
            co_await m_agent.call<BMMethod::ResolveApproval>(request.id, approve);
        m_errorMessage.set(std::nullopt);
        const bool notRun =
            answered.status == ApprovalStatus::failed || answered.status == ApprovalStatus::expired;
        // Only approvals report a problem, so a denial answered failed or expired stays silent. A
        // missing agent message shows as empty text.
        if (approve && notRun)
            m_problem.set(
                Problem{.title = request.title, .message = answered.message.value_or("")});
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    // Runs after a failure too, so answered requests drop out of the list. isWorking stays true
    // until this refresh ends.
    co_await refresh();
    m_isWorking.set(false);
}

Task<void> ApprovalModel::saveSettings(std::function<void(AutomationSettings&)> change) {
    // Named, not written inside the co_await: GCC 12 destroys such a lambda twice.
    const auto send = [this](AutomationSettings settings) {
        return m_agent.call<BMMethod::SetAutomationSettings>(std::move(settings));
    };
    try {
        co_await m_settingsSaves.save(std::move(change), send);
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
}

}  // namespace tidora::app

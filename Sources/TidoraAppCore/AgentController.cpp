/*
 * Tracks the background agent's login item and the agent's health, publishing both through
 * observable fields. refresh reads the login item's status on a background thread, then asks the
 * agent for its doctor report. Registering or unregistering also runs off the main thread and
 * always ends with a refresh, so the published state follows every action.
 */
#include "TidoraAppCore/AgentController.h"

#include <exception>
#include <utility>

#include "BMPlatform/UrlOpener.h"
#include "BMProtocol/BMConstants.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

AgentController::AgentController(AgentApi& agent, Background& background,
                                 std::shared_ptr<LoginItem> loginItem, OpenAddress openAddress)
    : m_agent(agent),
      m_background(background),
      m_loginItem(std::move(loginItem)),
      m_openAddress(std::move(openAddress)) {}

AgentController::ServiceState AgentController::serviceState(LoginItem::Status status) {
    switch (status) {
    case LoginItem::Status::notRegistered: return ServiceState::notRegistered;
    case LoginItem::Status::enabled: return ServiceState::enabled;
    case LoginItem::Status::requiresApproval: return ServiceState::requiresApproval;
    case LoginItem::Status::notFound: return ServiceState::notFound;
    case LoginItem::Status::unknown: return ServiceState::unknown;
    }
    // Reached only with a status value outside the listed cases.
    return ServiceState::unknown;
}

Task<void> AgentController::refresh() {
    m_isRefreshing.set(true);
    // Lambdas are named before they are awaited: GCC 12 destroys a lambda written inside a co_await
    // operand twice.
    const auto readStatus = [item = m_loginItem] { return item->status(); };
    // The login item call may block, so it runs on the background and the task resumes with its
    // result.
    const LoginItem::Status status = co_await offMain(m_background, readStatus);
    m_serviceState.set(serviceState(status));
    std::optional<DoctorReport> report;
    std::optional<BMError> failure;
    try {
        report = co_await m_agent.call<BMMethod::Doctor>();
    } catch (const BMError& error) {
        failure = error;
    }
    // A report clears any connection error. Without a report, the call threw, so failure holds its
    // error.
    if (report) {
        m_report.set(std::move(report));
        m_connectionError.set(std::nullopt);
    } else {
        m_report.set(std::nullopt);
        // A login item that is not enabled explains by itself why the agent does not answer.
        if (*m_serviceState == ServiceState::enabled)
            m_connectionError.set(failure->message);
        else
            m_connectionError.set(std::nullopt);
    }
    m_isRefreshing.set(false);
}

// `change` is a member of LoginItem called on the shared item. Its exception text is appended to
// `failure` to form the action error, e.g. "Could not register the background agent: " followed by
// the message.
Task<void> AgentController::changeRegistration(void (LoginItem::*change)(), std::string failure) {
    m_actionError.set(std::nullopt);
    try {
        const auto run = [item = m_loginItem, change] { (item.get()->*change)(); };
        co_await offMain(m_background, run);
    } catch (const std::exception& error) {
        m_actionError.set(failure + error.what());
    }
    // Refreshes even after a failed change, so the published state matches the login item as it is
    // now.
    co_await refresh();
}

Task<void> AgentController::enableAgent() {
    co_await changeRegistration(&LoginItem::register_, "Could not register the background agent: ");
    // When registering leaves the item waiting for approval, the system's login items settings
    // open so the user can give it.
    if (*m_serviceState == ServiceState::requiresApproval) openLoginItems();
}

Task<void> AgentController::disableAgent() {
    // Not a coroutine: it hands back the registration task itself.
    return changeRegistration(&LoginItem::unregister,
                              "Could not unregister the background agent: ");
}

void AgentController::openLoginItems() {
    m_background.start([item = m_loginItem] { item->openSystemSettingsLoginItems(); });
}

void AgentController::openFullDiskAccess() {
    const std::string address(BMConstants::fullDiskAccessSettingsURL);
    // An address that fails validation opens nothing; opening runs on the background with a copy
    // of the opener.
    if (!UrlOpener::isValidURL(address)) return;
    m_background.start([open = m_openAddress, address] { open(address); });
}

}  // namespace tidora::app

#pragma once
// The application's side of approval requests: the agent's pending requests and its automation
// settings, the URLs that announce a new request, and the user's decision, behind the device
// owner's check when the settings ask for it. One model for the whole application; its AgentApi
// has a default time-out of 30 s. It never polls: it reads the agent at start-up, on every
// activation, for every "tidora" URL, after each decision and when the Settings screen shows.
//
// Main thread only; operations may overlap and the last assignment wins. Failures end as the
// agent's message in errorMessage. Beyond the plain design, an approval the agent answers as
// failed or expired is reported through `problem`, so that the user learns the clean did not run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/Approval.h"
#include "TidoraAppCore/DeviceOwnerAuth.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/SaveQueue.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

class ApprovalModel {
public:
    // An approval that the agent did not carry out: the request's title and the agent's message.
    struct Problem {
        std::string title;
        std::string message;

        friend bool operator==(const Problem&, const Problem&) = default;
    };

    // `activate` brings the application to the front.
    ApprovalModel(AgentApi& agent, DeviceOwnerAuth& auth, std::function<void()> activate);

    // Oldest first, as the agent lists them.
    const Observable<std::vector<ApprovalRequest>>& pending() const { return m_pending; }
    Observable<AutomationSettings>& settings() { return m_settings; }
    const Observable<AutomationSettings>& settings() const { return m_settings; }
    // From the start of a decision until the refresh after it has ended.
    const Observable<bool>& isWorking() const { return m_isWorking; }
    Observable<std::optional<std::string>>& errorMessage() { return m_errorMessage; }
    const Observable<std::optional<std::string>>& errorMessage() const { return m_errorMessage; }
    // Set when an approval was answered failed or expired; the shell shows it and clears it.
    Observable<std::optional<Problem>>& problem() { return m_problem; }

    Task<void> refresh();
    // For a "tidora" URL (case-sensitive scheme): brings the application forward and refreshes;
    // any other text changes nothing and asks nothing.
    Task<void> handle(std::string url);
    // Approves, after the owner's check when the settings require it.
    Task<void> approve(ApprovalRequest request);
    Task<void> resolve(ApprovalRequest request, bool approve);
    // Saves the automation settings with `change` applied, after the saves before it, on the
    // settings the agent answered last. A failure's message goes to errorMessage.
    Task<void> saveSettings(std::function<void(AutomationSettings&)> change);

    // "tidora" when the text is a URL of that scheme; the scheme is compared as written.
    static bool isTidoraURL(std::string_view text);
    // "approve <title, lower-cased> requested by <requester's name>".
    static std::string authenticationReason(const ApprovalRequest& request);

private:
    AgentApi& m_agent;
    DeviceOwnerAuth& m_auth;
    std::function<void()> m_activate;

    Observable<std::vector<ApprovalRequest>> m_pending;
    Observable<AutomationSettings> m_settings{AutomationSettings::default_};
    Observable<bool> m_isWorking{false};
    Observable<std::optional<std::string>> m_errorMessage;
    Observable<std::optional<Problem>> m_problem;
    SaveQueue<AutomationSettings> m_settingsSaves{m_settings};
};

}  // namespace tidora::app

#pragma once
// The application's view of the background agent: its login item (registered, waiting for the
// user, missing) and its health report, with the last error texts, and the ways the user acts on
// them: register, unregister, open the Full Disk Access settings. Made once at start; refreshed
// when a caller asks, never on its own. Its AgentApi has a default time-out of 10 s.
//
// Main thread only. The login item's calls and the opening of an address block (they run
// systemctl and the desktop's opener), so they run in the background and the results come back
// to the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BMPlatform/LoginItem.h"
#include "BMProtocol/Health.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

class AgentController {
public:
    enum class ServiceState { unknown, notRegistered, requiresApproval, enabled, notFound };
    // Opens an address with the desktop (UrlOpener::open in the application); may block.
    using OpenAddress = std::function<void(const std::string& address)>;

    // No platform or agent call. `loginItem` is shared with the background work that uses it.
    AgentController(AgentApi& agent, Background& background, std::shared_ptr<LoginItem> loginItem,
                    OpenAddress openAddress);

    const Observable<ServiceState>& serviceState() const { return m_serviceState; }
    const Observable<std::optional<DoctorReport>>& report() const { return m_report; }
    // The health query's failure while the login item is enabled; none otherwise.
    const Observable<std::optional<std::string>>& connectionError() const {
        return m_connectionError;
    }
    // The last failed register or unregister, until the next one starts.
    const Observable<std::optional<std::string>>& actionError() const { return m_actionError; }
    const Observable<bool>& isRefreshing() const { return m_isRefreshing; }

    // Reads the login item's state and asks the agent for its health report. Never fails;
    // overlapping refreshes each run in full and the last to end wins.
    Task<void> refresh();
    // Registers the agent, refreshes, and opens Login Items when the system waits for the user.
    Task<void> enableAgent();
    Task<void> disableAgent();
    // Opens the Full Disk Access settings in the background; returns at once.
    void openFullDiskAccess();
    // Opens the login items' settings, where the user allows the agent, in the background.
    void openLoginItems();

    static ServiceState serviceState(LoginItem::Status status);

private:
    // Clears the action error, runs `change` of the login item in the background (a failure's
    // text after `failure`), then refreshes.
    Task<void> changeRegistration(void (LoginItem::*change)(), std::string failure);

    AgentApi& m_agent;
    Background& m_background;
    std::shared_ptr<LoginItem> m_loginItem;
    OpenAddress m_openAddress;

    Observable<ServiceState> m_serviceState{ServiceState::unknown};
    Observable<std::optional<DoctorReport>> m_report;
    Observable<std::optional<std::string>> m_connectionError;
    Observable<std::optional<std::string>> m_actionError;
    Observable<bool> m_isRefreshing{false};
};

}  // namespace tidora::app

#pragma once
// TidoraAgent: the background process that owns every change the system makes to the disk. Its
// start-up pass builds the long-lived objects in a fixed order (logger, own team, agent info, data
// folder, former data, quarantine folder, history database, safety policy, cloud service, engine,
// request handler), starts serving the socket, arms the purge, schedule and cloud timers and logs
// that it started. The process then waits for SIGTERM or SIGINT and stops: first the cloud
// service's transfers are cancelled (a move then fails and keeps its file), so that no call waits
// on the network; then, in the reverse order of making, the listener (waiting for the calls that
// run), the timers (waiting for their runs), the engine and the cloud service.
//
// Tests build an AgentProcess in their own process with shorter timings, a socket and a log of
// their own; run() is the executable's entry.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BMPlatform/Logger.h"
#include "BMPlatform/RepeatingTimer.h"
#include "BMPlatform/SerialQueue.h"
#include "BMProtocol/Health.h"
#include "FileProvider/Manager.h"
#include "SafetyGuard/SafetyGuard.h"
#include "TidoraAgent/AgentTimers.h"
#include "TidoraAgent/ApprovalPresenter.h"

namespace tidora {

class AgentListener;
class CloudService;
class Engine;
class OperationStore;
class RequestHandler;

namespace agent {

class AgentProcess {
public:
    struct Options {
        // The user's home folder; by default HomeFolder::path(). The user's Trash is the home
        // Trash of $XDG_DATA_HOME, but for a home given here the default place inside it.
        std::optional<std::string> home;
        // The socket; by default the agent's socket in the runtime folder.
        std::optional<std::filesystem::path> socket;
        AgentTimers::Schedules timers;
        // Must outlive the process object.
        const TimerClock* clock = &TimerClock::system();
        // Where log lines go; by default standard error.
        Logger::Sink logSink;
        // How an approval address is opened; by default the desktop's opener.
        ApprovalPresenter::Opener openURL;
    };

    // Runs the start-up pass; requests are served when it returns. Throws std::runtime_error, before
    // the data folder is touched, when the socket cannot be had (another agent answers on it, or
    // the runtime folder is refused), and std::invalid_argument for a home folder that is no
    // absolute path. Every later failure is logged and worked around.
    explicit AgentProcess(Options options);
    // Stops: see the top of this file.
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    const AgentInfo& agentInfo() const { return m_agentInfo; }
    const std::filesystem::path& socketPath() const;

    // The executable's entry: starts the agent, waits for SIGTERM or SIGINT and stops it. Returns
    // the exit status: 0 after a stop, 1 when the agent could not start.
    static int run();

    // Tells the cloud drive to read its working set again: asks the File Provider manager for the
    // drive's domain ("tddrive", "tdDrive") in `environment`, signals its working set and waits for
    // the answer. Returns at once, logging nothing, when the domain is not added; a failed signal
    // is a debug line "drive not signalled: <description>" on `log`. Nothing is retried; never
    // throws. Any thread.
    static void signalCloudDrive(const FileProvider::Manager::Environment& environment,
                                 const Logger& log);

    // The agent's cloud service: the address of BM_CLOUD_URL when it is https, or http to a
    // loopback host (anything else is dropped), else the built-in one; the session in the
    // Keychain stand-in (support + "/Keychain", service "com.tidora.cloud", account "session")
    // for a build signed with a team, else in support + "/cloud-session.dev.json"; the
    // machine's name (ProcessInfo::machineName). `history` lets restores go back to where this
    // machine moved items from; `signalDrive` is the drive signal (the agent's is
    // signalCloudDrive for its home).
    static std::shared_ptr<CloudService> makeCloudService(
        const SafetyGuard& safety, const std::string& support, bool signedBuild,
        std::shared_ptr<OperationStore> history = {}, const Logger::Sink& logSink = {},
        std::function<void()> signalDrive = {});

    CloudService& cloud() const { return *m_cloud; }
    // For programs that drive the agent in their own process (the load benchmark).
    Engine& engine() const { return *m_engine; }

private:
    // The start-up steps, in the order the constructor takes them.

    // Takes the agent's socket; calls wait until the listener is resumed.
    void takeSocket();
    // Settles the home, the data folder (migrated, user-only) and the history database (or why it
    // is unavailable); the quarantine folder's path.
    std::string openDataFolder();
    // The safety guard of the home, with the agent's own bundle protected.
    SafetyGuard makeSafetyGuard() const;
    // The cloud service and the engine over it.
    void makeEngine(const SafetyGuard& safety, const std::string& quarantineRoot);
    // The purge, automatic-clean and cloud timers; a failure stops the listener and passes on.
    void startTimers();

    Options m_options;
    Logger m_log;
    std::optional<std::string> m_team;
    AgentInfo m_agentInfo;
    std::string m_home;
    std::string m_dataFolder;
    std::optional<std::string> m_storageProblem;

    // Declared in the order they are made; the destructor takes them down in the reverse order.
    std::unique_ptr<AgentListener> m_listener;
    SerialQueue m_mainQueue;
    std::shared_ptr<OperationStore> m_store;
    std::shared_ptr<CloudService> m_cloud;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<RequestHandler> m_handler;
    std::unique_ptr<RepeatingTimer> m_purgeTimer;
    std::unique_ptr<RepeatingTimer> m_scheduleTimer;
    std::unique_ptr<RepeatingTimer> m_cloudTimer;
};

}  // namespace agent
}  // namespace tidora

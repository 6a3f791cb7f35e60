#include "TidoraAgent/AgentProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "BMCloud/HttpSession.h"
#include "BMEngine/Cloud/CloudService.h"
#include "BMEngine/Engine.h"
#include "BMEngine/RequestHandler.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngine/Scan/RunningApps.h"
#include "BMEngine/Store/LegacyData.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/PermissionInspector.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/ProcessMemory.h"
#include "BMPlatform/Trash.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/CloudConstants.h"
#include "BMXPC/AgentListener.h"
#include "BMXPC/CodeSigning.h"
#include "SafetyGuard/SafetyPolicy.h"
#include "TidoraAgent/CurrentAgentInfo.h"

namespace tidora::agent {

namespace {

constexpr const char* databaseName = "tidora.sqlite";

Logger makeLogger(const char* category, const Logger::Sink& sink) {
    const std::string subsystem(BMConstants::logSubsystem);
    return sink ? Logger(subsystem, category, sink) : Logger(subsystem, category);
}

void logMigration(const Logger& log, const LegacyData::Outcome& outcome) {
    if (const auto* moved = std::get_if<LegacyData::Outcome::Moved>(&outcome.value)) {
        log.notice("moved Brightmop data to Tidora (" + std::to_string(moved->rebased) +
                   " quarantined item(s) repointed)");
    } else if (const auto* failed = std::get_if<LegacyData::Outcome::Failed>(&outcome.value)) {
        log.log(Logger::Level::fault, "could not move Brightmop data: " + failed->description);
    } else if (std::holds_alternative<LegacyData::Outcome::KeptBoth>(outcome.value)) {
        log.error("both Brightmop and Tidora data folders exist; Brightmop's is left as it is");
    }
}

// The write end of the pipe the stop signals are reported through.
int stopPipeWrite = -1;

extern "C" void reportStopSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(stopPipeWrite, &number, 1);
    errno = saved;
}

}  // namespace

AgentProcess::AgentProcess(Options options)
    : m_options(std::move(options)), m_log(makeLogger("agent", m_options.logSink)) {
    // Each call has a thread of its own: sharing a few arenas keeps what calls free for the next.
    ProcessMemory::limitArenas(4);
    if (!m_options.openURL) m_options.openURL = ApprovalPresenter::desktopOpener(m_log);
    m_team = CodeSigning::currentTeamIdentifier();
    m_agentInfo = CurrentAgentInfo::current(m_team, Date::now());

    takeSocket();
    const std::string quarantineRoot = openDataFolder();
    const SafetyGuard safety = makeSafetyGuard();
    makeEngine(safety, quarantineRoot);

    // A history emptied or deleted while the agent was stopped leaves quarantine folders no record
    // names; they are kept and reported (here and in the doctor report), never purged silently.
    for (const Quarantine::UnrecordedFolder& folder : m_engine->quarantine().unrecordedFolders()) {
        m_log.error("quarantine folder " + folder.path + " (" + std::to_string(folder.bytes) +
                    " bytes) is not in the history; it is kept as it is");
    }

    m_handler = std::make_unique<RequestHandler>(m_agentInfo, safety, PermissionInspector(m_home),
                                                 *m_engine, m_storageProblem);
    m_listener->resume();
    startTimers();

    m_log.notice("TidoraAgent " + std::string(BMConstants::version) + " started, pid " +
                 std::to_string(m_agentInfo.pid) + ", team " + m_team.value_or("ad-hoc"));
}

void AgentProcess::takeSocket() {
    // The socket is taken before anything touches the data folder, so that a second agent stops
    // here while the first goes on using the database. Calls are accepted only once the handler
    // exists (resume() in the constructor).
    AgentListener::Options listening;
    listening.socket = m_options.socket;
    listening.isQuick = RequestHandler::isQuickCall;
    m_listener = std::make_unique<AgentListener>(
        std::string(BMConstants::agentMachServiceName),
        [this](const std::string& request, const PeerIdentity& peer) {
            return m_handler->handle(request, peer);
        },
        listening);
}

std::string AgentProcess::openDataFolder() {
    m_home = m_options.home ? *m_options.home : HomeFolder::path();
    const std::string applicationSupport = m_home + "/Library/Application Support";
    m_dataFolder = applicationSupport + "/Tidora";
    const std::string quarantineRoot = m_dataFolder + "/Quarantine";

    logMigration(m_log, LegacyData::migrate(applicationSupport, m_dataFolder, databaseName));

    // What the data folder holds is for the user alone, whatever folders it came from allowed; a
    // folder made by an earlier version is tightened. A failure here shows when the engine first
    // quarantines or purges.
    for (const std::string& folder : {m_dataFolder, quarantineRoot}) {
        Directory::makeFolders(folder, 0700);
        Directory::restrictMode(folder, 0700);
    }

    try {
        m_store = std::make_shared<OperationStore>(m_dataFolder + "/" + databaseName);
    } catch (const std::exception& error) {
        m_log.log(Logger::Level::fault,
                  std::string("history database unavailable: ") + error.what());
        m_storageProblem = error.what();
    }
    return quarantineRoot;
}

SafetyGuard AgentProcess::makeSafetyGuard() const {
    std::vector<PathRule> protectedBundle;
    if (m_agentInfo.bundlePath)
        protectedBundle.push_back({*m_agentInfo.bundlePath, "Tidora itself"});
    // A home given to the agent (a test's) keeps its Trash in it, whatever the data home says.
    const std::string trash =
        m_options.home ? Trash::homeFolder(m_home, std::nullopt) : Trash::homeFolder(m_home);
    return SafetyGuard(SafetyPolicy::standard(m_home, protectedBundle, trash));
}

void AgentProcess::makeEngine(const SafetyGuard& safety, const std::string& quarantineRoot) {
    // Only the domain's record in the home is needed to signal it: no bundle is started.
    const FileProvider::Manager::Environment drive{.home = m_home, .application = {}};
    m_cloud = makeCloudService(
        safety, m_dataFolder, m_team.has_value(), m_store, m_options.logSink,
        [drive, log = makeLogger("cloud", m_options.logSink)] { signalCloudDrive(drive, log); });

    m_engine = std::make_unique<Engine>(Engine::Services{
        .rules = BuiltinRules::all(safety.policy().homeTrash(), safety.policy().home()),
        .safety = safety,
        .quarantineRoot = quarantineRoot,
        .store = m_store,
        .appLocator =
            [](const std::vector<std::string>& ids) {
                return RunningApps::knownToLaunchServices(ids);
            },
        .runningApps = [] { return RunningApps::bundleIdentifiers(); },
        .presentApproval =
            [this](const std::string& id) {
                m_mainQueue.post([this, id] { ApprovalPresenter::present(id, m_options.openURL); });
            },
        .cloud = m_cloud,
        .configuration = {.planLifetime = 1'800, .maxPlans = 10, .approvalLifetime = 600},
    });
}

void AgentProcess::startTimers() {
    const TimerClock& clock = *m_options.clock;
    try {
        m_purgeTimer = AgentTimers::startPurgeTimer(m_engine->quarantine(), m_log,
                                                    m_options.timers.purge, clock);
        m_scheduleTimer = AgentTimers::startScheduleTimer(m_engine->automaticClean(),
                                                          makeLogger("schedule", m_options.logSink),
                                                          m_options.timers.schedule, clock);
        m_cloudTimer = AgentTimers::startCloudTimer(
            [cloud = m_cloud] {
                try {
                    cloud->poll();
                } catch (const std::exception&) {
                    // A poll reports nothing; the next fire tries again.
                }
            },
            m_options.timers.cloud, clock);
    } catch (...) {
        // No thread for a timer: the calls already served end before the handler goes.
        m_listener.reset();
        throw;
    }
}

AgentProcess::~AgentProcess() {
    // Calls waiting on the cloud drive end now, so that the listener below is not held up by them.
    m_cloud->stop();
    // No new calls, and the running ones finish, before anything they use goes.
    m_listener.reset();
    m_purgeTimer.reset();
    m_scheduleTimer.reset();
    m_cloudTimer.reset();
    m_handler.reset();
    m_engine.reset();
}

const std::filesystem::path& AgentProcess::socketPath() const { return m_listener->socketPath(); }

void AgentProcess::signalCloudDrive(const FileProvider::Manager::Environment& environment,
                                    const Logger& log) {
    const FileProvider::Domain domain{
        .identifier = std::string(CloudConstants::domainIdentifier),
        .displayName = std::string(CloudConstants::domainDisplayName)};
    std::optional<FileProvider::Manager> manager;
    try {
        manager = FileProvider::Manager::forDomain(environment, domain);
    } catch (const std::exception&) {
        // The record of the domains cannot be read: no manager is to be had, as when none was added.
    }
    if (!manager) return;
    try {
        manager->signalEnumerator(FileProvider::ItemIdentifier::workingSet());
    } catch (const std::exception& error) {
        log.log(Logger::Level::debug, std::string("drive not signalled: ") + error.what());
    }
}

std::shared_ptr<CloudService> AgentProcess::makeCloudService(
    const SafetyGuard& safety, const std::string& support, bool signedBuild,
    std::shared_ptr<OperationStore> history, const Logger::Sink& logSink,
    std::function<void()> signalDrive) {
    std::string serviceURL(CloudConstants::defaultServiceURL);
    if (const char* override = std::getenv("BM_CLOUD_URL");
        override != nullptr && HttpSession::isAllowedAddress(override)) {
        serviceURL = override;
    }
    std::shared_ptr<CloudCredentialStore> store;
    if (signedBuild) {
        store = std::make_shared<KeychainCredentialStore>(Keychain(support + "/Keychain"),
                                                          "com.tidora.cloud", "session");
    } else {
        store = std::make_shared<FileCredentialStore>(support + "/cloud-session.dev.json");
    }
    return std::make_shared<CloudService>(CloudService::Services{
        .serviceURL = serviceURL,
        .store = std::move(store),
        .deviceName = ProcessInfo::machineName(),
        .safety = safety,
        .session = std::make_shared<const HttpSession>(),
        .signalDrive = std::move(signalDrive),
        .history = std::move(history),
        .logSink = logSink,
    });
}

int AgentProcess::run() {
    const Logger log = makeLogger("agent", {});

    // The stop signals only write their number into a pipe that this thread waits on; handlers
    // (unlike a blocked signal mask) are not passed on to the programs the agent starts.
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
        log.log(Logger::Level::fault, "could not start: no pipe for the stop signals");
        return 1;
    }
    stopPipeWrite = stopPipe[1];
    struct sigaction action {};
    action.sa_handler = reportStopSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    std::unique_ptr<AgentProcess> agent;
    try {
        agent = std::make_unique<AgentProcess>(Options{});
    } catch (const std::exception& error) {
        log.log(Logger::Level::fault, std::string("could not start: ") + error.what());
        return 1;
    }

    // Waiting in poll rather than read lets a checked build's runtime deliver the signal to its
    // handler while this thread waits.
    unsigned char signal = 0;
    for (;;) {
        pollfd entry{stopPipe[0], POLLIN, 0};
        if (::poll(&entry, 1, -1) < 0 && errno != EINTR) break;
        if ((entry.revents & POLLIN) != 0 && ::read(stopPipe[0], &signal, 1) == 1) break;
    }
    log.notice("stopping on signal " + std::to_string(signal));
    agent.reset();
    return 0;
}

}  // namespace tidora::agent

#include "FileProvider/Manager.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/Bundle.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/LoginItem.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/SystemError.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/HostSetup.h"
#include "FileProvider/Host/Replica.h"

namespace tidora::FileProvider {

namespace {

using namespace std::chrono_literals;

// Answers "unknown" when a host listens: the cheapest question there is.
bool hostAnswers(const std::string& identifier) {
    try {
        ControlSocket::send(ControlSocket::path(identifier), "ping", 5s);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The program of the application's File Provider plug-in: the first plug-in, by name, whose
// Info.plist names a principal class.
std::optional<std::filesystem::path> extensionProgram(const std::filesystem::path& application) {
    std::vector<std::string> names;
    Directory::listNames(Bundle::plugInsFolder(application).string(), names);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::filesystem::path plugIn = Bundle::plugInsFolder(application) / name;
        if (plugIn.extension() != ".appex") continue;
        if (!Bundle::infoString(plugIn, {"NSExtension", "NSExtensionPrincipalClass"})) continue;
        const auto program = Bundle::plugInProgram(plugIn);
        if (Directory::isExecutableFile(program.string())) return program;
    }
    return std::nullopt;
}

// Starts the host detached and waits for its word on a pipe: "ready", or why it failed.
void startDetached(const Manager::Environment& environment, const std::filesystem::path& program,
                   const Domain& domain) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw Error::posix(errno);
    Directory::UniqueFd reading(pipeFds[0]);
    Directory::UniqueFd writing(pipeFds[1]);
    const int started = tidora::startDetached(
        ProcessRequest{.program = program,
                       .arguments = {"--domain", domain.identifier, "--keep-alive", "--ready-fd",
                                     std::to_string(writing.get())},
                       .environment = {{"HOME", environment.home.string()}}},
        writing.get());
    writing.reset();
    if (started != 0) throw Error(Error::posixDomain, started, "Cannot start " + program.string());
    std::string word;
    const auto deadline = std::chrono::steady_clock::now() + environment.startTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{reading.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(reading.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        word.append(buffer, static_cast<std::size_t>(n));
    }
    if (word.starts_with("ready")) return;
    throw Error(Error::fileProviderDomain, static_cast<std::int64_t>(ErrorCode::cannotSynchronize),
                word.empty() ? "The host of " + domain.displayName + " did not start" : word);
}

Error notStarted(const Domain& domain, const std::string& why) {
    return Error(Error::fileProviderDomain, static_cast<std::int64_t>(ErrorCode::cannotSynchronize),
                 "The host of " + domain.displayName + " did not start: " + why);
}

// After a start through systemd: the unit's host answers, or the start failed. Never a second host
// beside one the unit may still be starting.
void expectHostAnswers(const Domain& domain) {
    if (!hostAnswers(domain.identifier))
        throw notStarted(domain, "it does not answer on its control socket");
}

// Removes the unit, disabling it first where systemd can be asked, so that no link is left behind.
void removeUnit(const SystemdUserUnit& unit) {
    try {
        unit.remove();
    } catch (const LoginItem::Error&) {
        unit.discard();
    }
}

// Starts the host as the domain's systemd user unit (enabled), or detached where `systemctl
// --user` cannot be used at all. A host that systemd started and that failed is reported.
void startHost(const Manager::Environment& environment, const Domain& domain) {
    const auto program = extensionProgram(environment.application);
    if (!program) {
        throw Error(Error::fileProviderDomain,
                    static_cast<std::int64_t>(ErrorCode::providerNotFound),
                    "No File Provider extension in " + environment.application.string());
    }
    const SystemdUserUnit unit(Manager::unitName(domain), environment.home, environment.systemctl);
    try {
        unit.write({.description = domain.displayName + " (File Provider host)",
                    .command = {program->string(), "--domain", domain.identifier},
                    .notifiesReady = true,
                    .startTimeoutSeconds = static_cast<int>(
                        std::chrono::duration_cast<std::chrono::seconds>(environment.startTimeout)
                            .count()),
                    .restartOnFailure = SystemdUserUnit::Restart{}});
    } catch (const LoginItem::Error&) {
        // No user manager answers here: the unit is of no use, and no host of it runs.
        removeUnit(unit);
        startDetached(environment, *program, domain);
        return;
    }
    try {
        // A unit of type notify: the start returns once the host has mounted, or fails.
        unit.enableAndStart();
    } catch (const LoginItem::Error& error) {
        throw notStarted(domain, error.what());
    }
    expectHostAnswers(domain);
}

// Stops the host and waits until its process has ended, so that nothing of it writes to its
// state folder any more: the unit's stop waits for that; for a detached host, so does the control
// socket's stop. A host still held by a program inside its mount past the time-out is left to end
// on its own.
void stopHost(const Manager::Environment& environment, const Domain& domain) {
    removeUnit(SystemdUserUnit(Manager::unitName(domain), environment.home, environment.systemctl));
    try {
        ControlSocket::stop(ControlSocket::path(domain.identifier), environment.startTimeout);
    } catch (const std::exception&) {
        // No host answers: none runs.
    }
}

// "2025-06-01 14.03.27" in local time: a folder name that sorts by date.
std::string folderDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

// Whether the node, or a folder holding it, is kept off the service (".DS_Store" and the like):
// no user data to keep.
bool isLocalOnly(const Replica& replica, const Node& node) {
    for (const Node* at = &node; at && at->id != rootNode; at = replica.find(at->parent)) {
        if (at->localOnly) return true;
    }
    return false;
}

// Where a kept file goes below `kept`: the names of its folders, then its own. A name the mount
// hid (one the service sent: "..", a name holding "/", a name taken twice) gets a stand-in, so that
// every kept file stays inside `kept` and no file takes a folder's place.
std::filesystem::path keptPath(const Replica& replica, const Node& node,
                               const std::filesystem::path& kept) {
    std::vector<std::string> names;
    for (const Node* at = &node; at && at->id != rootNode; at = replica.find(at->parent)) {
        names.push_back(isShowableName(at->name) && !at->hidden
                            ? at->name
                            : "Unnamed item " + std::to_string(at->id));
    }
    std::filesystem::path target = kept;
    for (auto it = names.rbegin(); it != names.rend(); ++it) target /= *it;
    return target;
}

Error cannotKeep(const std::filesystem::path& target, int error, const std::filesystem::path& kept,
                 bool any) {
    std::string text = "Cannot keep " + SafeMove::quotedName(target.string()) +
                       ", which was not uploaded: " + errnoText(error) +
                       ". The domain was not removed.";
    if (any) text += " The files kept so far are in " + kept.string() + ".";
    return Error(Error::posixDomain, error, text);
}

// Moves the file at `from` to `target` or, when that name is taken, to "<target> 2",
// "<target> 3", ...; 0 or the errno.
int moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& target) {
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const auto to = attempt == 1 ? target
                                     : target.parent_path() / (target.filename().string() + " " +
                                                               std::to_string(attempt));
        try {
            SafeMove::move(from.string(), to.string());
            return 0;
        } catch (const FileOperationError& error) {
            if (error.error() != EEXIST) return error.error();
        }
    }
    return EEXIST;
}

// Moves the files whose bytes never reached the extension into `kept`; false when there were none.
// Throws Error when one cannot be kept: it stays in the replica, and the removal must stop.
bool keepDirtyFiles(const std::filesystem::path& replicaFolder, const std::filesystem::path& kept) {
    if (!Directory::isFolder(replicaFolder.string())) return false;
    const Replica replica(replicaFolder, ItemIdentifier::rootContainer().rawValue());
    bool any = false;
    for (const NodeId id : replica.all()) {
        const Node* node = replica.find(id);
        if (node->isFolder() || node->pendingDelete || !node->hasDirtyBytes() ||
            isLocalOnly(replica, *node))
            continue;
        const auto content = replica.contentPath(*node);
        // Moved out by an earlier removal that stopped at a later file.
        if (!Directory::entryExists(content.string())) continue;
        const auto target = keptPath(replica, *node, kept);
        if (const int error = Directory::makeFolders(target.parent_path().string(), 0700);
            error != 0) {
            throw cannotKeep(target, error, kept, any);
        }
        if (const int error = moveWithoutReplacing(content, target); error != 0)
            throw cannotKeep(target, error, kept, any);
        any = true;
    }
    return any;
}

}  // namespace

Manager::Environment Manager::Environment::current() {
    Environment environment;
    environment.home = HomeFolder::path();
    if (const auto executable = ProcessInfo::ownExecutablePath()) {
        environment.application =
            Bundle::applicationBundle(*executable).value_or(std::filesystem::path());
    }
    return environment;
}

std::filesystem::path Manager::stateFolder(const std::filesystem::path& home) {
    return home / ".local/state/tidora/FileProvider";
}

std::filesystem::path Manager::replicaFolder(const std::filesystem::path& home,
                                             const std::string& identifier) {
    return stateFolder(home) / identifier;
}

std::filesystem::path Manager::mountPoint(const std::filesystem::path& home,
                                          const std::string& displayName) {
    return home / "Library/CloudStorage" / displayName;
}

std::string Manager::unitName(const Domain& domain) {
    if (domain.identifier == "tddrive") return "com.tidora.drive.service";
    return "com.tidora.drive." + domain.identifier + ".service";
}

std::vector<Domain> Manager::getDomains(const Environment& environment) {
    std::vector<Domain> domains = HostSetup::recordedDomains(environment.home);
    for (Domain& domain : domains) {
        const SystemdUserUnit unit(unitName(domain), environment.home, environment.systemctl);
        domain.userEnabled = unit.state() != SystemdUserUnit::State::disabled;
    }
    return domains;
}

void Manager::addDomain(const Environment& environment, const Domain& domain) {
    // The display name names the mount point and goes into the unit file and the mount's options.
    const bool controlCharacters =
        std::any_of(domain.displayName.begin(), domain.displayName.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
        });
    if (domain.identifier.empty() || domain.identifier.find('/') != std::string::npos ||
        domain.identifier == "." || domain.identifier == ".." ||
        !isShowableName(domain.displayName) || controlCharacters) {
        throw Error(Error::posixDomain, EINVAL, "Not a usable domain: " + domain.identifier);
    }
    HostSetup::recordDomain(environment.home, domain);
    if (hostAnswers(domain.identifier)) return;
    startHost(environment, domain);
}

std::optional<std::filesystem::path> Manager::removeDomain(const Environment& environment,
                                                           const Domain& domain,
                                                           DomainRemovalMode mode) {
    stopHost(environment, domain);
    std::optional<std::filesystem::path> kept;
    const auto replica = replicaFolder(environment.home, domain.identifier);
    if (mode == DomainRemovalMode::preserveDirtyUserData) {
        const auto base =
            environment.home / "Library/CloudStorage" / (domain.displayName + " (not uploaded)");
        std::filesystem::path folder = base / folderDate();
        for (int attempt = 2; Directory::entryExists(folder.string()); ++attempt) {
            folder = base / (folderDate() + " " + std::to_string(attempt));
        }
        // Throws, leaving the replica and the domain, when a file cannot be kept.
        if (keepDirtyFiles(replica, folder)) kept = folder;
    }
    std::error_code ignored;
    std::filesystem::remove_all(replica, ignored);
    ::rmdir(mountPoint(environment.home, domain.displayName).c_str());
    HostSetup::forgetDomain(environment.home, domain.identifier);
    return kept;
}

std::optional<Manager> Manager::forDomain(const Environment& environment, const Domain& domain) {
    for (const Domain& recorded : HostSetup::recordedDomains(environment.home)) {
        if (recorded.identifier == domain.identifier) return Manager(environment, recorded);
    }
    return std::nullopt;
}

std::filesystem::path Manager::getUserVisibleURL(const ItemIdentifier& identifier) const {
    if (identifier != ItemIdentifier::rootContainer())
        throw Error::fileProvider(ErrorCode::noSuchItem);
    if (!hostAnswers(m_domain.identifier)) {
        const SystemdUserUnit unit(unitName(m_domain), m_environment.home, m_environment.systemctl);
        if (unit.state() == SystemdUserUnit::State::disabled) {
            // The user turned the domain off: it is served for this session, so that the user can
            // see it and turn it on again, and stays off.
            try {
                unit.start();
            } catch (const LoginItem::Error& error) {
                throw notStarted(m_domain, error.what());
            }
            expectHostAnswers(m_domain);
        } else {
            startHost(m_environment, m_domain);
        }
    }
    return mountPoint(m_environment.home, m_domain.displayName);
}

std::filesystem::path Manager::temporaryDirectory() const {
    const auto folder = replicaFolder(m_environment.home, m_domain.identifier) / "tmp";
    if (const int error = Directory::makeFolders(folder.string(), 0700); error != 0)
        throw Error::posix(error);
    return folder;
}

void Manager::signalEnumerator(const ItemIdentifier&) const {
    try {
        ControlSocket::send(ControlSocket::path(m_domain.identifier), "signal", 5s);
    } catch (const std::exception& error) {
        throw Error(Error::fileProviderDomain,
                    static_cast<std::int64_t>(ErrorCode::cannotSynchronize), error.what());
    }
}

}  // namespace tidora::FileProvider

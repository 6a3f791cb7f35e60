/*
 * Runs an extension's program either as the host of one domain or as that host's keeper. Arguments
 * are parsed first and the ending signals are blocked. With --keep-alive, control passes to
 * keepHostAlive along with a check of whether the host is still wanted. Otherwise the Info.plist
 * principal class makes the extension for the recorded domain, and a DomainHost is started over
 * the domain's replica folder, with a FUSE mount, a control socket and a signal thread around it.
 * Readiness goes to the ready descriptor and to systemd, and the call returns once the mount ends.
 */
#include "FileProvider/ExtensionMain.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "BMPlatform/Bundle.h"
#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/LoginItem.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/RepeatingTimer.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/FuseMount.h"
#include "FileProvider/Host/HostKeeper.h"
#include "FileProvider/Host/HostSetup.h"
#include "FileProvider/Manager.h"

namespace tidora::FileProvider {

namespace {

struct Arguments {
    std::string domain;
    int readyFd = -1;
    bool keepAlive = false;
};

// Any unknown word makes the whole line invalid, as does --domain or --ready-fd given last with no
// value. A repeated option keeps its last value, and --keep-alive still needs a domain.
std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep-alive") {
            arguments.keepAlive = true;
        } else if (name == "--domain" && i + 1 < argc) {
            arguments.domain = argv[++i];
        } else if (name == "--ready-fd" && i + 1 < argc) {
            arguments.readyFd = std::atoi(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (arguments.domain.empty()) return std::nullopt;
    return arguments;
}

// Tells whoever started the host that it is ready, or why it failed.
void report(const Arguments& arguments, const std::string& word) {
    // One line is written and then the descriptor is closed, so the reader sees the end of input
    // right after it.
    if (arguments.readyFd >= 0) {
        const std::string line = word + "\n";
        [[maybe_unused]] const auto written = ::write(arguments.readyFd, line.data(), line.size());
        ::close(arguments.readyFd);
    }
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    // Only readiness goes to systemd; a failure reaches just the ready descriptor. With
    // NOTIFY_SOCKET unset or empty, nothing more is sent.
    if (word != "ready" || socketPath == nullptr || *socketPath == '\0') return;
    // systemd's readiness message: one datagram to its socket ("@" names the abstract namespace).
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is cut to leave sun_path room for a terminating zero. The address length counts
    // only the path's own bytes, which matters for an abstract name, where every byte up to that
    // length is part of the name: "@notify" becomes a leading zero byte plus "notify", with length
    // offset plus 7.
    const std::size_t length = std::min(std::strlen(socketPath), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    const std::string message = "READY=1";
    ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

// The keeper of a detached host: this program again, as its child, for as long as it is wanted.
int keepAlive(const Arguments& arguments, const Logger& logger) {
    const auto executable = ProcessInfo::ownExecutablePath();
    if (!executable) {
        logger.error("The File Provider host could not start: cannot find this program's own path");
        report(arguments, "failed: cannot find this program's own path");
        return 1;
    }
    const std::filesystem::path home = HomeFolder::path();
    const std::string identifier = arguments.domain;
    return keepHostAlive(
        KeeperSetup{.program = *executable,
                    .arguments = {"--domain", identifier},
                    .readyFd = arguments.readyFd,
                    .wanted =
                        [home, identifier] {
                            // The host is wanted only while the domain is still recorded and no
                            // other host answers a ping. An unreadable record counts as not
                            // recorded, and any exception from the ping counts as no other host
                            // serving the domain.
                            bool recorded = false;
                            try {
                                for (const Domain& domain : HostSetup::recordedDomains(home))
                                    recorded |= domain.identifier == identifier;
                            } catch (const std::exception&) {
                                // An unreadable record names no domain.
                            }
                            if (!recorded) return false;
                            // Another host serves the domain already (started by hand, or by the application).
                            try {
                                ControlSocket::send(ControlSocket::path(identifier), "ping",
                                                    std::chrono::seconds(5));
                                return false;
                            } catch (const std::exception&) {
                                return true;
                            }
                        },
                    .description = "The File Provider host of " + identifier,
                    .logger = logger,
                    .limits = {}});
}

}  // namespace

int extensionMain(int argc, char** argv, const PrincipalClasses& principalClasses) {
    const Logger logger("com.tidora", "fileprovider");
    const auto arguments = parse(argc, argv);
    if (!arguments) {
        logger.error("usage: " + std::string(argc > 0 ? argv[0] : "extension") +
                     " --domain <identifier> [--ready-fd <n>]");
        return 64;
    }
    // The signals that end the host are taken by a thread of its own, not by the request threads.
    sigset_t ending;
    ::sigemptyset(&ending);
    ::sigaddset(&ending, SIGTERM);
    ::sigaddset(&ending, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // The mask is set before this branch, so the keeper's thread also runs with SIGTERM and SIGINT
    // blocked.
    if (arguments->keepAlive) return keepAlive(*arguments, logger);

    try {
        const auto executable = ProcessInfo::ownExecutablePath();
        if (!executable) throw std::runtime_error("Cannot find this program's own path");
        const std::filesystem::path appex = mainBundlePath(*executable);
        const auto principal =
            Bundle::infoString(appex, {"NSExtension", "NSExtensionPrincipalClass"});
        if (!principal)
            throw std::runtime_error(appex.string() +
                                     "/Contents/Info.plist names no principal class");
        const auto factory = principalClasses.find(*principal);
        if (factory == principalClasses.end())
            throw std::runtime_error("No class " + *principal + " in this program");

        const std::filesystem::path home = HomeFolder::path();
        std::optional<Domain> domain;
        // When the same identifier is recorded twice, the last record is the one served.
        for (const Domain& recorded : HostSetup::recordedDomains(home)) {
            if (recorded.identifier == arguments->domain) domain = recorded;
        }
        if (!domain) throw std::runtime_error("The domain " + arguments->domain + " was not added");

        // The extension is declared before host, so it is destroyed after the host that holds its
        // raw pointer.
        const std::unique_ptr<ReplicatedExtension> extension = factory->second(*domain);
        DomainHost host(
            DomainHost::Setup{.domain = *domain,
                              .stateFolder = Manager::replicaFolder(home, domain->identifier),
                              .extension = extension.get(),
                              .clock = &TimerClock::system(),
                              .logSink = {}});
        host.start();
        const auto mountPoint = Manager::mountPoint(home, domain->displayName);
        FuseMount::clearStaleMount(mountPoint);
        std::filesystem::create_directories(mountPoint);
        FuseMount mount(host, mountPoint, domain->displayName);
        // A "stop" on the control socket and a signal both end the mount the same way, by stopping
        // the host and unmounting, after which mount.wait below returns.
        ControlSocket control(host, ControlSocket::path(domain->identifier), [&] {
            host.stop();
            mount.unmount();
        });
        // Declared last, this thread is joined first when the scope ends, while the host and mount
        // it uses still exist. It ignores its stop token, so only a signal lets that join finish.
        std::jthread signals([&](std::stop_token) {
            int received = 0;
            ::sigwait(&ending, &received);
            host.stop();
            mount.unmount();
        });
        logger.info("Serving " + domain->identifier + " at " + mountPoint.string());
        report(*arguments, "ready");
        // This point is also reached after an unmount from outside, where nothing else has stopped
        // the host.
        mount.wait();
        host.stop();
        extension->invalidate();
        // The signal thread waits for a signal that may never come: send it one.
        ::pthread_kill(signals.native_handle(), SIGTERM);
        return 0;
    } catch (const std::exception& error) {
        // Objects built in the try block are already destroyed when this runs, the host before the
        // extension.
        logger.error(std::string("The File Provider host could not start: ") + error.what());
        report(*arguments, std::string("failed: ") + error.what());
        return 1;
    }
}

}  // namespace tidora::FileProvider

/*
 * Builds a real FUSE mount over a DomainHost, a scripted extension and a chosen backing, with a
 * control socket beside it, for end-to-end mount tests. The host runs on the system clock with
 * zero settle and closed delays. Teardown unmounts before stopping the host, then drops the socket
 * and the mount, and clears calls last.
 */
#include "FileProviderTests/Support/MountHarness.h"

#include <sys/stat.h>

#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/DomainHost.h"

namespace tidora::FileProvider::testing {

// The extension is built over the backing just made, so the backing must already be set when the
// extension is initialized.
MountHarness::MountHarness(const BackingKind& kind, const std::string& displayName)
    : backing(kind.make()), extension(*backing), mountPoint(folder.mkdir("tdDrive")) {
    folder.mkdir("state/tmp");
    extension.setTemporaryDirectory(folder.path() / "state/tmp");
    ::chmod(folder.mkdir("run").c_str(), 0700);
    host = std::make_unique<DomainHost>(DomainHost::Setup{.domain = Domain{"tddrive", "tdDrive"},
                                                          .stateFolder = folder.path() / "state",
                                                          .extension = &extension,
                                                          .clock = &TimerClock::system(),
                                                          .settleDelay = std::chrono::seconds(0),
                                                          .closedDelay = std::chrono::seconds(0),
                                                          .logSink = [](std::string_view) {}});
    host->start();
    mount = std::make_unique<FuseMount>(*host, mountPoint, displayName);
    control = std::make_unique<ControlSocket>(*host, socket(), [] {});
}

MountHarness::~MountHarness() {
    mount->unmount();
    host->stop();
    control.reset();
    mount.reset();
    // Calls that ran past their deadline end now that the mount is gone.
    calls.clear();
}

std::string MountHarness::tell(const std::string& message) {
    // Sends one control message with a 20 s reply limit, run through call.
    return call([&] { return ControlSocket::send(socket(), message, std::chrono::seconds(20)); });
}

}  // namespace tidora::FileProvider::testing

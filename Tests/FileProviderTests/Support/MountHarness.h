#pragma once
// A DomainHost over a scripted extension served as a real FUSE mount in a temporary folder, with
// its control socket, on the machine's own clock. The backing is the test's parameter. File calls
// run under a deadline, so that a host that hangs fails the test instead of the run; teardown
// unmounts lazily.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/FuseMount.h"
#include "FileProviderTests/Support/ScriptedExtension.h"
#include "Support/MountCalls.h"
#include "Support/TempDir.h"

namespace tidora::FileProvider::testing {

struct BackingKind {
    std::string name;
    std::function<std::unique_ptr<Backing>()> make;
};

class MountHarness {
public:
    explicit MountHarness(const BackingKind& kind, const std::string& displayName = "tdDrive")
        : backing(kind.make()), extension(*backing), mountPoint(folder.mkdir("tdDrive")) {
        folder.mkdir("state/tmp");
        extension.setTemporaryDirectory(folder.path() / "state/tmp");
        ::chmod(folder.mkdir("run").c_str(), 0700);
        host =
            std::make_unique<DomainHost>(DomainHost::Setup{.domain = Domain{"tddrive", "tdDrive"},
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

    ~MountHarness() {
        mount->unmount();
        host->stop();
        control.reset();
        mount.reset();
        // Calls that ran past their deadline end now that the mount is gone.
        calls.clear();
    }

    std::filesystem::path socket() const { return folder.path() / "run/control"; }

    // Runs a file call on a thread of its own; a call still running after 20 s fails the test.
    template <class F>
    auto call(F work) -> decltype(work()) {
        return calls(work);
    }

    // The control socket's answer to a message.
    std::string tell(const std::string& message) {
        return call(
            [&] { return ControlSocket::send(socket(), message, std::chrono::seconds(20)); });
    }

    ::tidora::testing::TempDir folder;
    std::unique_ptr<Backing> backing;
    ScriptedExtension extension;
    std::filesystem::path mountPoint;
    std::unique_ptr<DomainHost> host;
    std::unique_ptr<FuseMount> mount;
    std::unique_ptr<ControlSocket> control;
    ::tidora::testing::DeadlineCalls calls{std::chrono::seconds(20)};
};

}  // namespace tidora::FileProvider::testing

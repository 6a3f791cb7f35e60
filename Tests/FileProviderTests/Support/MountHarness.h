#pragma once
// A DomainHost over a scripted extension served as a real FUSE mount in a temporary folder, with
// its control socket, on the machine's own clock. The backing is the test's parameter. File calls
// run under a deadline, so that a host that hangs fails the test instead of the run; teardown
// unmounts lazily.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/FuseMount.h"
#include "FileProviderTests/Support/ScriptedExtension.h"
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
        host = std::make_unique<DomainHost>(DomainHost::Setup{.domain = Domain{"tddrive", "tdDrive"},
                                                              .stateFolder = folder.path() / "state",
                                                              .extension = &extension,
                                                              .clock = &TimerClock::system(),
                                                              .newFileDelay = std::chrono::seconds(0),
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
        stuck.clear();
    }

    std::filesystem::path socket() const { return folder.path() / "run/control"; }

    // Runs a file call on a thread of its own; a call still running after 20 s fails the test.
    template <class F>
    auto call(F work) -> decltype(work()) {
        using Result = decltype(work());
        auto future = std::async(std::launch::async, work).share();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "a file call through the mount did not return within 20 s";
            stuck.push_back(std::async(std::launch::deferred, [future] { future.wait(); }));
            return Result{};
        }
        return future.get();
    }

    // The control socket's answer to a message.
    std::string tell(const std::string& message) {
        return call([&] { return ControlSocket::send(socket(), message, std::chrono::seconds(20)); });
    }

    ::tidora::testing::TempDir folder;
    std::unique_ptr<Backing> backing;
    ScriptedExtension extension;
    std::filesystem::path mountPoint;
    std::unique_ptr<DomainHost> host;
    std::unique_ptr<FuseMount> mount;
    std::unique_ptr<ControlSocket> control;
    std::vector<std::future<void>> stuck;
};

}  // namespace tidora::FileProvider::testing

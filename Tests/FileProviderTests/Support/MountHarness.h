#pragma once
// A DomainHost over a scripted extension served as a real FUSE mount in a temporary folder, with
// its control socket, on the machine's own clock. The backing is the test's parameter. File calls
// run under a deadline, so that a host that hangs fails the test instead of the run; teardown
// unmounts lazily.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "FileProvider/Host/FuseMount.h"
#include "FileProviderTests/Support/ScriptedExtension.h"
#include "Support/MountCalls.h"
#include "Support/TempDir.h"

namespace tidora::FileProvider {
class ControlSocket;
class DomainHost;
}  // namespace tidora::FileProvider

namespace tidora::FileProvider::testing {

struct BackingKind {
    std::string name;
    std::function<std::unique_ptr<Backing>()> make;
};

class MountHarness {
public:
    explicit MountHarness(const BackingKind& kind, const std::string& displayName = "tdDrive");
    ~MountHarness();

    std::filesystem::path socket() const { return folder.path() / "run/control"; }

    // Runs a file call on a thread of its own; a call still running after 20 s fails the test.
    template <class F>
    auto call(F work) -> decltype(work()) {
        return calls(work);
    }

    // The control socket's answer to a message.
    std::string tell(const std::string& message);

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

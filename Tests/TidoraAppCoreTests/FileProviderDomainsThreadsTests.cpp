// The application's Domains port over the File Provider manager, in a temporary home: the test
// extension program placed in a copy of the bundle as its plug-in, its host started detached
// (systemctl is made to fail) and mounted for real.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/FuseMount.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "Support/TestBundle.h"
#include "TidoraAppCore/FileProviderDomains.h"

namespace tidora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileProviderDomainsThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = FileProvider::FuseMount::missingRequirement()) {
            FAIL() << "The drive's domain needs FUSE: " << *missing;
        }
        ::chmod(runtime.c_str(), 0700);
        bundle.plugIn("tdDrive", TIDORA_TEST_EXTENSION, "ScriptedExtension");
    }
    void TearDown() override {
        try {
            domains.removeDomain(CloudDrive::domain(), Domains::RemovalMode::removeAll);
        } catch (const std::exception&) {
        }
    }

    // Writes a file through the mount under a deadline; 0 or the errno.
    static int write(const fs::path& path, const std::string& bytes) {
        auto done = std::async(std::launch::async, [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return errno;
            const bool written =
                ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::close(fd);
            return written ? 0 : errno;
        });
        if (done.wait_for(20s) != std::future_status::ready) return ETIMEDOUT;
        return done.get();
    }

    testing::TempDir dir;
    // A blank in the home folder's name: the drive's address must still be one valid address.
    fs::path home = dir.mkdir("my home");
    fs::path runtime = dir.mkdir("run");
    testing::ScopedEnv runtimeFolder{"TIDORA_RUNTIME_DIR", runtime.c_str()};
    // Every creation fails as signed out: a file written stays not uploaded.
    testing::ScopedEnv refuse{"TIDORA_TEST_EXTENSION", "refuse"};
    testing::TestBundle bundle{dir.path()};
    FileProviderDomains domains{FileProvider::Manager::Environment{.home = home,
                                                                   .application = bundle.root(),
                                                                   .systemctl = "/bin/false",
                                                                   .startTimeout = 10'000ms}};
};

TEST_F(FileProviderDomainsThreads, TheDrivesDomainIsAddedShownAndRemovedKeepingWhatWasNotUploaded) {
    const Domains::Domain drive = CloudDrive::domain();
    EXPECT_TRUE(domains.getDomains().empty());
    // Nothing to show, and nothing to remove, before it is added.
    EXPECT_EQ(domains.userVisibleURL(drive), std::nullopt);
    EXPECT_EQ(domains.removeDomain(drive, Domains::RemovalMode::preserveDirtyUserData),
              std::nullopt);

    domains.addDomain(drive);
    const auto listed = domains.getDomains();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].identifier, "tddrive");
    EXPECT_EQ(listed[0].displayName, "tdDrive");
    EXPECT_TRUE(listed[0].userEnabled);
    const fs::path mount = home / "Library/CloudStorage/tdDrive";
    std::string expected = "file://" + mount.string();
    expected.replace(expected.find("my home"), 7, "my%20home");
    EXPECT_EQ(domains.userVisibleURL(drive), expected);

    ASSERT_EQ(write(mount / "draft.txt", "not uploaded"), 0);
    ASSERT_EQ(FileProvider::ControlSocket::send(FileProvider::ControlSocket::path("tddrive"),
                                                "idle", 20s),
              "ok");
    const auto kept = domains.removeDomain(drive, Domains::RemovalMode::preserveDirtyUserData);
    ASSERT_TRUE(kept);
    EXPECT_EQ(fs::path(*kept).parent_path(), home / "Library/CloudStorage/tdDrive (not uploaded)");
    std::ifstream in(fs::path(*kept) / "draft.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not uploaded");
    EXPECT_TRUE(domains.getDomains().empty());
    EXPECT_EQ(domains.userVisibleURL(drive), std::nullopt);
}

}  // namespace
}  // namespace tidora::app

// The Manager over a real host: the test extension program placed in a copy of the bundle as its
// File Provider plug-in, started detached (systemctl is made to fail), mounted for real.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>

#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/FuseMount.h"
#include "FileProvider/Host/HostSetup.h"
#include "FileProvider/Manager.h"
#include "Support/TempDir.h"
#include "Support/TestBundle.h"

namespace tidora::FileProvider {
namespace {

using namespace std::chrono_literals;

constexpr long fuseMagic = 0x65735546;

bool isMount(const std::filesystem::path& folder) {
    struct statfs status {};
    return ::statfs(folder.c_str(), &status) == 0 && status.f_type == fuseMagic;
}

class ManagerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = FuseMount::missingRequirement()) FAIL() << "The Manager tests need FUSE: " << *missing;
        ::chmod(dir.mkdir("run").c_str(), 0700);
        ::setenv("TIDORA_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
        bundle.plugIn("tdDrive", TIDORA_TEST_EXTENSION, "ScriptedExtension");
    }
    void TearDown() override {
        try {
            Manager::removeDomain(environment, drive, DomainRemovalMode::removeAll);
        } catch (const std::exception&) {
        }
        ::unsetenv("TIDORA_RUNTIME_DIR");
        ::unsetenv("TIDORA_TEST_EXTENSION");
    }

    // Writes a file through the mount under a deadline; 0 or the errno.
    int write(const std::filesystem::path& path, const std::string& bytes) {
        auto done = std::async(std::launch::async, [&] {
            std::filesystem::create_directories(path.parent_path());
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return errno;
            const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::close(fd);
            return written ? 0 : errno;
        });
        if (done.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "writing through the mount did not return within 20 s";
            return ETIMEDOUT;
        }
        return done.get();
    }

    std::filesystem::path mounted() const { return Manager::mountPoint(home, "tdDrive"); }

    testing::TempDir dir;
    std::filesystem::path home = dir.mkdir("home");
    testing::TestBundle bundle{dir.path()};
    Manager::Environment environment{.home = home,
                                     .application = bundle.root(),
                                     .systemctl = "/bin/false",
                                     .startTimeout = std::chrono::milliseconds(10'000)};
    Domain drive{"tddrive", "tdDrive"};
};

TEST_F(ManagerThreads, AddStartsTheHostAndRecordsTheDomain) {
    Manager::addDomain(environment, drive);
    EXPECT_TRUE(isMount(mounted()));
    EXPECT_EQ(Manager::getDomains(environment), std::vector<Domain>{drive});
    // systemctl failed: no unit was left behind, the host runs detached.
    EXPECT_FALSE(std::filesystem::exists(home / ".config/systemd/user/com.tidora.drive.service"));
    EXPECT_EQ(write(mounted() / "hello.txt", "hi"), 0);
    const auto manager = Manager::forDomain(environment, drive);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->temporaryDirectory(), Manager::replicaFolder(home, "tddrive") / "tmp");
    EXPECT_NO_THROW(manager->signalEnumerator(ItemIdentifier::workingSet()));
}

TEST_F(ManagerThreads, ADisabledUnitReadsAsNotEnabledByTheUser) {
    HostSetup::recordDomain(home, drive);
    const auto unit = home / ".config/systemd/user/com.tidora.drive.service";
    std::filesystem::create_directories(unit.parent_path());
    std::ofstream(unit) << "[Unit]\n";
    const auto systemctl = dir.path() / "systemctl";
    std::ofstream(systemctl) << "#!/bin/sh\necho disabled\n";
    ::chmod(systemctl.c_str(), 0755);
    environment.systemctl = systemctl;
    const auto domains = Manager::getDomains(environment);
    ASSERT_EQ(domains.size(), 1u);
    EXPECT_FALSE(domains[0].userEnabled);
}

TEST_F(ManagerThreads, RemovalKeepsFilesNotUploadedAndReturnsTheirFolder) {
    ::setenv("TIDORA_TEST_EXTENSION", "refuse", 1);
    Manager::addDomain(environment, drive);
    ASSERT_EQ(write(mounted() / "sub/kept.txt", "not uploaded"), 0);
    ASSERT_EQ(ControlSocket::send(ControlSocket::path("tddrive"), "idle", 20s), "ok");

    const auto kept = Manager::removeDomain(environment, drive, DomainRemovalMode::preserveDirtyUserData);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parent_path(), home / "Library/CloudStorage/tdDrive (not uploaded)");
    std::ifstream in(*kept / "sub/kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not uploaded");
    EXPECT_FALSE(isMount(mounted()));
    EXPECT_FALSE(std::filesystem::exists(Manager::replicaFolder(home, "tddrive")));
    EXPECT_TRUE(Manager::getDomains(environment).empty());
}

TEST_F(ManagerThreads, TheUserVisibleURLStartsAStoppedHost) {
    Manager::addDomain(environment, drive);
    // "stop" is answered once the host has unmounted.
    ASSERT_EQ(ControlSocket::send(ControlSocket::path("tddrive"), "stop", 20s), "ok");
    EXPECT_FALSE(isMount(mounted()));

    const auto manager = Manager::forDomain(environment, drive);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->getUserVisibleURL(ItemIdentifier::rootContainer()), mounted());
    EXPECT_TRUE(isMount(mounted()));
    EXPECT_THROW(manager->getUserVisibleURL(ItemIdentifier("other")), Error);
}

}  // namespace
}  // namespace tidora::FileProvider

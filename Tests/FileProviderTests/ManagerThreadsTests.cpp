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
#include <map>

#include "BMCoding/PathText.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/FuseMount.h"
#include "FileProvider/Host/HostSetup.h"
#include "FileProvider/Host/Replica.h"
#include "FileProvider/Manager.h"
#include "Support/TempDir.h"
#include "Support/TestBundle.h"

namespace tidora::FileProvider {
namespace {

using namespace std::chrono_literals;

// The statfs file system type of a FUSE mount; isMount compares against it, so an empty folder at
// the mount point reads as not mounted.
constexpr long fuseMagic = 0x65735546;

bool isMount(const std::filesystem::path& folder) {
    struct statfs status {};
    return ::statfs(folder.c_str(), &status) == 0 && status.f_type == fuseMagic;
}

class ManagerThreads : public ::testing::Test {
protected:
    // A machine without FUSE fails these tests rather than skipping them; each test gets its own
    // runtime folder, readable only by its owner, through TIDORA_RUNTIME_DIR.
    void SetUp() override {
        if (const auto missing = FuseMount::missingRequirement())
            FAIL() << "The Manager tests need FUSE: " << *missing;
        ::chmod(dir.mkdir("run").c_str(), 0700);
        ::setenv("TIDORA_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
        bundle.plugIn("tdDrive", TIDORA_TEST_EXTENSION, "ScriptedExtension");
    }
    // Removal is attempted even for tests that never added the domain, so its errors are
    // swallowed; the variables are cleared so the next test starts clean.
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
        // The write runs on its own thread, so a mount that stops answering costs the deadline
        // below rather than hanging the test.
        auto done = std::async(std::launch::async, [&] {
            std::filesystem::create_directories(path.parent_path());
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // errno is read right after the failing call, before close can change it.
            if (fd < 0) return errno;
            const bool written =
                ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::close(fd);
            // A short write counts as a failure and returns errno as it stands.
            return written ? 0 : errno;
        });
        if (done.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "writing through the mount did not return within 20 s";
            return ETIMEDOUT;
        }
        return done.get();
    }

    // Where the Manager mounts the drive named "tdDrive" under this test's home.
    std::filesystem::path mounted() const { return Manager::mountPoint(home, "tdDrive"); }

    // A systemctl that logs its arguments, one call a line, and runs `body` (a shell snippet).
    void fakeSystemctl(const std::string& body) {
        const auto script = dir.path() / "systemctl";
        std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> '" << systemctlLog().string() << "'\n"
                              << body << "\n";
        ::chmod(script.c_str(), 0755);
        environment.systemctl = script;
    }
    std::filesystem::path systemctlLog() const { return dir.path() / "systemctl.log"; }
    // Empty when systemctl was never called, since the log file then does not exist.
    std::string systemctlCalls() const {
        std::ifstream in(systemctlLog());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path unitFile() const {
        return home / ".config/systemd/user/com.tidora.drive.service";
    }

    tidora::testing::TempDir dir;
    std::filesystem::path home = dir.mkdir("home");
    tidora::testing::TestBundle bundle{dir.path()};
    // With /bin/false as systemctl every systemd request fails, so the host starts detached;
    // startTimeout bounds how long the Manager waits for a host to answer.
    Manager::Environment environment{.home = home,
                                     .application = bundle.root(),
                                     .systemctl = "/bin/false",
                                     .startTimeout = std::chrono::milliseconds(10'000)};
    // The identifier "tddrive" names the replica and control socket; the display name "tdDrive"
    // names the mount point.
    Domain drive{"tddrive", "tdDrive"};
};

// A leftover enable link must not survive an add whose systemctl fails: the Manager cleans up both
// the unit and the link.
TEST_F(ManagerThreads, AddStartsTheHostAndRecordsTheDomain) {
    // A link an earlier enable left, when systemd could still be asked.
    const auto wants = unitFile().parent_path() / "default.target.wants/com.tidora.drive.service";
    std::filesystem::create_directories(wants.parent_path());
    std::filesystem::create_symlink(unitFile(), wants);
    Manager::addDomain(environment, drive);
    EXPECT_TRUE(isMount(mounted()));
    EXPECT_EQ(Manager::getDomains(environment), std::vector<Domain>{drive});
    // systemctl failed: no unit nor link was left behind, the host runs detached.
    EXPECT_FALSE(std::filesystem::exists(unitFile()));
    EXPECT_FALSE(std::filesystem::is_symlink(wants));
    EXPECT_EQ(write(mounted() / "hello.txt", "hi"), 0);
    const auto manager = Manager::forDomain(environment, drive);
    ASSERT_TRUE(manager);
    // The temporary directory lies inside the domain's replica folder.
    EXPECT_EQ(manager->temporaryDirectory(), Manager::replicaFolder(home, "tddrive") / "tmp");
    EXPECT_NO_THROW(manager->signalEnumerator(ItemIdentifier::workingSet()));
}

// The first case fails the enable with a message on stderr, which the error must carry; the second
// claims success while no host answers within startTimeout. Both must end with no mount and no
// control socket answering.
TEST_F(ManagerThreads, AHostSystemdDidNotStartIsReportedAndNoOtherHostStarts) {
    const struct {
        const char* systemctl;
        const char* message;
    } cases[] = {
        {"case \"$*\" in *\" enable \"*) echo 'Job for com.tidora.drive.service failed.' >&2; exit "
         "1;; esac",
         "Job for"},
        // Started, as systemd says, but not answering: it may still come up, so none starts beside it.
        {"exit 0", "does not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemctl);
        fakeSystemctl(c.systemctl);
        try {
            Manager::addDomain(environment, drive);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.code, static_cast<std::int64_t>(ErrorCode::cannotSynchronize));
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(isMount(mounted()));
        EXPECT_THROW(ControlSocket::send(ControlSocket::path("tddrive"), "ping", 5s),
                     std::exception);
        // The log is appended across both cases, so this only checks that the enable was asked for
        // in each.
        EXPECT_NE(systemctlCalls().find("--user enable --now com.tidora.drive.service"),
                  std::string::npos);
    }
}

// Control characters, DEL, "..", a slash and the empty name are each refused, and none of them is
// recorded as a domain.
TEST_F(ManagerThreads, AddRefusesADisplayNameThatCannotNameTheMountOrTheUnit) {
    for (const char* name : {"td\nDrive", "td\tDrive", "tdDrive\x7f", "..", "a/b", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Manager::addDomain(environment, Domain{"tddrive", name}), Error);
    }
    EXPECT_TRUE(Manager::getDomains(environment).empty());
}

// A recorded domain whose unit exists but which systemctl reports as "disabled" is listed with
// userEnabled false.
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
    // The host's "ok" to "idle" comes before removal, so removal sees the file's final state.
    ASSERT_EQ(ControlSocket::send(ControlSocket::path("tddrive"), "idle", 20s), "ok");

    const auto kept =
        Manager::removeDomain(environment, drive, DomainRemovalMode::preserveDirtyUserData);
    ASSERT_TRUE(kept);
    // Kept files go to a folder inside "tdDrive (not uploaded)", while the mount, the replica and
    // the domain record all go.
    EXPECT_EQ(kept->parent_path(), home / "Library/CloudStorage/tdDrive (not uploaded)");
    std::ifstream in(*kept / "sub/kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not uploaded");
    EXPECT_FALSE(isMount(mounted()));
    EXPECT_FALSE(std::filesystem::exists(Manager::replicaFolder(home, "tddrive")));
    EXPECT_TRUE(Manager::getDomains(environment).empty());
}

TEST_F(ManagerThreads, KeptFilesStayInsideTheirFolderAndAFileThatCannotBeKeptStopsTheRemoval) {
    HostSetup::recordDomain(home, drive);
    {
        // The replica is built directly, each node a pending creation, so removal finds files it
        // must keep without any host running.
        Replica replica(Manager::replicaFolder(home, "tddrive"),
                        ItemIdentifier::rootContainer().rawValue());
        const auto add = [&](NodeId parent, const std::string& name, const char* bytes,
                             bool localOnly = false) {
            Node node{
                .parent = parent, .name = name, .kind = bytes ? NodeKind::file : NodeKind::folder};
            // Names the mount cannot show, and a second child under a name already taken, are
            // hidden, as the service's names would be.
            node.hidden = !isShowableName(name) || replica.child(parent, name);
            node.materialised = bytes != nullptr;
            node.generation = 1;
            node.pendingCreate = true;
            node.localOnly = localOnly;
            node.id = replica.insert(node);
            if (bytes) std::ofstream(replica.contentPath(node)) << bytes;
            return node.id;
        };
        // Names the service sent that the mount hides.
        add(add(rootNode, "..", nullptr), "..", "up");
        add(rootNode, "a/b", "slash");
        add(rootNode, "fine.txt", "fine");
        // A folder of the same name as a file, hidden: the file keeps its name.
        add(add(rootNode, "fine.txt", nullptr), "inside.txt", "inside");
        // Only local, never meant to upload: the kept files must leave it out.
        add(rootNode, ".DS_Store", "local only", true);
    }
    const auto base = home / "Library/CloudStorage/tdDrive (not uploaded)";
    std::filesystem::create_directories(base.parent_path());
    // A plain file where the kept folder's parent must go makes keeping impossible, so the removal
    // below must fail and leave the replica and the record in place.
    std::ofstream(base) << "in the way";

    EXPECT_THROW(
        Manager::removeDomain(environment, drive, DomainRemovalMode::preserveDirtyUserData), Error);
    EXPECT_TRUE(std::filesystem::exists(Manager::replicaFolder(home, "tddrive") / "content"));
    EXPECT_EQ(Manager::getDomains(environment).size(), 1u);

    std::filesystem::remove(base);
    const auto kept =
        Manager::removeDomain(environment, drive, DomainRemovalMode::preserveDirtyUserData);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parent_path(), base);
    std::map<std::string, std::filesystem::path> found;
    // Files under the state folder are skipped, and files are keyed by their bytes, so each of the
    // four kept contents must show up exactly once.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file() ||
            PathText::isUnder(entry.path().string(), Manager::stateFolder(home).string())) {
            continue;
        }
        std::ifstream in(entry.path());
        found[std::string(std::istreambuf_iterator<char>(in), {})] = entry.path();
    }
    ASSERT_EQ(found.size(), 4u);
    for (const auto& [bytes, path] : found)
        EXPECT_TRUE(PathText::isUnder(path.string(), kept->string())) << path;
    // "fine.txt" keeps its own name at the top, though a hidden folder shares it.
    EXPECT_EQ(found["fine"], *kept / "fine.txt");
    EXPECT_FALSE(found.contains("local only"));
    EXPECT_TRUE(Manager::getDomains(environment).empty());
}

// A recorded domain whose unit systemctl reports as disabled must not be turned back on by asking
// for its URL.
TEST_F(ManagerThreads, TheUserVisibleURLOfADomainTheUserTurnedOffNeverEnablesItsUnit) {
    HostSetup::recordDomain(home, drive);
    std::filesystem::create_directories(unitFile().parent_path());
    std::ofstream(unitFile()) << "[Unit]\n";
    // This systemd starts nothing: the call reports that rather than start another host.
    fakeSystemctl("case \"$*\" in *is-enabled*) echo disabled;; esac");
    const auto manager = Manager::forDomain(environment, drive);
    ASSERT_TRUE(manager);
    EXPECT_THROW(manager->getUserVisibleURL(ItemIdentifier::rootContainer()), Error);
    // The log holds exactly is-enabled and then start, with no enable, and nothing is mounted.
    EXPECT_EQ(
        systemctlCalls(),
        "--user is-enabled com.tidora.drive.service\n--user start com.tidora.drive.service\n");
    EXPECT_FALSE(isMount(mounted()));
}

TEST_F(ManagerThreads, TheUserVisibleURLStartsAStoppedHost) {
    Manager::addDomain(environment, drive);
    // "stop" is answered once the host has unmounted.
    ASSERT_EQ(ControlSocket::send(ControlSocket::path("tddrive"), "stop", 20s), "ok");
    EXPECT_FALSE(isMount(mounted()));

    const auto manager = Manager::forDomain(environment, drive);
    ASSERT_TRUE(manager);
    // Asking for the root's URL starts the host again, detached since systemctl fails, and returns
    // the mount point once it is mounted.
    EXPECT_EQ(manager->getUserVisibleURL(ItemIdentifier::rootContainer()), mounted());
    EXPECT_TRUE(isMount(mounted()));
    // Only the root container has a URL here; any other identifier is refused.
    EXPECT_THROW(manager->getUserVisibleURL(ItemIdentifier("other")), Error);
}

}  // namespace
}  // namespace tidora::FileProvider

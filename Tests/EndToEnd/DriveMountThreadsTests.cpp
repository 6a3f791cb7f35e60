// The drive as every program sees it: the application's models (TidoraAppRoad) sign in from a bundle
// copy holding the real agent and the real tdDrive extension, which adds the domain; the extension's
// host then serves ~/Library/CloudStorage/tdDrive over FUSE against the fake cloud service, and the
// test works through that folder with plain file calls. The host is started detached (the driver's
// systemctl always fails), so no systemd unit of the user's is touched. The tests wait on the
// host's "idle" answer, never on time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeCloud/FakeCloud.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/FuseMount.h"
#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/ProcessWatch.h"
#include "Support/MountCalls.h"
#include "Support/ProcessWait.h"
#include "ToolAgainstAgent.h"

namespace tidora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long fuseMagic = 0x65735546;

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class DriveMountThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // A machine that cannot mount fails these tests: they are never skipped.
        if (const auto missing = FileProvider::FuseMount::missingRequirement()) {
            FAIL() << "The drive's end-to-end tests need FUSE: " << *missing;
        }
        fake.setDevCode("123456");
        agent.setEnv("BM_CLOUD_URL", fake.baseURL());
        layFixtureHome(agent);
        agent.start();
    }

    void TearDown() override {
        // The host and its keeper outlive the driver that started them, and the keeper starts the
        // host again when it dies: both must be gone, and the mount with them, before the home is.
        // They run this test's own copy of the extension's program, so none of another test's.
        std::vector<std::pair<pid_t, ProcessWatch>> drive;
        for (const pid_t pid : processesRunning(bundle.drive())) {
            // One that ended meanwhile cannot be held, and needs nothing more.
            if (auto watch = ProcessWatch::open(pid)) drive.emplace_back(pid, std::move(*watch));
        }
        try {
            FileProvider::ControlSocket::send(hostSocket(), "stop", 60s);
        } catch (const std::exception&) {
            // No host answers (none runs, or the keeper is about to start one again).
        }
        // A keeper told to stop takes its host with it, and a host told to stop stops cleanly.
        for (const auto& [pid, process] : drive) process.signal(SIGTERM);
        for (const auto& [pid, process] : drive) {
            if (process.waitForEnd(std::chrono::steady_clock::now() + 60s)) continue;
            ADD_FAILURE() << "the drive's process " << pid << " did not end";
            process.signal(SIGKILL);
            process.waitForEnd(std::chrono::steady_clock::now() + 30s);
        }
        FileProvider::FuseMount::clearStaleMount(mountPoint());
        // File calls that ran past their deadline end now that the mount is gone.
        calls.clear();
        started.clear();
        EXPECT_EQ(processesRunning(bundle.drive()), std::vector<pid_t>{})
            << "a drive host or keeper of this test's home still runs";
        EXPECT_EQ(hostProcess(), 0) << "a host still answers on this test's control socket";
        struct statfs status {};
        if (::statfs(mountPoint().c_str(), &status) == 0) {
            EXPECT_NE(status.f_type, fuseMagic) << "the drive is still mounted";
        }
    }

    // Signs in through the application's models, which adds the drive's domain.
    void signIn() {
        const std::vector<std::string> out = road({"signin", "me@example.com"});
        ASSERT_FALSE(out.empty());
        ASSERT_EQ(out.front(), "signedIn true") << ::testing::PrintToString(out);
        struct statfs status {};
        ASSERT_EQ(::statfs(mountPoint().c_str(), &status), 0) << mountPoint();
        ASSERT_EQ(status.f_type, fuseMagic) << "the sign-in mounted the drive";
        EXPECT_FALSE(fs::exists(agent.home() / ".config/systemd/user/com.tidora.drive.service"))
            << "the host runs detached, with no unit of its own";
    }

    // One cloud step of the application's models; its printed facts. The host the step starts
    // writes its log lines to the same output; they are left out.
    std::vector<std::string> road(std::vector<std::string> args) {
        args.insert(args.begin(), "cloud");
        const ProgramResult result = agent.run(bundle.application(), args);
        EXPECT_EQ(result.status, 0) << result.out;
        std::vector<std::string> facts = lines(result.out);
        std::erase_if(facts,
                      [](const std::string& line) { return line.starts_with("com.tidora["); });
        return facts;
    }

    fs::path mountPoint() const { return agent.home() / "Library/CloudStorage/tdDrive"; }
    fs::path at(const std::string& relative) const { return mountPoint() / relative; }
    fs::path hostSocket() const {
        return agent.socket().parent_path() / "com.tidora.fileprovider.tddrive";
    }

    // The process that answers on the host's control socket, from the kernel; 0 when none does.
    pid_t hostProcess() const {
        try {
            return connectLocal(hostSocket()).peer().pid;
        } catch (const std::exception&) {
            return 0;
        }
    }

    // The host's answer to a control message ("idle" once it has nothing left to do).
    std::string tellHost(const std::string& message) {
        return call([&] { return FileProvider::ControlSocket::send(hostSocket(), message, 120s); });
    }

    template <class F>
    auto call(F work) -> decltype(work()) {
        return calls(work);
    }

    // Starts a file call that the test waits for later; TearDown waits for it at the latest, once
    // the host has stopped and the call has ended with it.
    std::shared_future<int> inBackground(std::function<int()> work) {
        std::shared_future<int> future = std::async(std::launch::async, std::move(work)).share();
        started.push_back(future);
        return future;
    }

    std::vector<std::string> names(const std::string& relative = "") {
        return call([&] { return folderNames(at(relative)); });
    }

    std::string read(const std::string& relative) {
        return call([&] {
            std::ifstream in(at(relative), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        });
    }

    int write(const std::string& relative, const std::string& bytes, Sync sync) {
        return call([&] { return writeFile(at(relative), bytes, sync); });
    }

    // 0, or the errno of a call returning -1.
    template <class F>
    int errnoOf(F work) {
        return call([&] { return work() == 0 ? 0 : errno; });
    }

    // The service's item of that name in a folder (the top level without one).
    std::optional<CloudItem> stored(const std::string& name,
                                    const std::optional<std::string>& parent = std::nullopt) {
        for (const CloudItem& item : fake.childrenOf(parent)) {
            if (item.name == name) return item;
        }
        return std::nullopt;
    }

    std::vector<std::string> storedNames(const std::optional<std::string>& parent = std::nullopt) {
        std::vector<std::string> result;
        for (const CloudItem& item : fake.childrenOf(parent)) result.push_back(item.name);
        return result;
    }

    FakeCloud fake;
    BundleCopy bundle{TIDORA_APP_ROAD, TIDORA_DRIVE};
    AgentRun agent{bundle.agent()};
    // The host's work (a fetch, an upload) may take long under the sanitizers.
    DeadlineCalls calls{120s};
    std::vector<std::shared_future<int>> started;
};

TEST_F(DriveMountThreads, FilesAndFoldersThroughTheMount) {
    const CloudItem projects = fake.addFolder(std::nullopt, "Projects");
    fake.addFile(projects.id, "plan.txt", "the plan");
    const std::string photo = varied(3 * 1024 * 1024 + 17);
    fake.addFile(std::nullopt, "photo.bin", photo);
    signIn();

    // Listing and reading: the service's bytes, fetched when opened.
    EXPECT_EQ(names(), (std::vector<std::string>{"Projects", "photo.bin"}));
    EXPECT_EQ(names("Projects"), std::vector<std::string>{"plan.txt"});
    EXPECT_EQ(read("photo.bin"), photo);
    EXPECT_EQ(read("Projects/plan.txt"), "the plan");

    // A write reaches the service in the background.
    ASSERT_EQ(write("notes.txt", "written here", Sync::yes), 0);
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::optional<CloudItem> notes = stored("notes.txt");
    ASSERT_TRUE(notes);
    EXPECT_EQ(fake.contents(notes->id), "written here");

    // A new folder, and a file inside it.
    ASSERT_EQ(errnoOf([&] { return ::mkdir(at("Made").c_str(), 0755); }), 0);
    ASSERT_EQ(write("Made/inner.txt", "inside", Sync::no), 0);
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::optional<CloudItem> made = stored("Made");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->kind, CloudItem::Kind::folder);
    const std::optional<CloudItem> inner = stored("inner.txt", made->id);
    ASSERT_TRUE(inner);
    EXPECT_EQ(fake.contents(inner->id), "inside");

    // A rename onto a name the service holds and the mount has not seen yet: the service keeps its
    // own file, the renamed one takes the next free name, and the mount shows what the service has.
    ASSERT_EQ(write("mine.txt", "mine", Sync::yes), 0);
    ASSERT_EQ(tellHost("idle"), "ok");
    fake.addFile(std::nullopt, "draft.txt", "theirs");
    ASSERT_EQ(errnoOf([&] { return ::rename(at("mine.txt").c_str(), at("draft.txt").c_str()); }),
              0);
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::optional<CloudItem> renamed = stored("draft 2.txt");
    ASSERT_TRUE(renamed) << ::testing::PrintToString(storedNames());
    EXPECT_EQ(fake.contents(renamed->id), "mine");
    EXPECT_EQ(fake.contents(stored("draft.txt")->id), "theirs");
    EXPECT_FALSE(stored("mine.txt"));
    ASSERT_EQ(tellHost("signal"), "ok");
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::vector<std::string> top = names();
    EXPECT_TRUE(contains(top, "draft 2.txt")) << ::testing::PrintToString(top);
    EXPECT_TRUE(contains(top, "draft.txt"));
    EXPECT_EQ(read("draft 2.txt"), "mine");
    EXPECT_EQ(read("draft.txt"), "theirs");

    // Removing sends the file to Recently deleted, where the command line lists it.
    ASSERT_EQ(errnoOf([&] { return ::unlink(at("notes.txt").c_str()); }), 0);
    ASSERT_EQ(tellHost("idle"), "ok");
    EXPECT_FALSE(stored("notes.txt"));
    const ToolResult trash = tool(agent, {"cloud", "trash", "--json"});
    ASSERT_EQ(trash.status, 0) << trash.out << trash.err;
    const auto deleted = decode<std::vector<CloudItem>>(trash.out);
    EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(), [](const CloudItem& item) {
        return item.name == "notes.txt";
    })) << trash.out;

    // Links cannot be stored; a finder's folder settings stay on this machine.
    EXPECT_EQ(errnoOf([&] { return ::symlink("photo.bin", at("link").c_str()); }), EPERM);
    ASSERT_EQ(write(".DS_Store", "view settings", Sync::no), 0);
    ASSERT_EQ(tellHost("idle"), "ok");
    EXPECT_EQ(read(".DS_Store"), "view settings");
    EXPECT_FALSE(stored(".DS_Store"));
    for (const FakeRequest& request : fake.requests()) {
        EXPECT_EQ(request.target.find("DS_Store"), std::string::npos) << request.endpoint;
        EXPECT_EQ(request.body.find("DS_Store"), std::string::npos) << request.endpoint;
    }
}

TEST_F(DriveMountThreads, ADeletionInTheApplicationLeavesTheMountAfterTheAgentsSignal) {
    const CloudItem projects = fake.addFolder(std::nullopt, "Projects");
    fake.addFile(projects.id, "plan.txt", "the plan");
    fake.addFile(projects.id, "kept.txt", "kept");
    signIn();
    ASSERT_EQ(names("Projects"), (std::vector<std::string>{"kept.txt", "plan.txt"}));
    ASSERT_EQ(read("Projects/plan.txt"), "the plan");

    const std::vector<std::string> deleted = road({"delete", "Projects", "plan.txt"});
    EXPECT_TRUE(contains(deleted, "trash plan.txt")) << ::testing::PrintToString(deleted);
    // The agent signalled the host before it answered the application; idle waits for the changes.
    ASSERT_EQ(tellHost("idle"), "ok");
    EXPECT_EQ(names("Projects"), std::vector<std::string>{"kept.txt"});
}

TEST_F(DriveMountThreads, ACrossedEditLeavesAConflictCopy) {
    const CloudItem shared = fake.addFile(std::nullopt, "shared.txt", "first");
    signIn();
    ASSERT_EQ(read("shared.txt"), "first");

    // The mount's edit is held at the service's door while another device changes the file.
    const std::shared_ptr<FakeGate> gate = fake.hold("POST /v1/uploads");
    const std::shared_future<int> edited =
        inBackground([&] { return writeFile(at("shared.txt"), "mine", Sync::yes); });
    gate->waitUntilHeld();
    fake.replaceFile(shared.id, "theirs");
    gate->open();
    ASSERT_EQ(edited.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(edited.get(), 0);
    ASSERT_EQ(tellHost("idle"), "ok");

    // Both versions are kept: the other device's under the name, this one's as the conflict copy.
    EXPECT_EQ(fake.contents(shared.id), "theirs");
    std::optional<CloudItem> copy;
    for (const CloudItem& item : fake.childrenOf(std::nullopt)) {
        if (item.name.starts_with("shared (conflict on ") && item.name.ends_with(").txt"))
            copy = item;
    }
    ASSERT_TRUE(copy) << ::testing::PrintToString(storedNames());
    EXPECT_EQ(fake.contents(copy->id), "mine");
    ASSERT_EQ(tellHost("signal"), "ok");
    ASSERT_EQ(tellHost("idle"), "ok");
    EXPECT_EQ(names(), (std::vector<std::string>{copy->name, "shared.txt"}));
    EXPECT_EQ(read("shared.txt"), "theirs");
    EXPECT_EQ(read(copy->name), "mine");
}

TEST_F(DriveMountThreads, EditorSavesKeepTheDocumentAndSendNothingToRecentlyDeleted) {
    const CloudItem doc = fake.addFile(std::nullopt, "doc.txt", "draft 0");
    signIn();
    ASSERT_EQ(read("doc.txt"), "draft 0");
    // An editor's save: a temporary file written and synced, then renamed over the document.
    for (int save = 1; save <= 5; ++save) {
        const std::string bytes = "draft " + std::to_string(save);
        ASSERT_EQ(write(".doc.txt.tmp", bytes, Sync::yes), 0);
        ASSERT_EQ(
            errnoOf([&] { return ::rename(at(".doc.txt.tmp").c_str(), at("doc.txt").c_str()); }),
            0);
        ASSERT_EQ(read("doc.txt"), bytes);
    }
    ASSERT_EQ(tellHost("idle"), "ok");
    EXPECT_EQ(storedNames(), std::vector<std::string>{"doc.txt"});
    EXPECT_EQ(stored("doc.txt")->id, doc.id);
    EXPECT_EQ(fake.contents(doc.id), "draft 5");
    EXPECT_TRUE(fake.requests("DELETE /v1/items/{id}").empty());
    EXPECT_EQ(names(), std::vector<std::string>{"doc.txt"});
}

TEST_F(DriveMountThreads, AColdReadGetsItsFirstBytesWhileTheServiceHoldsTheRest) {
    const std::string photo = varied(3 * 1024 * 1024 + 17);
    fake.addFile(std::nullopt, "photo.bin", photo);
    signIn();
    ASSERT_EQ(names(), std::vector<std::string>{"photo.bin"});

    const std::shared_ptr<FakeGate> rest = fake.holdBodyAfter("GET /storage/blob", 2 * 1024 * 1024);
    const std::string first = call([&] {
        std::ifstream in(at("photo.bin"), std::ios::binary);
        std::string bytes(64 * 1024, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    });
    EXPECT_EQ(first, photo.substr(0, 64 * 1024));
    EXPECT_FALSE(rest->isOpen()) << "the service still holds the rest";
    rest->open();
    EXPECT_EQ(read("photo.bin"), photo);
}

TEST_F(DriveMountThreads, TheModeAndDateAProgramSetsReachTheServiceAndComeBackInARebuiltReplica) {
    signIn();
    ASSERT_EQ(write("run.sh", "#!/bin/sh\necho hello\n", Sync::no), 0);
    ASSERT_EQ(errnoOf([&] { return ::chmod(at("run.sh").c_str(), 0755); }), 0);
    // 2001-09-09 01:46:40.250 UTC, as rsync -a or touch -d would set it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 250'000'000}};
    ASSERT_EQ(errnoOf([&] { return ::utimensat(AT_FDCWD, at("run.sh").c_str(), times, 0); }), 0);
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::optional<CloudItem> script = stored("run.sh");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->mtime, 1'000'000'000'250);
    ASSERT_TRUE(script->mode);
    EXPECT_EQ(*script->mode & 0777, 0755);
    // Kept in the replica, and again in one rebuilt from the service after signing out and in.
    for (const char* replica : {"kept", "rebuilt"}) {
        SCOPED_TRACE(replica);
        struct stat status {};
        ASSERT_EQ(errnoOf([&] { return ::stat(at("run.sh").c_str(), &status); }), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u);
        EXPECT_EQ(status.st_mtim.tv_sec, 1'000'000'000);
        EXPECT_EQ(status.st_mtim.tv_nsec, 250'000'000);
        if (std::string(replica) == "kept") {
            ASSERT_EQ(road({"signout"}).front(), "signedIn false");
            signIn();
        }
    }
}

TEST_F(DriveMountThreads, FsyncReturnsWhileTheServiceHoldsTheUpload) {
    signIn();
    ASSERT_TRUE(names().empty());

    const std::shared_ptr<FakeGate> gate = fake.hold("POST /v1/uploads");
    ASSERT_EQ(write("held.txt", "safe here", Sync::yes), 0);
    // The upload waits at the service's door; the bytes are the mount's meanwhile.
    gate->waitUntilHeld();
    EXPECT_EQ(read("held.txt"), "safe here");
    EXPECT_FALSE(stored("held.txt"));
    gate->open();
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::optional<CloudItem> held = stored("held.txt");
    ASSERT_TRUE(held);
    EXPECT_EQ(fake.contents(held->id), "safe here");
}

TEST_F(DriveMountThreads, AKilledHostIsStartedAgainAndSendsWhatItHadNotSent) {
    signIn();
    ASSERT_TRUE(names().empty());
    const std::shared_ptr<FakeGate> gate = fake.hold("POST /v1/uploads");
    ASSERT_EQ(write("pending.txt", "not sent yet", Sync::yes), 0);
    gate->waitUntilHeld();

    const pid_t killed = hostProcess();
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    // Started again: the control socket answers from another process, with the mount behind it.
    const bool restarted = waitForFiles(
        hostSocket().parent_path(),
        [&] {
            const pid_t now = hostProcess();
            return now > 0 && now != killed;
        },
        30s);
    ASSERT_TRUE(restarted) << "the host answers again within 30 s";
    EXPECT_EQ(read("pending.txt"), "not sent yet");
    // The killed host's upload never completed; the new one sends the file again.
    gate->open();
    ASSERT_EQ(tellHost("idle"), "ok");
    const std::optional<CloudItem> sent = stored("pending.txt");
    ASSERT_TRUE(sent) << ::testing::PrintToString(storedNames());
    EXPECT_EQ(fake.contents(sent->id), "not sent yet");
    EXPECT_EQ(storedNames(), std::vector<std::string>{"pending.txt"});
}

TEST_F(DriveMountThreads, SigningOutDuringAHeldUploadKeepsTheFile) {
    signIn();
    ASSERT_TRUE(names().empty());

    const std::shared_ptr<FakeGate> gate = fake.hold("POST /v1/uploads");
    const std::shared_future<int> written =
        inBackground([&] { return writeFile(at("unsent.txt"), "keep me", Sync::yes); });
    gate->waitUntilHeld();

    const std::vector<std::string> out = road({"signout"});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "signedIn false");
    // The notice names the folder the removal answered, below the home.
    const std::string notice = "notice Changes not yet uploaded were kept in ~/";
    const auto told = std::find_if(
        out.begin(), out.end(), [&](const std::string& line) { return line.starts_with(notice); });
    ASSERT_NE(told, out.end()) << ::testing::PrintToString(out);
    const fs::path folder = agent.home() / told->substr(notice.size());
    EXPECT_EQ(folder.parent_path(), agent.home() / "Library/CloudStorage/tdDrive (not uploaded)");
    gate->open();
    // The fsync ends with the host, whatever it answers.
    ASSERT_EQ(written.wait_for(120s), std::future_status::ready);

    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"unsent.txt"});
    EXPECT_EQ(readFile(folder / "unsent.txt"), "keep me");
    EXPECT_FALSE(fs::exists(mountPoint())) << "the mount is gone";
    EXPECT_NE(tool(agent, {"cloud", "status", "--human"}).out.find("Not signed in"),
              std::string::npos);
}

}  // namespace
}  // namespace tidora::testing

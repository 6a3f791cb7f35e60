// Undos of moves to the cloud drive killed part-way: the undo runs in a forked child against the
// fake service of this process, which holds the storage's downloads so that the kill lands while
// a download's hidden staging entry is on the disk. The next open of the history removes exactly
// the staging entries its journal names, never through a link, and the item can be undone again.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "BMEngine/Cloud/CloudService.h"
#include "BMEngineTests/Cloud/CloudServiceSupport.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"
#include "FakeCloud/FakeCloud.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::string download = "GET /storage/blob";

// The names in a folder that begin with ".tidora-".
std::set<std::string> stagingNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tidora-")) names.insert(name);
    }
    return names;
}

// Records an operation that moved the cloud item from `path`, as a clean would have.
std::string recordMove(EngineHome& home, const fs::path& path, const std::string& cloudID) {
    OperationStore store(home.databasePath());
    store.save(OperationSummary::make("op-1", home.clock.now(), app, "plan-1", false,
                                      {cloudMoveItem(path.string(), cloudID, 10)}));
    return "op-1";
}

// Forks the child that undoes the operation while this process has no thread (a fork of a
// process with threads may inherit a lock one of them held), then starts the fake service in
// `fake`, lets `seed` fill it and the history, hands the child the address, a token and the
// operation, and kills the child while the storage holds its `held`-th download.
void undoInChildAndKill(EngineHome& home, std::optional<FakeCloud>& fake, int held,
                        const std::function<std::string(FakeCloud&)>& seed, std::string& token) {
    int handover[2];
    ASSERT_EQ(::pipe(handover), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(handover[1]);
        try {
            const std::string url = readLine(handover[0]);
            const std::string childToken = readLine(handover[0]);
            const std::string operationID = readLine(handover[0]);
            home.store = std::make_shared<OperationStore>(home.databasePath());
            home.cloudService = signedInService(home, url, childToken, home.store);
            home.engine()->cleaning().undo(operationID);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(handover[0]);
    fake.emplace();
    token = fake->issueToken();
    std::shared_ptr<FakeGate> gate = fake->hold(download);
    const std::string lines = fake->baseURL() + "\n" + token + "\n" + seed(*fake) + "\n";
    EXPECT_EQ(::write(handover[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(handover[1]);
    for (int count = 1;; ++count) {
        gate->waitUntilHeld();
        if (count == held) break;
        const auto next = fake->hold(download);
        gate->open();
        gate = next;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    gate->open();
}

TEST(CloudRestoreCrashThreads, AKilledFileDownloadLeavesNothingAndTheItemCanBeUndoneAgain) {
    EngineHome home(History::none);
    const fs::path documents = home.folder("Documents");
    const fs::path file = documents / "notes.txt";
    std::ofstream(documents / "keep.txt") << "keep";
    // Named like a staging file, but by nothing in the history: it stays.
    std::ofstream(documents / ".tidora-download-unrelated") << "not ours";
    std::optional<FakeCloud> fake;
    std::string token;
    std::string cloudID;
    undoInChildAndKill(
        home, fake, 1,
        [&](FakeCloud& service) {
            cloudID = service.addFile(std::nullopt, "notes.txt", "my notes, all of them").id;
            return recordMove(home, file, cloudID);
        },
        token);
    ASSERT_EQ(stagingNames(documents).size(), 2u) << "the kill did not land during the download";

    home.store = std::make_shared<OperationStore>(home.databasePath());
    EXPECT_EQ(stagingNames(documents), (std::set<std::string>{".tidora-download-unrelated"}));
    EXPECT_EQ(readFile(documents / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(file));
    const OperationItem recorded = home.store->operation("op-1")->items.at(0);
    EXPECT_EQ(recorded.status, ItemStatus::done);
    EXPECT_TRUE(recorded.isRestorable());

    home.cloudService = signedInService(home, fake->baseURL(), token, home.store);
    EXPECT_EQ(home.engine()->cleaning().undo("op-1").restoredCount, 1);
    EXPECT_EQ(readFile(file), "my notes, all of them");
}

TEST(CloudRestoreCrashThreads, AKilledFolderRestoreIsRemovedButNeverThroughALink) {
    for (const bool swappedForALink : {false, true}) {
        SCOPED_TRACE(swappedForALink ? "swapped for a link" : "as left");
        EngineHome home(History::none);
        const fs::path documents = home.folder("Documents");
        const fs::path album = documents / "Album";
        std::optional<FakeCloud> fake;
        std::string token;
        // The second file's download is held: the staging folder holds the first file whole.
        undoInChildAndKill(
            home, fake, 2,
            [&](FakeCloud& service) {
                const CloudItem folder = service.addFolder(std::nullopt, "Album");
                (void)service.addFile(folder.id, "a.jpg", std::string(5000, 'a'));
                (void)service.addFile(folder.id, "b.jpg", std::string(7000, 'b'));
                return recordMove(home, album, folder.id);
            },
            token);
        const std::set<std::string> left = stagingNames(documents);
        ASSERT_EQ(left.size(), 1u) << "the kill did not land during the restore";
        const fs::path staging = documents / *left.begin();
        ASSERT_EQ(readFile(staging / "a.jpg"), std::string(5000, 'a'));
        const fs::path elsewhere = home.folder("Elsewhere");
        std::ofstream(elsewhere / "precious.txt") << "precious";
        if (swappedForALink) {
            // The staging folder's name now leads elsewhere: only the link goes.
            fs::remove_all(staging);
            fs::create_directory_symlink(elsewhere, staging);
        }

        home.store = std::make_shared<OperationStore>(home.databasePath());
        EXPECT_TRUE(stagingNames(documents).empty());
        EXPECT_EQ(readFile(elsewhere / "precious.txt"), "precious");
        EXPECT_FALSE(fs::exists(album));
        EXPECT_EQ(home.store->operation("op-1")->items.at(0).status, ItemStatus::done);

        home.cloudService = signedInService(home, fake->baseURL(), token, home.store);
        EXPECT_EQ(home.engine()->cleaning().undo("op-1").restoredCount, 1);
        EXPECT_EQ(readFile(album / "a.jpg"), std::string(5000, 'a'));
        EXPECT_EQ(readFile(album / "b.jpg"), std::string(7000, 'b'));
    }
}

}  // namespace
}  // namespace tidora

// The purge worker's thread: it empties the purge folder, picks up what is detached while it runs,
// gives up on what it cannot remove without spinning, and stops cleanly.

#include "BMEngine/Execute/PurgeWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "BMEngineTests/TestSupport.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::Gate;
using testing::TempDir;
namespace fs = std::filesystem;

// A purge folder and a remover that records its calls, refuses the names it is told to, and may
// hold one name until the test lets it go. Each removed entry frees 100 bytes.
struct PurgeFolder {
    TempDir tmp;
    std::string folder = tmp.mkdir(".purging").string();
    std::mutex mutex;
    std::map<std::string, int> calls;
    std::vector<std::string> order;
    std::set<std::string> refused;
    std::string held;
    Gate holding;
    Gate release;
    std::atomic<int> runsEnded = 0;
    std::function<void()> onRunEnded;

    void entry(const std::string& name) { tmp.file(".purging/" + name + "/data", 10); }
    int callsOf(const std::string& name) {
        const std::lock_guard lock(mutex);
        return calls[name];
    }
    std::unique_ptr<PurgeWorker> worker() {
        return std::make_unique<PurgeWorker>(
            folder,
            [this] {
                ++runsEnded;
                if (onRunEnded) std::exchange(onRunEnded, nullptr)();
            },
            [this](const std::string& path, const Remover::OnRemoved& onRemoved) {
                const std::string name = fs::path(path).filename();
                bool refuse = false;
                {
                    const std::lock_guard lock(mutex);
                    ++calls[name];
                    order.push_back(name);
                    refuse = refused.contains(name);
                }
                if (name == held) {
                    holding.open();
                    release.wait();
                }
                if (refuse) return;
                fs::remove_all(path);
                onRemoved(100);
            });
    }
};

TEST(PurgeWorkerThreads, GivesUpOnWhatItCannotRemoveWithoutSpinning) {
    PurgeFolder purge;
    purge.entry("stuck");
    purge.entry("a");
    purge.refused = {"stuck"};
    auto worker = purge.worker();
    worker->progress().add(300);
    worker->noteDetached();

    EXPECT_TRUE(worker->start());
    worker->waitUntilIdle();
    // One pass that removed "a", one that removed nothing: the run ends there.
    EXPECT_EQ(purge.callsOf("stuck"), 2);
    EXPECT_EQ(purge.callsOf("a"), 1);
    EXPECT_EQ(purge.runsEnded, 1);
    // What stayed is not shown as removed.
    EXPECT_EQ(worker->progress().status(), (PurgeStatus{false, 300, 100}));

    // Nothing new detached: no new run for the leftover alone.
    EXPECT_FALSE(worker->start());
    EXPECT_EQ(purge.callsOf("stuck"), 2);

    purge.entry("b");
    worker->progress().add(100);
    worker->noteDetached();
    EXPECT_TRUE(worker->start());
    worker->waitUntilIdle();
    EXPECT_EQ(purge.callsOf("b"), 1);
    EXPECT_EQ(purge.callsOf("stuck"), 4);
    EXPECT_FALSE(fs::exists(purge.folder + "/b"));
    EXPECT_TRUE(fs::exists(purge.folder + "/stuck"));
    EXPECT_EQ(worker->progress().status(), (PurgeStatus{false, 100, 100}));
}

TEST(PurgeWorkerThreads, TheFirstStartTriesWhatAnEarlierRunLeft) {
    PurgeFolder purge;
    purge.entry("left");
    auto worker = purge.worker();
    EXPECT_TRUE(worker->start());
    worker->waitUntilIdle();
    EXPECT_TRUE(fs::is_empty(purge.folder));
    EXPECT_FALSE(worker->progress().status().active);
}

TEST(PurgeWorkerThreads, PicksUpWhatIsDetachedWhileItRuns) {
    PurgeFolder purge;
    purge.entry("first");
    purge.held = "first";
    auto worker = purge.worker();
    EXPECT_TRUE(worker->start());
    purge.holding.wait();
    EXPECT_TRUE(worker->progress().status().active);

    purge.entry("second");
    worker->noteDetached();
    EXPECT_TRUE(worker->start());  // the running one takes it
    // And one detached as the run ends starts the next run at once.
    purge.onRunEnded = [&] {
        purge.entry("third");
        worker->noteDetached();
    };
    purge.release.open();
    worker->waitUntilIdle();

    EXPECT_TRUE(fs::is_empty(purge.folder));
    EXPECT_EQ(purge.callsOf("second"), 1);
    EXPECT_EQ(purge.callsOf("third"), 1);
    EXPECT_EQ(purge.runsEnded, 2);
}

TEST(PurgeWorkerThreads, AnEmptyOrMissingFolderStartsNothing) {
    PurgeFolder purge;
    auto worker = purge.worker();
    EXPECT_FALSE(worker->start());
    fs::remove(purge.folder);
    EXPECT_FALSE(worker->start());
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ(worker->progress().status(), (PurgeStatus{false, 0, 0}));
}

TEST(PurgeWorkerThreads, DestructionWaitsForTheEntryBeingRemovedAndEndsThere) {
    PurgeFolder purge;
    purge.entry("a");
    purge.entry("b");
    purge.held = "a";
    auto worker = purge.worker();
    ASSERT_TRUE(worker->start());
    purge.holding.wait();
    const PurgeWorker* watched = worker.get();
    std::atomic<bool> destroyed = false;
    std::thread destroying([&] {
        worker.reset();
        destroyed = true;
    });
    // The destructor has begun, yet the entry being removed holds it.
    watched->waitUntilStopping();
    EXPECT_FALSE(destroyed);
    purge.release.open();
    destroying.join();
    // Nothing was touched after the entry being removed, and the run's end was never reported.
    EXPECT_EQ(purge.order.back(), "a");
    EXPECT_EQ(purge.runsEnded, 0);
}

}  // namespace
}  // namespace tidora

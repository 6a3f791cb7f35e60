// A quarantine clean killed part-way: every item must be where it was, or recorded with a stored
// copy that exists, and undo must bring them all back.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <random>
#include <thread>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int itemCount = 2'000;

std::string name(int index) {
    std::string text = std::to_string(index);
    return "Library/Caches/Bulk/f" + std::string(4 - text.size(), '0') + text;
}

// Cleans all items in a child process and kills it `killAfter` after the clean has started (never,
// when absent). Returns how long the child ran the clean, as seen from here.
Clock::duration cleanInChild(EngineHome& home, std::optional<Clock::duration> killAfter) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        try {
            home.store = std::make_shared<OperationStore>(home.databasePath());
            auto engine = home.engine();
            std::vector<PlanItem> items;
            std::vector<std::string> ids;
            for (int i = 0; i < itemCount; ++i) {
                items.push_back(home.planItem(name(i)));
                ids.push_back(items.back().id);
            }
            const CleanPlan plan = home.storePlan(*engine, items);
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1) ::_exit(3);
            engine->clean(request(plan.id, ids), app);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    EXPECT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    const auto started = Clock::now();
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return Clock::now() - started;
}

// Checks that no item is lost and that undo restores every one. Returns how many had been moved.
int checkAndUndo(EngineHome& home) {
    home.store = std::make_shared<OperationStore>(home.databasePath());
    const std::vector<OperationSummary> history = home.store->history(10);
    EXPECT_LE(history.size(), 1u);
    std::map<std::string, OperationItem> recorded;
    if (!history.empty()) {
        for (const OperationItem& item : history[0].items) recorded.emplace(item.itemID, item);
    }

    int moved = 0;
    for (int i = 0; i < itemCount; ++i) {
        const fs::path original = home.path(name(i));
        if (fs::exists(original)) continue;
        ++moved;
        const auto found = recorded.find(Scanner::itemID(original.string()));
        if (found == recorded.end()) {
            ADD_FAILURE() << original << " is gone and not recorded";
            continue;
        }
        const OperationItem& item = found->second;
        EXPECT_EQ(item.status, ItemStatus::done) << original;
        EXPECT_TRUE(item.storedPath && fs::exists(*item.storedPath)) << original;
    }

    if (moved > 0) {
        auto engine = home.engine();
        const OperationSummary undone = engine->undo(history.at(0).id);
        EXPECT_EQ(undone.restoredCount, moved);
    }
    for (int i = 0; i < itemCount; ++i) EXPECT_TRUE(fs::exists(home.path(name(i)))) << name(i);
    return moved;
}

// Puts the test's temporary folders into memory while it runs, when the machine has a memory file
// system: a kill of the process is what is tested, and thousands of history commits need no disk
// syncs for that.
class TemporaryFoldersInMemory {
public:
    TemporaryFoldersInMemory() {
        if (const char* previous = std::getenv("TMPDIR")) m_previous = previous;
        if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~TemporaryFoldersInMemory() {
        if (m_previous) {
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> m_previous;
};

TEST(EngineCrash, AQuarantineCleanKilledAtAnyMomentLosesNothing) {
    const TemporaryFoldersInMemory inMemory;
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    Clock::duration whole{};
    {
        EngineHome home(History::none);
        for (int i = 0; i < itemCount; ++i) home.file(name(i), 1);
        whole = cleanInChild(home, std::nullopt);
        EXPECT_EQ(checkAndUndo(home), itemCount);
    }
    int partWay = 0;
    for (int round = 0; round < 5; ++round) {
        EngineHome home(History::none);
        for (int i = 0; i < itemCount; ++i) home.file(name(i), 1);
        std::uniform_int_distribution<std::int64_t> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
        const std::chrono::microseconds killAfter(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(killAfter.count()) + " µs");
        cleanInChild(home, killAfter);
        const int moved = checkAndUndo(home);
        if (moved > 0 && moved < itemCount) ++partWay;
    }
    // A kill may land before the first item or after the last, but not every one can.
    EXPECT_GE(partWay, 1);
}

}  // namespace
}  // namespace tidora

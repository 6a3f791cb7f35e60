// Recording an operation while it runs: the row first, each item as it finishes, then the
// summary; and what a crash of the recording process leaves.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "BMEngine/Store/ItemJournal.h"
#include "BMEngine/Store/OperationStore.h"
#include "StoreTestSupport.h"

namespace tidora {
namespace {

using namespace storetest;
using testing::TempDir;

OperationItem numbered(std::int64_t n) {
    return item("item" + std::to_string(n), ItemAction::quarantine, ItemStatus::done,
                "/data/Quarantine/run/item" + std::to_string(n), n);
}

std::vector<OperationItem> numberedItems(std::int64_t count) {
    std::vector<OperationItem> items;
    for (std::int64_t n = 0; n < count; ++n) items.push_back(numbered(n));
    return items;
}

TEST(OperationRecording, ReadsShowARunningOperationWithItsItemsSoFar) {
    for (const bool onFile : {false, true}) {
        SCOPED_TRACE(onFile ? "file" : "memory");
        TempDir home;
        OperationStore store(onFile ? std::optional(databasePath(home)) : std::nullopt);
        const auto running = store.beginOperation("run", started, cli, "plan-5");
        EXPECT_EQ(store.operation("run"),
                  OperationSummary::make("run", started, cli, "plan-5", false, {}));
        for (std::int64_t n = 0; n < 3; ++n) store.recordItem(running, n, numbered(n));

        const auto sofar =
            OperationSummary::make("run", started, cli, "plan-5", false, numberedItems(3));
        EXPECT_EQ(store.operation("run"), sofar);
        EXPECT_EQ(store.history(1), std::vector<OperationSummary>{sofar});
        EXPECT_EQ(store.quarantine(at("2026-01-01 00:00:00.000")).size(), 3u);

        // An item recorded but not yet in a batch can be updated like any other.
        store.recordItem(running, 3, numbered(3));
        store.updateItem("run", "item3", ItemStatus::restored, std::nullopt,
                         at("2025-04-02 00:00:00.000"));
        EXPECT_EQ(store.operation("run")->items.at(3).status, ItemStatus::restored);

        // The summary adds what was not recorded and keeps what was; finishing twice adds nothing.
        std::vector<OperationItem> all = numberedItems(6);
        all[3].status = ItemStatus::restored;
        all[3].message = std::nullopt;
        const auto final = OperationSummary::make("run", started, cli, "plan-5", false, all);
        store.finishOperation(final);
        store.finishOperation(final);
        EXPECT_EQ(store.operation("run"), final);
    }
}

TEST(OperationRecording, FinishingAnUnrecordedOperationSavesIt) {
    OperationStore store;
    const auto whole = summary("whole", started, numberedItems(2));
    store.finishOperation(whole);
    EXPECT_EQ(store.operation("whole"), whole);
}

TEST(OperationRecording, RefusesItemsOfAnOperationThatIsNotStored) {
    TempDir home;
    OperationStore store(databasePath(home));
    const auto running = store.beginOperation("run", started, cli, "p");
    store.recordItem(running, 0, numbered(0));
    try {
        store.recordItem(OperationStore::RunningOperation{"ghost", started}, 0, numbered(9));
        FAIL() << "recorded";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
    }
    // The refused item holds up nothing.
    store.recordItem(running, 1, numbered(1));
    EXPECT_EQ(store.operation("run")->items, numberedItems(2));
    EXPECT_THROW(store.beginOperation("run", started, cli, "p"), SqliteError);
}

TEST(OperationRecording, BatchesReachTheTablesAndEmptyTheJournal) {
    TempDir home;
    const std::string path = databasePath(home);
    const auto count = static_cast<std::int64_t>(OperationStore::itemBatchSize) + 10;
    {
        OperationStore store(path);
        const auto running = store.beginOperation("run", started, cli, "p");
        for (std::int64_t n = 0; n < count; ++n) store.recordItem(running, n, numbered(n));
        // One whole batch is in the table; the rest waits in the journal.
        EXPECT_EQ(RawDatabase(path).value("SELECT count(*) FROM operationItem"),
                  std::to_string(OperationStore::itemBatchSize));
        EXPECT_EQ(ItemJournal::open(path + "-items", ItemJournal::Create::no), nullptr)
            << "held by the store";
    }
    // Released: everything in the table, the journal gone.
    EXPECT_EQ(RawDatabase(path).value("SELECT count(*) FROM operationItem"), std::to_string(count));
    EXPECT_FALSE(std::filesystem::exists(path + "-items"));
}

// ---- after a crash --------------------------------------------------------------------------

// Runs body in a child process, which reports the number of items it has finished after each one,
// and kills the child with SIGKILL as soon as it has reported killAfter of them. Returns the last
// number the child reported before it died.
template <class Body>
std::int64_t runAndKill(std::int64_t killAfter, Body body) {
    int reports[2];
    EXPECT_EQ(::pipe(reports), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reports[0]);
        try {
            body([&](std::int64_t finished) {
                if (::write(reports[1], &finished, sizeof finished) != sizeof finished) ::_exit(3);
            });
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(reports[1]);
    std::int64_t reported = 0;
    std::int64_t value = 0;
    while (reported < killAfter && ::read(reports[0], &value, sizeof value) == sizeof value)
        reported = value;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before the kill: " << status;
    // Reports written after the one that triggered the kill.
    while (::read(reports[0], &value, sizeof value) == sizeof value) reported = value;
    ::close(reports[0]);
    return reported;
}

TEST(OperationRecording, KilledHalfWayLeavesExactlyTheFinishedItems) {
    const struct {
        std::int64_t total;
        std::int64_t killAfter;
    } cases[] = {
        {10, 5},  // all still in the journal
        {static_cast<std::int64_t>(OperationStore::itemBatchSize) * 3,
         1500},  // one batch stored, the rest journalled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killAfter);
        TempDir home;
        const std::string path = databasePath(home);
        const std::int64_t reported = runAndKill(c.killAfter, [&](auto report) {
            OperationStore store(path);
            const auto running = store.beginOperation("run", started, cli, "p");
            for (std::int64_t n = 0; n < c.total; ++n) {
                store.recordItem(running, n, numbered(n));
                report(n + 1);
                // Half-way: the clean goes on with the next item when the kill comes.
                if (n + 1 == c.killAfter) ::pause();
            }
        });
        ASSERT_EQ(reported, c.killAfter);

        OperationStore reopened(path);
        const auto run = reopened.operation("run");
        ASSERT_TRUE(run);
        EXPECT_EQ(run->items, numberedItems(c.killAfter));
        EXPECT_EQ(run->quarantinedBytes, c.killAfter * (c.killAfter - 1) / 2);
    }
}

TEST(OperationRecording, KilledAtAnyMomentLeavesEveryFinishedItemOnce) {
    for (const std::int64_t killAfter : {1, 300, 1023, 1024, 1800, 2100}) {
        SCOPED_TRACE(killAfter);
        TempDir home;
        const std::string path = databasePath(home);
        const std::int64_t reported = runAndKill(killAfter, [&](auto report) {
            OperationStore store(path);
            const auto running = store.beginOperation("run", started, cli, "p");
            for (std::int64_t n = 0; n < 100'000; ++n) {
                store.recordItem(running, n, numbered(n));
                report(n + 1);
            }
        });
        ASSERT_GE(reported, killAfter);

        OperationStore reopened(path);
        const auto items = reopened.operation("run")->items;
        // Every reported item; at most one more, finished as the kill came but not yet reported.
        ASSERT_GE(static_cast<std::int64_t>(items.size()), reported);
        ASSERT_LE(static_cast<std::int64_t>(items.size()), reported + 1);
        EXPECT_EQ(items, numberedItems(static_cast<std::int64_t>(items.size())));
        EXPECT_EQ(RawDatabase(path).value("PRAGMA integrity_check"), "ok");
    }
}

TEST(OperationRecording, ReplayPassesOverStoredPositionsAndUnplaceableEntries) {
    TempDir home;
    const std::string path = databasePath(home);
    { OperationStore(path).save(summary("saved", started, numberedItems(2))); }
    {
        // What a store leaves when it dies between writing a batch and emptying its journal, plus an
        // entry of an operation that is not stored, and a last entry cut short.
        auto journal = ItemJournal::open(path + "-items", ItemJournal::Create::yes);
        ASSERT_TRUE(journal);
        for (std::int64_t n = 0; n < 3; ++n)
            journal->append(JournalEntry{"saved", n, started, numbered(n)});
        journal->append(JournalEntry{"ghost", 0, started, numbered(7)});
        journal->append(JournalEntry{"saved", 3, started, numbered(3)});
        std::FILE* file = std::fopen((path + "-items").c_str(), "ab");
        std::fputs("\x40\x00\x00", file);
        std::fclose(file);
    }
    {
        OperationStore reopened(path);
        EXPECT_EQ(reopened.operation("saved")->items, numberedItems(4));
        EXPECT_FALSE(reopened.operation("ghost"));
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-items"));
    EXPECT_EQ(OperationStore(path).operation("saved")->items, numberedItems(4));
}

TEST(OperationRecording, ASecondLiveStoreWritesItsItemsDirectly) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore first(path);
    const auto one = first.beginOperation("one", started, cli, "p");
    first.recordItem(one, 0, numbered(0));

    OperationStore second(path);
    const auto two = second.beginOperation("two", started, cli, "p");
    second.recordItem(two, 0, numbered(5));
    EXPECT_EQ(RawDatabase(path).value("SELECT itemID FROM operationItem"), "item5");
    EXPECT_EQ(first.operation("one")->items, numberedItems(1));
    EXPECT_EQ(second.operation("one")->items, numberedItems(1));
}

}  // namespace
}  // namespace tidora

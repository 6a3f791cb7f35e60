// Items announced before their move: confirmed by recordItem, or settled against the disk when a
// store opens after the recording process died between the move and its row.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "BMEngine/Store/OperationStore.h"
#include "StoreTestSupport.h"

namespace tidora {
namespace {

using namespace storetest;
using testing::TempDir;

// Runs body in a child that ends without running a destructor, as a killed process would.
template <class Body>
void inDyingChild(Body body) {
    // The child runs the body and leaves through _exit, which skips destructors and atexit
    // handlers. The store is left as a crash would leave it. An exception becomes exit status 2,
    // which fails the check in the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    // The parent waits for the child and requires a normal exit with status 0; a signal fails
    // WIFEXITED.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The row a quarantine move would confirm: already done, and carrying the stored path it will
// have. Tests compare settled rows against it.
OperationItem pendingItem(const std::string& id, const std::string& storedPath,
                          ItemScope scope = ItemScope::whole) {
    OperationItem pending = item(id, ItemAction::quarantine, ItemStatus::done, storedPath);
    pending.scope = scope;
    return pending;
}

TEST(PendingItem, AnUnconfirmedItemIsSettledByWhatTheDiskShows) {
    TempDir home;
    const std::string path = databasePath(home);
    // Only some paths get created: moved, the entry inside fullFolder, the empty folder and
    // confirmedPath exist on disk, while notMoved is just a path.
    const std::string moved = home.file("q/run/a/a", 10).string();
    const std::string notMoved = (home.path() / "q/run/b/b").string();
    const std::string fullFolder = home.file("q/run/c/entry", 10).parent_path().string();
    const std::string emptyFolder = home.mkdir("q/run/d").string();
    const std::string confirmedPath = home.file("q/run/e/e", 10).string();

    // Five items are announced at positions 0 to 4, but only position 4 is confirmed before the
    // child dies.
    inDyingChild([&] {
        OperationStore store(path);
        const auto running = store.beginOperation("run", started, cli, "p");
        store.recordPendingItem(running, 0, pendingItem("a", moved));
        store.recordPendingItem(running, 1, pendingItem("b", notMoved));
        store.recordPendingItem(running, 2, pendingItem("c", fullFolder, ItemScope::contents));
        store.recordPendingItem(running, 3, pendingItem("d", emptyFolder, ItemScope::contents));
        store.recordPendingItem(running, 4, pendingItem("e", confirmedPath));
        // The confirmation drops storedPath and changes status and message, so the row read back
        // shows which of the two won.
        OperationItem skipped = pendingItem("e", confirmedPath);
        skipped.status = ItemStatus::skipped;
        skipped.message = "Already gone";
        skipped.storedPath.reset();
        store.recordItem(running, 4, skipped);
    });

    // Opening the store again settles every item that was announced but never confirmed.
    OperationStore reopened(path);
    const auto items = reopened.operation("run")->items;
    ASSERT_EQ(items.size(), 5u);
    // a's stored file exists, so the announced row stands unchanged.
    EXPECT_EQ(items[0], pendingItem("a", moved));
    const std::string stopped = "The clean stopped before this item was moved";
    // Nothing is at b's stored path, so b becomes failed with the stop message and loses its
    // stored path.
    EXPECT_EQ(items[1].status, ItemStatus::failed);
    EXPECT_EQ(items[1].message, stopped);
    EXPECT_EQ(items[1].storedPath, std::nullopt);
    // For contents scope, a folder that holds an entry counts as moved.
    EXPECT_EQ(items[2], pendingItem("c", fullFolder, ItemScope::contents));
    EXPECT_EQ(items[3].status, ItemStatus::failed) << "an empty folder holds nothing of the item";
    EXPECT_EQ(items[3].message, stopped);
    // The confirmation wins over the announcement.
    EXPECT_EQ(items[4].status, ItemStatus::skipped);
    EXPECT_EQ(items[4].message, "Already gone");
}

// A cloud move is settled by the item's original path, not its "cloud:" stored path. "removed" was
// never created, so item a stands as done. "kept" exists, so item b is marked as not fully
// removed.
TEST(PendingItem, AnUnconfirmedMoveToTheCloudIsSettledByItsPath) {
    TempDir home;
    const std::string path = databasePath(home);
    const auto cloudItem = [&](const std::string& id, const std::string& at) {
        OperationItem pending = item(id, ItemAction::cloud, ItemStatus::done, "cloud:" + id);
        pending.path = at;
        return pending;
    };
    const std::string removed = (home.path() / "Documents/gone.txt").string();
    const std::string kept = home.file("Documents/kept.txt", 10).string();

    inDyingChild([&] {
        OperationStore store(path);
        const auto running = store.beginOperation("run", started, cli, "p");
        store.recordPendingItem(running, 0, cloudItem("a", removed));
        store.recordPendingItem(running, 1, cloudItem("b", kept));
    });

    OperationStore reopened(path);
    const auto items = reopened.operation("run")->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], cloudItem("a", removed));
    EXPECT_EQ(items[1].status, ItemStatus::failed);
    EXPECT_EQ(items[1].message, "Uploaded, but not fully removed: the clean stopped");
    // The failed row keeps "cloud:b", so the uploaded copy can still be found.
    EXPECT_EQ(items[1].storedPath, "cloud:b") << "the cloud copy stays named";
}

// When every announced item is confirmed and the store closes normally, the journal next to the
// database is removed.
TEST(PendingItem, ConfirmedItemsNeedNoSettlingAndTheJournalGoes) {
    TempDir home;
    const std::string path = databasePath(home);
    const std::string stored = (home.path() / "q/run/a/a").string();
    {
        OperationStore store(path);
        const auto running = store.beginOperation("run", started, cli, "p");
        store.recordPendingItem(running, 0, pendingItem("a", stored));
        // Confirming at the same position replaces the announcement, leaving one row.
        store.recordItem(running, 0, pendingItem("a", stored));
        EXPECT_EQ(store.operation("run")->items, std::vector{pendingItem("a", stored)});
    }
    // The journal's file name is the database path with "-items" added.
    EXPECT_FALSE(std::filesystem::exists(path + "-items"));
    OperationStore reopened(path);
    EXPECT_EQ(reopened.operation("run")->items, std::vector{pendingItem("a", stored)});
}

TEST(PendingItem, OutlivesBatchesAndAClosedStoreUntilConfirmed) {
    TempDir home;
    const std::string path = databasePath(home);
    const std::string stored = home.file("q/run/x/x", 10).string();
    // The batch size comes from the store itself, so the test keeps filling exactly one batch even
    // if that size changes.
    const auto batch = static_cast<std::int64_t>(OperationStore::itemBatchSize);
    {
        OperationStore store(path);
        const auto running = store.beginOperation("run", started, cli, "p");
        // Position batch comes after the items at positions 0 to batch-1 that follow, so the
        // pending item should end up last.
        store.recordPendingItem(running, batch, pendingItem("x", stored));
        // A whole batch reaches the tables while the pending item waits; it must stay journalled.
        for (std::int64_t n = 0; n < batch; ++n)
            store.recordItem(running, n, item("i" + std::to_string(n)));
    }
    // Closed with the item still unconfirmed: the journal stays for the next open.
    ASSERT_TRUE(std::filesystem::exists(path + "-items"));
    // x's stored file exists, so reopening settles it as done.
    OperationStore reopened(path);
    const auto items = reopened.operation("run")->items;
    // There are batch confirmed items plus the one settled item, and the rows come back in
    // position order.
    ASSERT_EQ(static_cast<std::int64_t>(items.size()), batch + 1);
    EXPECT_EQ(items.back(), pendingItem("x", stored));
    EXPECT_EQ(items.front(), item("i0"));
}

// A Trash move of a folder's contents is announced with its first entry's place in the Trash and
// recorded with the Trash folder holding it.
TEST(PendingItem, AnUnconfirmedTrashContentsMoveKeepsTheFolderHoldingIt) {
    TempDir home;
    const std::string path = databasePath(home);
    // The entry is created under the temporary home's own Trash files folder.
    const std::string firstEntry = home.file(".local/share/Trash/files/entry", 10).string();
    OperationItem pending = item("t", ItemAction::trash, ItemStatus::done, firstEntry);
    pending.scope = ItemScope::contents;
    inDyingChild([&] {
        OperationStore store(path);
        store.recordPendingItem(store.beginOperation("run", started, cli, "p"), 0, pending);
    });
    OperationStore reopened(path);
    const auto items = reopened.operation("run")->items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].status, ItemStatus::done);
    // The settled row points at the Trash folder, the parent of the announced entry, not at the
    // entry itself.
    EXPECT_EQ(items[0].storedPath, (home.path() / ".local/share/Trash/files").string());
}

// An item announced as put back or detached for the purge, with the process gone before its
// record changed: the change counts only where the disk shows it made.
TEST(PendingItem, AnUnconfirmedUpdateCountsOnlyWhenTheDiskShowsIt) {
    TempDir home;
    const std::string path = databasePath(home);
    // Each row is stored at q/run/id/id and came from Caches/id. The helper only builds rows and
    // creates no files.
    const auto recorded = [&](const std::string& id) {
        OperationItem entry = item(id, ItemAction::quarantine, ItemStatus::done,
                                   (home.path() / "q/run" / id / id).string());
        entry.path = (home.path() / "Caches" / id).string();
        return entry;
    };
    const auto changed = [](OperationItem entry, ItemStatus status) {
        entry.status = status;
        return entry;
    };
    // a: put back; b: announced, not moved; c: detached; d: announced, not detached.
    home.file("Caches/a", 1);
    // b and d stay at their stored paths, and a is back at its original place. Nothing exists for
    // c, which reads as detached.
    home.file("q/run/b/b", 1);
    home.file("q/run/d/d", 1);
    {
        // The store saves the four rows as one summary and closes normally, so they are confirmed
        // before any update is announced.
        OperationStore store(path);
        store.save(
            OperationSummary::make("run", started, cli, "p", false,
                                   {recorded("a"), recorded("b"), recorded("c"), recorded("d")}));
    }
    // The child announces put-back for a and b and detachment for c and d, and dies before
    // confirming any of them.
    inDyingChild([&] {
        OperationStore store(path);
        store.recordPendingUpdate("run", changed(recorded("a"), ItemStatus::restored), started);
        store.recordPendingUpdate("run", changed(recorded("b"), ItemStatus::restored), started);
        store.recordPendingUpdate("run", changed(recorded("c"), ItemStatus::purged), started);
        store.recordPendingUpdate("run", changed(recorded("d"), ItemStatus::purged), started);
    });
    OperationStore reopened(path);
    const auto items = reopened.operation("run")->items;
    ASSERT_EQ(items.size(), 4u);
    // a is back at its original path, so the put-back counts, while b, still at its stored path,
    // stays done.
    EXPECT_EQ(items[0].status, ItemStatus::restored);
    EXPECT_EQ(items[1].status, ItemStatus::done);
    // c's stored file is gone, so it counts as purged, while d's is still there, so it stays done.
    EXPECT_EQ(items[2].status, ItemStatus::purged);
    EXPECT_EQ(items[3].status, ItemStatus::done);
}

// A RunningOperation built by hand names an operation that was never begun. Announcing an item for
// it throws SqliteError instead of journalling the item.
TEST(PendingItem, RefusesAnOperationThatIsNotStored) {
    TempDir home;
    OperationStore store(databasePath(home));
    EXPECT_THROW(
        store.recordPendingItem(OperationStore::RunningOperation{"ghost", started}, 0, item("a")),
        SqliteError);
}

}  // namespace
}  // namespace tidora

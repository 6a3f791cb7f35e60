/*
 * Tests OperationStore, which keeps cleaning operations and their per-item outcomes in SQLite,
 * either in a file or in a private in-memory database. Most tests open a store on a path from
 * databasePath and write through save, beginOperation, recordItem or updateItem. They then check
 * the result through the store's own reads, or through RawDatabase, a second connection that reads
 * or changes the file directly. Schema and migration tests close the store or reopen it first,
 * because they check the file as it is left on disk. Other tests damage the file under a live
 * store to see how it reports that it can no longer record. Dates are written with at() in the
 * same millisecond text form that the date columns hold.
 */
#include "BMEngine/Store/OperationStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "BMEngineTests/Execute/AsUser.h"
#include "BMPlatform/SystemError.h"
#include "StoreTestSupport.h"

namespace tidora {
namespace {

using namespace storetest;
using testing::TempDir;

// ---- schema and opening ---------------------------------------------------------------------

TEST(OperationStoreSchema, HasTheTablesColumnsAndIndices) {
    TempDir home;
    const std::string path = databasePath(home);
    { OperationStore store(path); }
    // The store lived only inside the braces above, so its migrations have finished and its
    // connection is closed before this second connection reads the file.
    RawDatabase raw(path);

    // name|type|notnull|pk of every column, in order.
    const struct {
        const char* table;
        std::vector<std::string> columns;
    } tables[] = {
        {"operation",
         {"id|TEXT|1|1", "createdAt|DATETIME|1|0", "actorKind|TEXT|1|0", "actorName|TEXT|1|0",
          "actorVersion|TEXT|1|0", "planID|TEXT|1|0"}},
        {"operationItem",
         {"rowid|INTEGER|0|1", "operationId|TEXT|1|0", "position|INTEGER|1|0", "itemID|TEXT|1|0",
          "path|TEXT|1|0", "ruleID|TEXT|1|0", "category|TEXT|1|0", "scope|TEXT|1|0",
          "sizeBytes|INTEGER|1|0", "action|TEXT|1|0", "status|TEXT|1|0", "message|TEXT|0|0",
          "storedPath|TEXT|0|0", "updatedAt|DATETIME|1|0"}},
        {"decision",
         {"rowid|INTEGER|0|1", "createdAt|DATETIME|1|0", "patternKey|TEXT|1|0", "ruleID|TEXT|1|0",
          "path|TEXT|1|0", "positive|BOOLEAN|1|0", "weight|DOUBLE|1|0", "isRestore|BOOLEAN|1|0",
          "operationID|TEXT|0|0", "actorKind|TEXT|1|0"}},
        {"preference",
         {"id|TEXT|1|1", "path|TEXT|1|0", "action|TEXT|1|0", "createdAt|DATETIME|1|0",
          "note|TEXT|0|0"}},
        {"setting", {"key|TEXT|1|1", "value|BLOB|1|0"}},
    };
    // Each expected entry packs name, declared type, NOT NULL flag and primary-key flag. For
    // example, "id|TEXT|1|1" is a NOT NULL text primary key, and "rowid|INTEGER|0|1" is a primary
    // key without NOT NULL. Ordering by cid also checks the column order.
    for (const auto& table : tables) {
        SCOPED_TRACE(table.table);
        // The whole vectors are compared, so an added, dropped, renamed, reordered or retyped
        // column fails the test.
        EXPECT_EQ(
            raw.column(std::string("SELECT name || '|' || type || '|' || \"notnull\" || '|' || pk "
                                   "FROM pragma_table_info('") +
                       table.table + "') ORDER BY cid"),
            table.columns);
        // No column has a default value.
        EXPECT_EQ(raw.value(std::string("SELECT count(*) FROM pragma_table_info('") + table.table +
                            "') WHERE dflt_value IS NOT NULL"),
                  "0");
    }

    // SQLite's automatic indices for primary keys and UNIQUE constraints have NULL sql, so this
    // lists only the indices that the migrations create by name.
    EXPECT_EQ(
        raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER "
                   "BY name"),
        (std::vector<std::string>{"index_operationItem_on_operationId", "operationItem_on_itemID",
                                  "operationItem_on_status", "operation_on_createdAt"}));
    // group_concat would join several column names with commas, so each of these four checks also
    // proves that its index covers exactly one column.
    EXPECT_EQ(
        raw.value("SELECT group_concat(name) FROM pragma_index_info('operation_on_createdAt')"),
        "createdAt");
    EXPECT_EQ(
        raw.value("SELECT group_concat(name) FROM pragma_index_info('operationItem_on_status')"),
        "status");
    EXPECT_EQ(
        raw.value("SELECT group_concat(name) FROM pragma_index_info('operationItem_on_itemID')"),
        "itemID");
    EXPECT_EQ(raw.value("SELECT group_concat(name) FROM "
                        "pragma_index_info('index_operationItem_on_operationId')"),
              "operationId");

    // The item rows' foreign key, and the rules' unique path that replaces on conflict.
    EXPECT_EQ(
        raw.column(
            "SELECT \"table\" || '|' || \"from\" || '|' || \"to\" || '|' || on_update || '|' || "
            "on_delete FROM pragma_foreign_key_list('operationItem')"),
        std::vector<std::string>{"operation|operationId|id|NO ACTION|CASCADE"});
    // Without a foreign key, decision rows keep their operationID text even when the operation
    // they name is deleted.
    EXPECT_EQ(raw.value("SELECT count(*) FROM pragma_foreign_key_list('decision')"), "0");
    // An index with origin 'u' comes from a UNIQUE constraint in the table definition, not from a
    // CREATE INDEX.
    EXPECT_EQ(raw.value("SELECT origin || '|' || \"unique\" FROM pragma_index_list('preference') "
                        "WHERE origin = 'u'"),
              "u|1");
    EXPECT_NE(raw.value("SELECT sql FROM sqlite_master WHERE name = 'preference'")
                  .find("UNIQUE ON CONFLICT REPLACE"),
              std::string::npos);
    // AUTOINCREMENT stops SQLite from handing out the rowid of a deleted item row again.
    EXPECT_NE(raw.value("SELECT sql FROM sqlite_master WHERE name = 'operationItem'")
                  .find("AUTOINCREMENT"),
              std::string::npos);
}

TEST(OperationStoreSchema, DeletingAnOperationDeletesItsItems) {
    TempDir home;
    const std::string path = databasePath(home);
    {
        OperationStore store(path);
        store.save(summary("op1", at("2025-03-01 10:00:00.000"), {item("a"), item("b")}));
        store.save(summary("op2", at("2025-03-02 10:00:00.000"), {item("c")}));
    }
    RawDatabase raw(path);
    // The delete runs outside the store. The cascade on the operationItem foreign key must remove
    // op1's items a and b. SQLite applies it only on a connection that has foreign keys enabled.
    raw.execute("DELETE FROM operation WHERE id = 'op1'");
    EXPECT_EQ(raw.column("SELECT itemID FROM operationItem ORDER BY rowid"),
              std::vector<std::string>{"c"});
}

TEST(OperationStoreSchema, AppliesEachMigrationOnceAndReopensWithoutChange) {
    TempDir home;
    const std::string path = databasePath(home);
    {
        OperationStore store(path);
        store.save(summary("op1", at("2025-03-01 10:00:00.000"), {item("a")}));
    }
    // The bytes are taken after the first store has closed. Reopening must then write nothing at
    // all: no migration runs again and no page changes.
    const std::string before = fileBytes(path);
    {
        OperationStore again(path);
        EXPECT_EQ(again.history(10).size(), 1u);
    }
    EXPECT_EQ(fileBytes(path), before);
    // No sidecar file with this suffix may appear beside the database.
    EXPECT_FALSE(std::filesystem::exists(path + "-items"));
    RawDatabase raw(path);
    // Each of the three migrations is recorded exactly once. They are sorted here as text by
    // identifier.
    EXPECT_EQ(raw.column("SELECT identifier FROM tidora_migrations ORDER BY identifier"),
              (std::vector<std::string>{"v1", "v2-learning", "v3-settings"}));
}

TEST(OperationStoreSchema, RecognisesTablesMadeUnderOtherBookkeeping) {
    TempDir home;
    const std::string path = databasePath(home);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        // A file of the former product: the operation tables, its own bookkeeping, no settings.
        RawDatabase former(path);
        // The file gets the operation tables under another bookkeeping before the store ever sees
        // it. The store must adopt them as they are, not create them again.
        createFormerTables(former);
        former.execute(
            "INSERT INTO operation VALUES ('old', '2024-05-01 08:00:00.000', 'app', 'Brightmop', "
            "'3.1', 'p')");
        former.execute(
            "INSERT INTO operationItem (operationId, position, itemID, path, ruleID, category, "
            "scope, sizeBytes, "
            "action, status, message, storedPath, updatedAt) VALUES ('old', 0, 'i0', '/x', 'r', "
            "'logs', 'whole', "
            "10, 'trash', 'done', NULL, '/t/x', '2024-05-01 08:00:00.000')");
    }
    // The store opens the file twice. The second open sees a file that the first has already
    // adopted, and neither open may fail on tables that already exist.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        OperationStore store(path);
        const auto old = store.operation("old");
        ASSERT_TRUE(old);
        // The actor reads back from the actorKind, actorName and actorVersion columns written by
        // the INSERT above.
        EXPECT_EQ(old->actor, (ClientInfo{ClientKind::app, "Brightmop", "3.1"}));
        ASSERT_EQ(old->items.size(), 1u);
        EXPECT_EQ(old->items[0].storedPath, "/t/x");
        // Saving settings succeeds although the former file had no setting table, so adopting the
        // file must have added it.
        store.saveCleaningSettings(CleaningSettings{});
    }
    RawDatabase raw(path);
    // After two opens of an adopted file, the bookkeeping still lists each migration once.
    EXPECT_EQ(raw.column("SELECT identifier FROM tidora_migrations ORDER BY identifier"),
              (std::vector<std::string>{"v1", "v2-learning", "v3-settings"}));
}

TEST(OperationStoreSchema, FailingMigrationFailsTheOpenAndLeavesNoTrace) {
    TempDir home;
    const std::string path = databasePath(home);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // An operation table without the column that "v1" indexes.
    RawDatabase(path).execute("CREATE TABLE operation (id TEXT NOT NULL PRIMARY KEY)");
    // The "v1" migration fails on the missing column, and the constructor reports this as an
    // SqliteError.
    EXPECT_THROW(OperationStore{path}, SqliteError);
    RawDatabase raw(path);
    // The query expects the bookkeeping table to exist and to be empty, so no migration counts as
    // applied.
    EXPECT_EQ(raw.value("SELECT count(*) FROM tidora_migrations"), "0");
    // None of the tables that the migrations would add is left behind, so their partial work was
    // undone.
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name IN ('operationItem', "
                        "'decision', 'setting')"),
              "0");
}

TEST(OperationStoreSchema, UnopenableDatabaseFailsTheOpen) {
    TempDir home;
    // A file that is not a database is reported, and left as it was.
    const auto garbage = home.file("Library/Application Support/Tidora/tidora.sqlite", 0);
    // 4096 'G' bytes cannot start a SQLite file, so SQLite itself rejects the file.
    std::ofstream(garbage) << std::string(4096, 'G');
    try {
        OperationStore store(garbage.string());
        FAIL() << "opened";
    } catch (const SqliteError& error) {
        // The message is SQLite's own text for this code.
        EXPECT_EQ(error.primaryCode(), SQLITE_NOTADB);
        EXPECT_STREQ(error.what(), "file is not a database");
    }
    // The unreadable file must not be initialised or overwritten by the failed open.
    EXPECT_EQ(fileBytes(garbage), std::string(4096, 'G'));

    // A folder that cannot be made: a file stands where it should be.
    home.file("Blocked", 1);
    // "Blocked" is a file, so making the database's parent folders fails with a SystemError before
    // SQLite is reached.
    EXPECT_THROW(OperationStore{(home.path() / "Blocked/Tidora/tidora.sqlite").string()},
                 SystemError);
    // A database path that is a folder.
    EXPECT_THROW(OperationStore{home.mkdir("Folder.sqlite").string()}, SqliteError);
}

TEST(OperationStoreSchema, InMemoryStoresArePrivateAndKeepNothing) {
    {
        // Built with no path, a store holds its data in memory.
        OperationStore first;
        first.save(summary("op1", at("2025-03-01 10:00:00.000"), {item("a")}));
        // A second in-memory store open at the same time sees nothing of the first, so each one
        // has its own database.
        OperationStore second;
        EXPECT_TRUE(second.history(10).empty());
        EXPECT_EQ(first.history(10).size(), 1u);
    }
    // Once both stores are destroyed, a new one starts empty again, so nothing was written to
    // disk.
    OperationStore later;
    EXPECT_TRUE(later.history(10).empty());
}

// ---- operations -----------------------------------------------------------------------------

TEST(OperationStore, SavesAndReadsBackAnOperationWithItsItems) {
    OperationStore store;
    // The items cover each action and several statuses. They include a non-ASCII path and an empty
    // message and storedPath, which must read back as empty strings rather than as nullopt.
    const std::vector<OperationItem> items{
        item("q", ItemAction::quarantine, ItemStatus::done, "/data/Quarantine/op1/q", 100),
        item("d", ItemAction::delete_, ItemStatus::done, std::nullopt, 200),
        item("t", ItemAction::trash, ItemStatus::skipped, std::nullopt, 300, "In use."),
        item("c", ItemAction::cloud, ItemStatus::failed, std::nullopt, 400, "Offline."),
        OperationItem{.itemID = "u",
                      .path = "/home/me/Ünïcode €",
                      .ruleID = "r",
                      .category = CleanCategory::userFiles,
                      .scope = ItemScope::eachChild,
                      .sizeBytes = 50,
                      .action = ItemAction::trash,
                      .status = ItemStatus::purged,
                      .message = "",
                      .storedPath = ""},
    };
    // Stored at milliseconds; the microseconds of the given date are dropped.
    const OperationSummary saved = summary(
        "op1", Date::fromMicrosecondsSince1970(1'740'000'000'123'456), items, /*dryRun=*/true);
    // dryRun is saved as true, but no table has a column for it.
    store.save(saved);

    const auto read = store.operation("op1");
    ASSERT_TRUE(read);
    // asRead(saved) is what reading saved back is expected to give. Only the date is adjusted
    // below.
    OperationSummary expected = asRead(saved);
    // 1'740'000'000'123'456 microseconds loses its last three digits (456) and is stored as
    // 1'740'000'000'123'000.
    expected.createdAt = Date::fromMicrosecondsSince1970(1'740'000'000'123'000);
    EXPECT_EQ(*read, expected);
    // dryRun is not stored, so it reads back false even though it was saved as true.
    EXPECT_FALSE(read->dryRun);
    // 250 can only be d's 200 plus u's 50. The quarantined item's 100 and the skipped and failed
    // sizes are left out.
    EXPECT_EQ(read->reclaimedBytes, 250);
    EXPECT_TRUE(read->restorable);
    // An unknown id gives an empty optional, not an exception.
    EXPECT_FALSE(store.operation("missing"));

    // An operation with no items round-trips as well. Its date is already at whole milliseconds,
    // so the read equals the saved summary with no adjustment.
    store.save(summary("empty", at("2025-01-01 00:00:00.000"), {}));
    const auto empty = store.operation("empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, summary("empty", at("2025-01-01 00:00:00.000"), {}));
    EXPECT_FALSE(empty->restorable);
}

TEST(OperationStore, SaveIsAllOrNothing) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore store(path);
    const auto first = summary("op1", at("2025-03-01 10:00:00.000"), {item("a")});
    store.save(first);
    try {
        // The id is already used, so the operation primary key refuses it with SQLITE_CONSTRAINT.
        store.save(summary("op1", at("2025-03-09 10:00:00.000"), {item("x"), item("y")}));
        FAIL() << "saved twice";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
    }
    // The earlier record is unchanged: the failed save neither replaced it nor added the items x
    // and y.
    EXPECT_EQ(store.operation("op1"), first);

    // A failure at the second item leaves neither the operation nor its first item.
    RawDatabase(path).execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON operationItem WHEN NEW.itemID = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger aborts the insert of the second item after "ok" has gone in, so "ok" is left
    // only if the save does not roll back as a whole.
    EXPECT_THROW(store.save(summary("op2", at("2025-03-02 10:00:00.000"),
                                    {item("ok"), item("bad"), item("c")})),
                 SqliteError);
    EXPECT_FALSE(store.operation("op2"));
    // The one row left is op1's item a, so op2's first item "ok" was rolled back with the rest.
    EXPECT_EQ(RawDatabase(path).value("SELECT count(*) FROM operationItem"), "1");
}

TEST(OperationStore, HistoryIsNewestFirstWithinTheLimit) {
    OperationStore store;
    EXPECT_TRUE(store.history(5).empty());
    // Saved out of order; "0999" sorts before "2025" as text only because the year has four digits.
    store.save(summary("mid", at("2025-01-01 00:00:00.000"), {item("m")}));
    // "new" is only one millisecond later than "mid", so this checks that the order holds at
    // millisecond precision.
    store.save(summary("new", at("2025-01-01 00:00:00.001"), {}));
    store.save(summary("old", at("0999-12-31 23:59:59.999"), {item("o1"), item("o2")}));

    const struct {
        std::int64_t limit;
        std::vector<std::string> ids;
    } cases[] = {
        {10, {"new", "mid", "old"}}, {2, {"new", "mid"}}, {1, {"new"}}, {0, {"new"}}, {-3, {"new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::vector<std::string> ids;
        for (const auto& s : store.history(c.limit)) ids.push_back(s.id);
        EXPECT_EQ(ids, c.ids);
    }
    // The oldest entry comes last and carries its items in full.
    EXPECT_EQ(store.history(10).back(),
              summary("old", at("0999-12-31 23:59:59.999"), {item("o1"), item("o2")}));
}

TEST(OperationStore, UpdateItemChangesEveryMatchingRowAndClearsTheMessage) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore store(path);
    const Date created = at("2025-03-01 10:00:00.000");
    store.save(
        summary("op1", created,
                {item("twin", ItemAction::quarantine, ItemStatus::done, "/q/1", 1, "Moved."),
                 item("other", ItemAction::quarantine, ItemStatus::done, "/q/2", 2, "Moved."),
                 item("twin", ItemAction::quarantine, ItemStatus::done, "/q/3", 3, "Moved.")}));
    store.save(
        summary("op2", created, {item("twin", ItemAction::trash, ItemStatus::done, "/t/1")}));

    // Items are matched by operation id and item id together. Both "twin" rows in op1 change,
    // op2's "twin" does not, and a nullopt message clears "Moved.".
    store.updateItem("op1", "twin", ItemStatus::restored, std::nullopt,
                     at("2025-03-05 12:00:00.000"));
    const auto op1 = store.operation("op1");
    ASSERT_TRUE(op1);
    EXPECT_EQ(op1->items[0].status, ItemStatus::restored);
    EXPECT_EQ(op1->items[0].message, std::nullopt);
    EXPECT_EQ(op1->items[2].status, ItemStatus::restored);
    EXPECT_EQ(op1->items[1],
              item("other", ItemAction::quarantine, ItemStatus::done, "/q/2", 2, "Moved."));
    // restoredCount counts item rows, so the two rows of the same item id count 2.
    EXPECT_EQ(op1->restoredCount, 2);
    EXPECT_EQ(store.operation("op2")->items[0].status, ItemStatus::done);
    // Only the changed rows get the new updatedAt. The untouched row keeps the operation's
    // creation time, which save also gives each item.
    EXPECT_EQ(
        RawDatabase(path).column(
            "SELECT updatedAt FROM operationItem WHERE operationId = 'op1' ORDER BY position"),
        (std::vector<std::string>{"2025-03-05 12:00:00.000", "2025-03-01 10:00:00.000",
                                  "2025-03-05 12:00:00.000"}));

    // A message given to updateItem replaces the stored one.
    store.updateItem("op1", "other", ItemStatus::purged, "Purged.", at("2025-03-06 00:00:00.000"));
    EXPECT_EQ(store.operation("op1")->items[1].message, "Purged.");

    // Nothing matches: no change, no error.
    const auto before = store.history(10);
    // Ids that match no row change nothing and raise no error.
    store.updateItem("op1", "missing", ItemStatus::failed, "x", at("2025-03-07 00:00:00.000"));
    store.updateItem("missing", "twin", ItemStatus::failed, "x", at("2025-03-07 00:00:00.000"));
    EXPECT_EQ(store.history(10), before);
}

TEST(OperationStore, QuarantineListsHeldItemsOfOperationsCreatedBefore) {
    OperationStore store;
    const Date cut = at("2025-01-01 00:00:00.000");
    // Held: action quarantine and status done, in operations strictly before the cut.
    store.save(summary("b", at("2024-12-31 23:59:59.999"),
                       {item("b0", ItemAction::quarantine, ItemStatus::done, "/q/b0")}));
    // Of these items only a0 and a8 are held: each of the others differs from quarantine plus done
    // in either its action or its status.
    store.save(summary("a", at("2024-06-01 00:00:00.000"),
                       {item("a0", ItemAction::quarantine, ItemStatus::done, "/q/a0"),
                        item("a1", ItemAction::quarantine, ItemStatus::restored, "/q/a1"),
                        item("a2", ItemAction::quarantine, ItemStatus::purged, "/q/a2"),
                        item("a3", ItemAction::quarantine, ItemStatus::skipped),
                        item("a4", ItemAction::quarantine, ItemStatus::failed),
                        item("a5", ItemAction::trash, ItemStatus::done, "/t/a5"),
                        item("a6", ItemAction::delete_, ItemStatus::done),
                        item("a7", ItemAction::cloud, ItemStatus::done, "cloud:a7"),
                        item("a8", ItemAction::quarantine, ItemStatus::done, "/q/a8")}));
    // "atCut" was created exactly at the cut, and the comparison is strict, so it is left out.
    // "after" is left out as well.
    store.save(
        summary("atCut", cut, {item("c0", ItemAction::quarantine, ItemStatus::done, "/q/c0")}));
    store.save(summary("after", at("2025-06-01 00:00:00.000"),
                       {item("d0", ItemAction::quarantine, ItemStatus::done, "/q/d0")}));
    // A later change to one item does not move its quarantine date.
    store.updateItem("a", "a8", ItemStatus::done, "Still here.", at("2025-02-01 00:00:00.000"));

    using Entry = OperationStore::QuarantineEntry;
    // Entries are ordered by operation date, oldest first, and then by item position. a8 carries
    // the message set by the update, yet keeps its operation's date of 2024-06-01.
    const std::vector<Entry> expected{
        {"a", at("2024-06-01 00:00:00.000"),
         item("a0", ItemAction::quarantine, ItemStatus::done, "/q/a0")},
        {"a", at("2024-06-01 00:00:00.000"),
         item("a8", ItemAction::quarantine, ItemStatus::done, "/q/a8", 4096, "Still here.")},
        {"b", at("2024-12-31 23:59:59.999"),
         item("b0", ItemAction::quarantine, ItemStatus::done, "/q/b0")},
    };
    EXPECT_EQ(store.quarantine(cut), expected);

    std::vector<OperationStore::QuarantinedItemEntry> pairs;
    for (const Entry& e : expected) pairs.push_back({e.operationID, e.item});
    // quarantinedItems picks the same items in the same order, without the date.
    EXPECT_EQ(store.quarantinedItems(cut), pairs);

    // Far in the future, even beyond the four-digit years of the stored form: everything held.
    for (const Date future : {at("9999-12-31 23:59:59.999"), Date::fromSecondsSince1970(1e12)}) {
        // Five means a0, a8, b0, c0 and d0. A cut at 1e12 seconds, beyond the stored four-digit
        // years, still includes them all.
        EXPECT_EQ(store.quarantine(future).size(), 5u);
    }
    // A cut at a's own date leaves out a, because the comparison is strict, and b is later still,
    // so nothing is held.
    EXPECT_TRUE(store.quarantine(at("2024-06-01 00:00:00.000")).empty());
}

TEST(OperationStore, UnknownStoredValuesReadAsFallbacks) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore store(path);
    store.save(summary("op1", at("2025-03-01 10:00:00.000"),
                       {item("a", ItemAction::trash, ItemStatus::done, "/t")}));
    // Each value is outside its enum. 'Whole' differs from 'whole' only in case.
    RawDatabase(path).execute(
        "UPDATE operationItem SET category = 'gadgets', scope = 'Whole', action = 'shred', status "
        "= 'lost'");
    RawDatabase(path).execute("UPDATE operation SET actorKind = 'robot'");

    const auto read = store.operation("op1");
    ASSERT_TRUE(read);
    // Each unknown text reads as a fixed fallback instead of failing: actor cli, category
    // appCaches, scope whole, action delete_ and status failed.
    EXPECT_EQ(read->actor.kind, ClientKind::cli);
    const OperationItem& back = read->items.at(0);
    EXPECT_EQ(back.category, CleanCategory::appCaches);
    EXPECT_EQ(back.scope, ItemScope::whole);
    EXPECT_EQ(back.action, ItemAction::delete_);
    EXPECT_EQ(back.status, ItemStatus::failed);
    // The status fallback counts toward failedCount like any stored failure.
    EXPECT_EQ(read->failedCount, 1);
}

TEST(OperationStore, UnreadableRowFailsTheWholeRead) {
    const struct {
        const char* name;
        const char* corruption;
    } cases[] = {
        {"item date",
         "UPDATE operationItem SET updatedAt = '2025-03-01T10:00:00Z' WHERE itemID = 'b'"},
        {"operation date", "UPDATE operation SET createdAt = 'yesterday' WHERE id = 'op1'"},
        {"date without milliseconds",
         "UPDATE operation SET createdAt = '2025-03-01 10:00:00' WHERE id = 'op1'"},
    };
    // Each case damages one date in a fresh file. An ISO form with T and Z, free text and a date
    // without milliseconds are all refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string path = databasePath(home);
        OperationStore store(path);
        store.save(summary("op1", at("2025-03-01 10:00:00.000"), {item("a"), item("b")}));
        store.save(summary("op2", at("2025-03-02 10:00:00.000"), {item("c")}));
        RawDatabase(path).execute(c.corruption);
        // One bad row makes the whole read throw rather than skip that row.
        EXPECT_THROW(store.history(10), SqliteError);
        EXPECT_THROW(store.operation("op1"), SqliteError);
        // op2's rows are intact, so it still reads even while op1 fails.
        EXPECT_TRUE(store.operation("op2"));
    }
}

TEST(OperationStore, RebaseRepointsStoredPathsUnderThePrefixOnly) {
    OperationStore store;
    // from ends in a slash and to does not. For example, from + "Quarantine/ab/ça" becomes to +
    // "/Quarantine/ab/ça".
    const std::string from = "/Users/Zoë/Library/Application Support/Brightmop/";
    const std::string to = "/Users/Zoë/Library/Application Support/Tidora";
    // The cases show that the status does not matter, that a path equal to from without its slash
    // is not matched, that matching is case-sensitive, and that non-path forms and NULL stay as
    // they are.
    const struct {
        std::optional<std::string> stored;
        ItemStatus status;
        std::optional<std::string> expected;
    } cases[] = {
        {from + "Quarantine/ab/ça", ItemStatus::done, to + "/Quarantine/ab/ça"},
        {from + "Quarantine/cd/x", ItemStatus::restored, to + "/Quarantine/cd/x"},
        {from + "Quarantine/ef/y", ItemStatus::purged, to + "/Quarantine/ef/y"},
        {from, ItemStatus::done, to + "/"},
        {"/Users/Zoë/Library/Application Support/Brightmop", ItemStatus::done,
         "/Users/Zoë/Library/Application Support/Brightmop"},
        {"/Users/Zoë/Library/Application Support/brightmop/q", ItemStatus::done,
         "/Users/Zoë/Library/Application Support/brightmop/q"},
        {"/Users/Zoë/.Trash/a", ItemStatus::done, "/Users/Zoë/.Trash/a"},
        {"cloud:abc", ItemStatus::done, "cloud:abc"},
        {"docker:image:sha256:1", ItemStatus::done, "docker:image:sha256:1"},
        {std::nullopt, ItemStatus::skipped, std::nullopt},
    };
    std::vector<OperationItem> items;
    for (const auto& c : cases)
        items.push_back(item("i", ItemAction::quarantine, c.status, c.stored));
    store.save(summary("op1", at("2025-03-01 10:00:00.000"), items));

    // 4 counts the first four rows only, the ones that start with from.
    EXPECT_EQ(store.rebaseStoredPaths(from, to), 4);
    const auto read = store.operation("op1");
    ASSERT_TRUE(read);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].stored.value_or("NULL"));
        EXPECT_EQ(read->items[i].storedPath, cases[i].expected);
    }
    // After the rebase no stored path starts with from, so a second run changes nothing and
    // returns 0.
    EXPECT_EQ(store.rebaseStoredPaths(from, to), 0);
}

// ---- whether an operation can be recorded now --------------------------------------------

// Whether the store says it cannot record, and whether it then cannot: "problem/refused" or
// "none/recorded".
std::string recordingState(OperationStore& store) {
    // Reports what recordingProblem says, then tries to begin an operation. Any std::exception
    // from that attempt counts as a refusal. The id is fixed, so each store is probed once.
    const std::optional<std::string> problem = store.recordingProblem();
    bool refused = false;
    try {
        store.beginOperation("op-check", at("2025-03-01 10:00:00.000"), cli, "plan");
    } catch (const std::exception&) {
        refused = true;
    }
    return std::string(problem ? "problem" : "none") + "/" + (refused ? "refused" : "recorded");
}

TEST(OperationStore, SaysSoWhenTheFileItRunsOnCanNoLongerRecord) {
    const struct {
        const char* name;
        std::function<void(const std::string& path)> damage;
        const char* expected;
    } cases[] = {
        {"untouched", [](const std::string&) {}, "none/recorded"},
        {"random bytes over the header",
         [](const std::string& path) {
             // A fixed byte pattern that overwrites the file's first 4096 bytes.
             std::string noise(4096, '\0');
             for (std::size_t i = 0; i < noise.size(); ++i)
                 noise[i] = static_cast<char>((i * 7919 + 13) % 251);
             // Opened for both input and output, so the file is not truncated and only its start
             // is overwritten.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         },
         "problem/refused"},
        {"another schema",
         [](const std::string& path) {
             RawDatabase raw(path);
             // The table name stays but its columns do not, so this file is no longer the store's
             // schema.
             raw.execute("DROP TABLE operationItem");
             raw.execute("DROP TABLE operation");
             raw.execute("CREATE TABLE operation (id TEXT)");
         },
         "problem/refused"},
        {"another database written over it",
         [](const std::string& path) {
             const std::string other = path + ".other";
             { RawDatabase(other).execute("CREATE TABLE notes (text TEXT)"); }
             // The copy replaces the contents with a valid SQLite file that has none of the
             // store's tables.
             std::filesystem::copy_file(other, path,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "problem/refused"},
        // The connection keeps the file it opened; its path no longer leads there.
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); },
         "problem/refused"},
        {"another database renamed over it",
         [](const std::string& path) {
             // This time a well-formed store is moved to the path, and it still counts as a
             // problem, because it is not the file the connection opened.
             const std::string other = path + ".other";
             { const OperationStore made(other); }
             std::filesystem::rename(other, path);
         },
         "problem/refused"},
        {"a folder in its place",
         [](const std::string& path) {
             // The file is removed and a folder takes its place.
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "problem/refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string path = databasePath(home);
        // Each case gets a fresh folder and a store that has already written once before its file
        // is damaged.
        OperationStore store(path);
        store.save(summary("op1", at("2025-03-01 09:00:00.000"), {item("a")}));
        c.damage(path);
        EXPECT_EQ(recordingState(store), c.expected);
    }
}

TEST(OperationStore, SaysSoWhenItOpenedOnAFileOrFolderItMayNotWrite) {
    // When running as root, the other user must be able to make the case folders inside this
    // folder, so it is opened to all users next.
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0777);
    const struct {
        const char* name;
        mode_t file;
        mode_t folder;
        const char* expected;
    } cases[] = {
        {"writable", 0600, 0700, "none/recorded"},
        {"read-only file", 0400, 0700, "problem/refused"},
        {"read-only folder", 0600, 0500, "problem/refused"},
    };
    // Root writes whatever the permission bits say, so the store runs as another user.
    const auto body = [&] {
        std::string answers;
        for (const auto& c : cases) {
            // Each case has its own folder named after it, so its permission changes touch no
            // other case.
            const std::filesystem::path folder = tmp.path() / c.name;
            const std::string path = (folder / "tidora.sqlite").string();
            { OperationStore made(path); }
            ::chmod(path.c_str(), c.file);
            ::chmod(folder.c_str(), c.folder);
            // The store is opened again after the permission changes, so it starts on a file or
            // folder that it may not write.
            OperationStore store(path);
            answers += std::string(c.name) + ": " + recordingState(store) + "\n";
        }
        return answers;
    };
    // Root ignores permission bits, so the body runs as another user and returns its answers as a
    // string.
    const auto answers =
        testing::isRoot() ? testing::runAs(testing::otherUser, body) : std::optional(body());
    EXPECT_EQ(answers,
              "writable: none/recorded\n"
              "read-only file: problem/refused\n"
              "read-only folder: problem/refused\n");
}

TEST(OperationStoreThreads, CallsFromManyThreadsRunOneAtATime) {
    TempDir home;
    OperationStore store(databasePath(home));
    // Each std::jthread joins when it is destroyed. Clearing the vector below therefore waits for
    // all the threads.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each of the 4 threads makes 25 rounds of two operations, a saved one and a begun one,
        // which makes 200.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string id = "op" + std::to_string(t) + "-" + std::to_string(i);
                store.save(summary(id, at("2025-03-01 10:00:00.000"), {item("a"), item("b")}));
                const auto running =
                    store.beginOperation(id + "r", at("2025-03-02 10:00:00.000"), cli, "p");
                // The item goes to position 0 of the operation begun above. The read that follows
                // must see exactly that one item.
                store.recordItem(running, 0, item("c"));
                EXPECT_EQ(store.operation(id + "r")->items.size(), 1u);
                store.history(3);
            }
        });
    }
    threads.clear();
    // The limit is above 200, so every operation from every thread must be present, with none lost
    // or doubled.
    EXPECT_EQ(store.history(1000).size(), 200u);
}

}  // namespace
}  // namespace tidora

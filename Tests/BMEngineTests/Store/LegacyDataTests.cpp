/*
 * Tests for LegacyData::migrate, which moves the former product's folder under Application Support
 * to the new data folder, renames its database along with the database's "-wal" file, and brings
 * that database up to the current migrations. It also rewrites the quarantine paths stored under
 * the old folder. Each test builds a Home, calls migrate, and checks both the returned Outcome
 * (nothingToDo, keptBoth, moved with a count, failed with a description) and the files left on
 * disk. Every test that ends with the old folder gone checks that a second call returns
 * nothingToDo.
 */
#include "BMEngine/Store/LegacyData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.h"

namespace tidora {
namespace {

using namespace storetest;
using testing::TempDir;
namespace fs = std::filesystem;

// A home folder with the Application Support folder, and the arguments the agent's start-up passes.
struct Home {
    // Members are initialised in declaration order, so dir must come before support, and support
    // before old and data.
    TempDir dir;
    std::string support = dir.mkdir("Library/Application Support").string();
    std::string old = support + "/Brightmop";
    std::string data = support + "/Tidora";

    LegacyData::Outcome migrate() const {
        // The last argument is the file name the moved database must end up with inside the data
        // folder.
        return LegacyData::migrate(support, data, "tidora.sqlite");
    }
};

// Lists every file and folder under folder by relative path, sorted so that comparisons do not
// depend on the order of directory iteration.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The former product's database: the operation tables of "v1" under its own bookkeeping, no later
// migrations, written in WAL mode with its newest rows still in the "-wal" file (a snapshot taken
// while the former product was running, as a move finds it).
void writeFormerDatabase(const std::string& folder,
                         const std::vector<std::optional<std::string>>& storedPaths) {
    // The database is built in a scratch folder and copied while still open. The copy then
    // captures the moment when the newest rows exist only in the "-wal" file.
    TempDir scratch;
    const std::string source = (scratch.path() / "brightmop.sqlite").string();
    RawDatabase former(source);
    former.execute("PRAGMA journal_mode = WAL");
    // Turns off automatic checkpoints, so committed rows stay in the "-wal" file instead of
    // reaching the main file.
    former.execute("PRAGMA wal_autocheckpoint = 0");
    createFormerTables(former);
    former.execute(
        "INSERT INTO operation VALUES ('old', '2024-05-01 08:00:00.000', 'app', 'Brightmop', '3', "
        "'p')");
    // Item n gets id "i" followed by n, and its status follows n % 3: 0 is done, 1 restored, 2
    // purged.
    std::int64_t position = 0;
    for (const auto& storedPath : storedPaths) {
        auto insert = former.database().prepare(
            "INSERT INTO operationItem (operationId, position, itemID, path, ruleID, category, "
            "scope, sizeBytes, "
            "action, status, message, storedPath, updatedAt) VALUES ('old', ?, ?, '/x', 'r', "
            "'logs', 'whole', 1, "
            "'quarantine', ?, NULL, ?, '2024-05-01 08:00:00.000')");
        insert.bindInteger(1, position).bindText(2, "i" + std::to_string(position));
        insert.bindText(3, position % 3 == 1 ? "restored" : position % 3 == 2 ? "purged" : "done");
        insert.bindOptionalText(4, storedPath).run();
        ++position;
    }
    fs::create_directories(folder);
    // No "-shm" file is copied; only the main file and the "-wal" file travel.
    fs::copy_file(source, folder + "/brightmop.sqlite");
    fs::copy_file(source + "-wal", folder + "/brightmop.sqlite-wal");
}

TEST(LegacyData, DoesNothingWithoutAFormerFolder) {
    Home home;
    // With no former folder, migrate creates nothing, not even the data folder.
    EXPECT_EQ(home.migrate(), LegacyData::Outcome::nothingToDo());
    EXPECT_TRUE(listing(home.support).empty());

    // A plain file at the former path counts as no folder, and it is left untouched.
    std::ofstream(home.old) << "a file, not a folder";
    EXPECT_EQ(home.migrate(), LegacyData::Outcome::nothingToDo());
    EXPECT_EQ(listing(home.support), std::vector<std::string>{"Brightmop"});
}

TEST(LegacyData, LeavesBothFoldersAsTheyAre) {
    // Runs once with the data path existing as a folder and once with it as a file.
    for (const bool dataIsFile : {false, true}) {
        SCOPED_TRACE(dataIsFile);
        Home home;
        home.dir.file("Library/Application Support/Brightmop/brightmop.sqlite", 10);
        if (dataIsFile) {
            home.dir.file("Library/Application Support/Tidora", 3);
        } else {
            home.dir.file("Library/Application Support/Tidora/tidora.sqlite", 5);
        }
        const auto before = listing(home.support);
        // The second call shows keptBoth is stable, and the listing shows nothing was changed.
        EXPECT_EQ(home.migrate(), LegacyData::Outcome::keptBoth());
        EXPECT_EQ(home.migrate(), LegacyData::Outcome::keptBoth());
        EXPECT_EQ(listing(home.support), before);
    }
}

TEST(LegacyData, MovesAFolderWithoutADatabase) {
    Home home;
    home.dir.file("Library/Application Support/Brightmop/Quarantine/ab12/i0/item", 7);
    // Without a database there are no stored paths to repoint, so the count is 0, but the folder
    // still moves.
    EXPECT_EQ(home.migrate(), LegacyData::Outcome::moved(0));
    EXPECT_EQ(
        listing(home.support),
        (std::vector<std::string>{"Tidora", "Tidora/Quarantine", "Tidora/Quarantine/ab12",
                                  "Tidora/Quarantine/ab12/i0", "Tidora/Quarantine/ab12/i0/item"}));
    // With the former folder gone, a second call has nothing to do.
    EXPECT_EQ(home.migrate(), LegacyData::Outcome::nothingToDo());
}

TEST(LegacyData, MovesTheDataOnceAndRepointsQuarantinedItems) {
    Home home;
    // The prefix of the old quarantine folder, including its trailing slash.
    const std::string q = home.old + "/Quarantine/";
    // Of the nine stored paths, only the first three start with q. The rest are the folder itself,
    // a path elsewhere, two paths with non-file schemes, no path at all, and the folder name in
    // lower case. All of these must stay as stored, which gives moved(3).
    writeFormerDatabase(
        home.old, {q + "ab/i0", q + "cd/i1", q + "ef/i2", home.old, "/elsewhere/i4", "cloud:i5",
                   "docker:volume:i6", std::nullopt, home.support + "/brightmop/Quarantine/i8"});
    // Only i0 exists on disk, yet i1 and i2 are repointed too, so repointing depends only on the
    // stored text.
    home.dir.file("Library/Application Support/Brightmop/Quarantine/ab/i0", 3);

    // The -wal file holds the rows: it has to move with the database, under the new name.
    EXPECT_EQ(home.migrate(), LegacyData::Outcome::moved(3));
    // The former folder is gone and none of the database files remains under its former names.
    EXPECT_FALSE(fs::exists(home.old));
    EXPECT_TRUE(fs::exists(home.data + "/Quarantine/ab/i0"));
    for (const char* gone : {"brightmop.sqlite", "brightmop.sqlite-wal", "brightmop.sqlite-shm"}) {
        EXPECT_FALSE(fs::exists(home.data + "/" + gone)) << gone;
    }

    // Opening the renamed database reads rows that existed only in the "-wal" file.
    OperationStore store(home.data + "/tidora.sqlite");
    const auto old = store.operation("old");
    ASSERT_TRUE(old);
    std::vector<std::optional<std::string>> stored;
    for (const auto& item : old->items) stored.push_back(item.storedPath);
    const std::string nq = home.data + "/Quarantine/";
    EXPECT_EQ(stored,
              (std::vector<std::optional<std::string>>{
                  nq + "ab/i0", nq + "cd/i1", nq + "ef/i2", home.old, "/elsewhere/i4", "cloud:i5",
                  "docker:volume:i6", std::nullopt, home.support + "/brightmop/Quarantine/i8"}));
    // The later migrations were applied to the former database.
    store.saveCleaningSettings(CleaningSettings{});
    // Saving a setting and a decision touches the tables that the later migrations add.
    store.record({DecisionEvent{at("2025-01-01 00:00:00.000"), "k", "r", "/p", true, 1, false}},
                 std::nullopt, ClientKind::app);
    // The migrations table holds "v1" from the former database, followed by the two later
    // migrations.
    EXPECT_EQ(RawDatabase(home.data + "/tidora.sqlite")
                  .column("SELECT identifier FROM tidora_migrations ORDER BY 1"),
              (std::vector<std::string>{"v1", "v2-learning", "v3-settings"}));

    // After the move, a second call finds no former folder.
    EXPECT_EQ(home.migrate(), LegacyData::Outcome::nothingToDo());
}

TEST(LegacyData, ReportsAFailedStepAndDoesNotUndoTheMove) {
    {
        SCOPED_TRACE("database that cannot be opened");
        Home home;
        // 600 bytes of 'x' have no SQLite header, so opening fails with SQLite's "file is not a
        // database" message.
        std::ofstream(home.dir.file("Library/Application Support/Brightmop/brightmop.sqlite"))
            << std::string(600, 'x');
        EXPECT_EQ(home.migrate(), LegacyData::Outcome::failed("file is not a database"));
        // The folder was moved and renamed before the open failed, and that move is not undone.
        EXPECT_TRUE(fs::exists(home.data + "/tidora.sqlite"));
        EXPECT_FALSE(fs::exists(home.old));
        EXPECT_EQ(home.migrate(), LegacyData::Outcome::nothingToDo());
    }
    {
        SCOPED_TRACE("database name already taken");
        Home home;
        home.dir.file("Library/Application Support/Brightmop/brightmop.sqlite", 4);
        home.dir.file("Library/Application Support/Brightmop/brightmop.sqlite-wal", 4);
        // A file already carries the new database name inside the former folder, so renaming the
        // moved database fails with the system's "File exists" text.
        home.dir.file("Library/Application Support/Brightmop/tidora.sqlite", 2);
        const auto outcome = home.migrate();
        ASSERT_TRUE(std::holds_alternative<LegacyData::Outcome::Failed>(outcome.value));
        EXPECT_NE(
            std::get<LegacyData::Outcome::Failed>(outcome.value).description.find("File exists"),
            std::string::npos);
        // Nothing replaced, the later file not renamed.
        EXPECT_EQ(fs::file_size(home.data + "/tidora.sqlite"), 2u);
        EXPECT_TRUE(fs::exists(home.data + "/brightmop.sqlite"));
        EXPECT_TRUE(fs::exists(home.data + "/brightmop.sqlite-wal"));
    }
    {
        SCOPED_TRACE("folder that cannot be moved");
        Home home;
        home.dir.file("Library/Application Support/Brightmop/brightmop.sqlite", 4);
        // The parent folder of the data path does not exist, so the move fails and the former
        // database stays where it was.
        const auto outcome =
            LegacyData::migrate(home.support, home.support + "/Missing/Tidora", "tidora.sqlite");
        ASSERT_TRUE(std::holds_alternative<LegacyData::Outcome::Failed>(outcome.value));
        EXPECT_TRUE(fs::exists(home.old + "/brightmop.sqlite"));
    }
}

}  // namespace
}  // namespace tidora

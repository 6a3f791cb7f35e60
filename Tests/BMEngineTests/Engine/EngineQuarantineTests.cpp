// The quarantine list and restoring from it, including items whose move failed part-way; the
// history store's query behind it. (Purging starts the worker's thread: EngineQuarantineThreads.)

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A date far past the test clock, handed to the store's quarantine queries below so that no entry
// is left out because of its date.
const Date farFuture = Date::fromSecondsSince1970(4e9);

TEST(EngineQuarantine, ListsWhatIsHeldOldestFirstWithItsPurgeDate) {
    EngineHome home;
    auto engine = home.engine();
    const Date first = home.clock.now();
    // One operation with two items, whose sizeBytes are the sizes given (listed[0] shows 100).
    const OperationSummary older = quarantineFiles(home, *engine, "old", {100, 50});
    home.clock.advance(100);
    const OperationSummary newer = quarantineFiles(home, *engine, "new", {70});

    std::vector<QuarantinedItem> listed = engine->quarantine().items();
    ASSERT_EQ(listed.size(), 3u);
    // purgeAt is quarantinedAt plus the default retention of 7 days, that is 604,800 seconds.
    EXPECT_EQ(listed[0], (QuarantinedItem{older.id, older.items[0].itemID, older.items[0].path,
                                          CleanCategory::appCaches, 100, first,
                                          first.addingSeconds(7 * 86'400)}));
    // Items of one operation keep their order, and the newer operation's item lists last.
    EXPECT_EQ(listed[1].itemID, older.items[1].itemID);
    EXPECT_EQ(listed[2].operationID, newer.id);
    EXPECT_EQ(listed[2].quarantinedAt, first.addingSeconds(100));

    // purgeAt follows the current setting at listing time. After switching to 3 days, the first
    // item's purgeAt moves to first plus 259,200 s, and the item is still listed because only 100
    // s have passed.
    CleaningSettings three;
    three.quarantineDays = 3;
    engine->settings().setCleaningSettings(three);
    EXPECT_EQ(engine->quarantine().items()[0].purgeAt, first.addingSeconds(3 * 86'400));
}

TEST(EngineQuarantine, RestoresByOperationAndAnswersTheShorterList) {
    EngineHome home;
    auto engine = home.engine();
    const OperationSummary one = quarantineFiles(home, *engine, "one", {10, 20});
    const OperationSummary two = quarantineFiles(home, *engine, "two", {30});
    // Quarantining moved the folder away, so its original path stays absent until a restore.
    EXPECT_FALSE(fs::exists(home.path("Library/Caches/one0")));

    // restore takes (operation id, item id) pairs across operations and returns what is still
    // quarantined. Of three items, only one's second item is left.
    const std::vector<QuarantinedItem> left = engine->quarantine().restore(
        {{one.id, one.items[0].itemID}, {two.id, two.items[0].itemID}});
    EXPECT_EQ(pathsOf(left), std::vector<std::string>{one.items[1].path});
    // The folder comes back with its contents at the original path.
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/one0/data")));
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/two0/data")));

    // Items that have left the quarantine name nothing to restore.
    EXPECT_EQ(errorOf([&] {
                  // two's only item is already restored, so restore throws nothingToRestore
                  // instead of returning a list.
                  engine->quarantine().restore({{two.id, two.items[0].itemID}});
              }),
              BMError(BMErrorCode::nothingToRestore,
                      "Operation " + two.id +
                          " has nothing to restore (deleted items cannot be restored)"));
}

// A quarantine move that failed part-way left its entries in the quarantine folder: listed, and
// restorable; items whose record points elsewhere, or nowhere, are not the quarantine's.
TEST(EngineQuarantine, FailedMovesInsideTheQuarantineAreListedAndRestorable) {
    EngineHome home;
    auto engine = home.engine();
    const std::string q = home.quarantine();
    const auto failedItem = [&](const std::string& name, ItemAction action,
                                std::optional<std::string> storedPath) {
        // Only the action and storedPath vary between these records, and those two fields decide
        // whether the quarantine claims a record.
        return OperationItem{.itemID = name + "-id",
                             .path = home.path("Library/Caches/" + name).string(),
                             .ruleID = "rule.test",
                             .category = CleanCategory::appCaches,
                             .scope = ItemScope::whole,
                             .sizeBytes = 40,
                             .action = action,
                             .status = ItemStatus::failed,
                             .message = "Moved in part",
                             .storedPath = std::move(storedPath)};
    };
    // The one real file on disk, lying under part's storedPath inside the quarantine folder.
    home.tmp().file("home/Library/Application Support/Tidora/Quarantine/op1/part-id/part/kept", 5);
    // Of the five records, only "part" is a quarantine action stored below the folder. "outside"
    // is stored elsewhere, "nowhere" has no storedPath and "trashed" was trashed. "prefix" sits in
    // a sibling folder whose path merely begins with the quarantine folder's path.
    home.store->save(OperationSummary::make(
        "op1", home.clock.now(), app, "plan", false,
        {failedItem("part", ItemAction::quarantine, q + "/op1/part-id/part"),
         failedItem("outside", ItemAction::quarantine, home.path("Downloads/outside").string()),
         failedItem("nowhere", ItemAction::quarantine, std::nullopt),
         failedItem("trashed", ItemAction::trash, q + "/op1/trashed-id/trashed"),
         failedItem("prefix", ItemAction::quarantine, q + "Old/op1/prefix-id/prefix")}));

    // The store's query: only with the folder given, and only below it.
    EXPECT_TRUE(home.store->quarantine(farFuture).empty());
    // With the folder given, part-id is the only match.
    const auto entries = home.store->quarantine(farFuture, q);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].item.itemID, "part-id");
    EXPECT_EQ(home.store->quarantinedItems(farFuture, q).size(), 1u);

    const std::vector<QuarantinedItem> listed = engine->quarantine().items();
    // The item is listed under its original path, not the path it is stored at.
    EXPECT_EQ(pathsOf(listed), std::vector<std::string>{home.path("Library/Caches/part").string()});
    // Nothing is left after the restore, the kept file is back at the original path, and the
    // record turns from failed to restored.
    EXPECT_TRUE(engine->quarantine().restore({listed[0].reference()}).empty());
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/part/kept")));
    EXPECT_EQ(engine->cleaning().operation("op1").items[0].status, ItemStatus::restored);
}

TEST(EngineQuarantine, WithoutAHistoryDatabase) {
    EngineHome home(History::none);
    auto engine = home.engine();
    const BMError unavailable(BMErrorCode::storageUnavailable, "History database is unavailable");
    // Listing and an explicit purge throw storageUnavailable. The timed purge and the status
    // instead answer zero without throwing.
    EXPECT_EQ(errorOf([&] { engine->quarantine().items(); }), unavailable);
    EXPECT_EQ(errorOf([&] { engine->quarantine().purge({}); }), unavailable);
    EXPECT_EQ(engine->quarantine().purgeExpired(), 0);
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 0, 0}));
}

}  // namespace
}  // namespace tidora

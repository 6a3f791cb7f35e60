// Purging the quarantine: early purges, the timed purge with its cutoff, Docker objects, and the
// purge worker's thread that removes the detached folders.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

bool isEmptyOrMissing(const std::string& folder) {
    return !fs::exists(folder) || fs::is_empty(folder);
}

// The record of a Docker object a clean quarantined: it stays in Docker until purged.
OperationItem quarantinedDockerObject(const std::string& id, const std::string& storedPath,
                                      const std::string& ruleID) {
    return OperationItem{.itemID = id,
                         .path = storedPath,
                         .ruleID = ruleID,
                         .category = CleanCategory::developer,
                         .scope = ItemScope::whole,
                         .sizeBytes = 500,
                         .action = ItemAction::quarantine,
                         .status = ItemStatus::done,
                         .message = std::nullopt,
                         .storedPath = storedPath};
}

TEST(EngineQuarantineThreads, AnEarlyPurgeCountsTheItemsAndTheWorkerRemovesThem) {
    EngineHome home;
    auto engine = home.engine();
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 0, 0}));
    // Planned sizes above what the files take on disk, so that the count cannot outrun them.
    const OperationSummary operation =
        quarantineFiles(home, *engine, "p", {100'000, 50'000, 30'000});

    const std::vector<QuarantinedItem> left = engine->quarantine().purge(
        {{operation.id, operation.items[0].itemID}, {operation.id, operation.items[1].itemID}});
    // Gone from the list at once, whether or not the worker has removed the files yet.
    EXPECT_EQ(pathsOf(left), std::vector<std::string>{operation.items[2].path});
    EXPECT_EQ(engine->quarantine().purgeStatus().totalBytes, 150'000);

    engine->quarantine().purgeWorker().waitUntilIdle();
    // Everything went, so all of it counts as removed.
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 150'000, 150'000}));
    EXPECT_TRUE(isEmptyOrMissing(home.quarantine() + "/.purging"));
    EXPECT_FALSE(
        fs::exists(home.quarantine() + "/" + operation.id + "/" + operation.items[0].itemID));
    EXPECT_TRUE(fs::exists(*engine->cleaning().operation(operation.id).items[2].storedPath));
    const OperationSummary recorded = engine->cleaning().operation(operation.id);
    EXPECT_EQ(recorded.items[0].status, ItemStatus::purged);
    EXPECT_EQ(recorded.items[1].status, ItemStatus::purged);
    EXPECT_EQ(recorded.items[2].status, ItemStatus::done);
}

TEST(EngineQuarantineThreads, ReferencesNamingNothingChangeNothing) {
    EngineHome home;
    auto engine = home.engine();
    const OperationSummary operation = quarantineFiles(home, *engine, "k", {10});
    EXPECT_EQ(engine->quarantine()
                  .purge({{operation.id, "notanitem"}, {"noop", operation.items[0].itemID}})
                  .size(),
              1u);
    EXPECT_EQ(engine->quarantine().purge({}).size(), 1u);
    EXPECT_FALSE(engine->quarantine().purgeWorker().isRunning());
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 0, 0}));
}

TEST(EngineQuarantineThreads, TheTimedPurgeTakesOperationsOlderThanTheRetentionOnly) {
    EngineHome home;
    home.docker = refusingDocker(home.home().string(), "image is in use");
    auto engine = home.engine();
    const Date start = home.clock.now();
    const OperationSummary old = quarantineFiles(home, *engine, "old", {100'000, 20'000});
    // A quarantined Docker object of the same age, which Docker refuses to remove.
    home.store->save(OperationSummary::make(
        "dock", start, app, "plan", false,
        {quarantinedDockerObject("img-id", "docker:image:abc", "docker.image")}));
    home.clock.advance(10);
    const OperationSummary atCutoff = quarantineFiles(home, *engine, "edge", {10});

    // Now the cutoff (now - 7 days) is exactly the second operation's time: it stays.
    home.clock.advance(7 * 86'400);
    EXPECT_EQ(engine->quarantine().purgeExpired(), 2);
    EXPECT_EQ(pathsOf(engine->quarantine().items()),
              std::vector<std::string>{atCutoff.items[0].path});
    const OperationItem kept = engine->cleaning().operation("dock").items[0];
    EXPECT_EQ(kept.status, ItemStatus::restored);
    EXPECT_EQ(kept.message, "Kept: Docker would not remove it (image is in use)");

    engine->quarantine().purgeWorker().waitUntilIdle();
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 120'000, 120'000}));
    EXPECT_FALSE(fs::exists(home.quarantine() + "/" + old.id));
    // Nothing else is old enough.
    EXPECT_EQ(engine->quarantine().purgeExpired(), 0);
}

TEST(EngineQuarantineThreads, ADockerObjectIsRemovedThroughDockerAtOnce) {
    EngineHome home;
    FakeDocker docker;
    home.docker = docker.finder(home.home().string());
    auto engine = home.engine();
    home.store->save(OperationSummary::make(
        "dock", home.clock.now(), app, "plan", false,
        {quarantinedDockerObject("vol-id", "docker:volume:data", "docker.volume")}));
    EXPECT_TRUE(engine->quarantine().purge({{"dock", "vol-id"}}).empty());
    EXPECT_EQ(*docker.calls, (std::vector<std::vector<std::string>>{{"volume", "rm", "data"}}));
    EXPECT_EQ(engine->cleaning().operation("dock").items[0].status, ItemStatus::purged);
    // Docker objects are not the worker's.
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 0, 0}));
}

TEST(EngineQuarantineThreads, AFailedMoveInsideTheQuarantineIsPurgedWhenItExpires) {
    EngineHome home;
    auto engine = home.engine();
    const std::string q = home.quarantine();
    home.tmp().file("home/Library/Application Support/Tidora/Quarantine/op1/part-id/part/kept", 5);
    const OperationItem part{.itemID = "part-id",
                             .path = home.path("Library/Caches/part").string(),
                             .ruleID = "rule.test",
                             .category = CleanCategory::appCaches,
                             .scope = ItemScope::whole,
                             .sizeBytes = 40,
                             .action = ItemAction::quarantine,
                             .status = ItemStatus::failed,
                             .message = "Moved in part",
                             .storedPath = q + "/op1/part-id/part"};
    home.store->save(OperationSummary::make("op1", home.clock.now(), app, "plan", false, {part}));
    home.clock.advance(8 * 86'400);

    EXPECT_EQ(engine->quarantine().purgeExpired(), 1);
    engine->quarantine().purgeWorker().waitUntilIdle();
    EXPECT_FALSE(fs::exists(q + "/op1"));
    EXPECT_TRUE(isEmptyOrMissing(q + "/.purging"));
    EXPECT_EQ(engine->cleaning().operation("op1").items[0].status, ItemStatus::purged);
    EXPECT_TRUE(engine->quarantine().items().empty());
}

TEST(EngineQuarantineThreads, AShorterPeriodPurgesAtOnce) {
    EngineHome home;
    auto engine = home.engine();
    quarantineFiles(home, *engine, "q", {10'000});
    home.clock.advance(4 * 86'400);

    CleaningSettings settings;
    settings.quarantineDays = 30;  // longer: nothing purged
    engine->settings().setCleaningSettings(settings);
    EXPECT_EQ(engine->quarantine().items().size(), 1u);
    settings.quarantineDays = 3;
    engine->settings().setCleaningSettings(settings);
    EXPECT_TRUE(engine->quarantine().items().empty());
    engine->quarantine().purgeWorker().waitUntilIdle();
    EXPECT_EQ(engine->quarantine().purgeStatus(), (PurgeStatus{false, 10'000, 10'000}));
}

TEST(EngineQuarantineThreads, RestoresAndPurgesOfTheSameItemsTakeTurns) {
    EngineHome home;
    auto engine = home.engine();
    const OperationSummary operation =
        quarantineFiles(home, *engine, "race", std::vector<std::int64_t>(20, 10));
    const std::vector<QuarantineReference> all = references(operation);

    // Two restores and two purges of the same items at once: each item ends either back in place
    // and recorded restored, or gone and recorded purged, never one with the other's record.
    std::vector<std::thread> threads;
    for (int round = 0; round < 2; ++round) {
        threads.emplace_back([&] {
            try {
                engine->cleaning().undo(operation.id);
            } catch (const BMError&) {
                // Nothing left to restore: the other calls took every item.
            }
        });
        threads.emplace_back([&] { engine->quarantine().purge(all); });
    }
    for (std::thread& thread : threads) thread.join();
    engine->quarantine().purgeWorker().waitUntilIdle();

    for (const OperationItem& item : engine->cleaning().operation(operation.id).items) {
        if (item.status == ItemStatus::restored) {
            EXPECT_TRUE(fs::exists(item.path + "/data")) << item.path;
        } else {
            EXPECT_EQ(item.status, ItemStatus::purged)
                << item.path << ": " << item.message.value_or("");
            EXPECT_FALSE(fs::exists(item.path)) << item.path;
        }
    }
    EXPECT_TRUE(engine->quarantine().items().empty());
}

}  // namespace
}  // namespace tidora

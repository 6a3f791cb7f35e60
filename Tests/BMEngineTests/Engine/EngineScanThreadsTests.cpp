// Scans through the engine (the scanner and the engine's searches run on threads of their own) and
// background scans through it. (The jobs themselves: ScanJobsThreads.)

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// An empty list scans no category at all.
ScanOptions only(std::vector<CleanCategory> categories) {
    ScanOptions options;
    options.categories = std::move(categories);
    return options;
}

// Waits until the job list reports the scan done, then reads its final progress, which carries
// planID.
ScanProgress finished(Engine& engine, const std::string& scanID) {
    finishedScan(engine.scans().jobs(), scanID);
    return engine.scans().scanProgress(scanID);
}

// Sets the modification time days × 86,400 s before the test clock's now; for 5 days that is
// 432,000 s earlier.
void ageDays(const EngineHome& home, const std::string& relative, std::int64_t days) {
    setModified(home.path(relative),
                static_cast<std::int64_t>(home.clock.now().secondsSince1970()) - days * 86'400);
}

TEST(EngineScanThreads, OrdersBySizeThenPathAndPlansARulePathOnce) {
    EngineHome home;
    home.file("Library/Caches/big.bin", 36'000);
    home.file("Library/Caches/cb/f", 20'000);
    home.file("Library/Caches/ca/f", 20'000);
    home.file("Downloads/setup.dmg", 50'000);
    ageDays(home, "Downloads/setup.dmg", 5);
    auto engine = home.engine();
    ScanOptions options =
        only({CleanCategory::appCaches, CleanCategory::installers, CleanCategory::largeFiles});
    // A zero minimum makes every file a large-file candidate, so setup.dmg is found both by its
    // rule and as a large file.
    options.largeFileMinBytes = 0;

    const CleanPlan plan = engine->scans().scan(options);
    std::vector<std::string> paths;
    // Items run by size and then by path: 50,000 ahead of 36,000, then the two 20,000 folders with
    // ca before cb, although cb was made first.
    for (const PlanItem& item : plan.items) paths.push_back(item.path);
    EXPECT_EQ(paths, (std::vector<std::string>{
                         home.path("Downloads/setup.dmg"), home.path("Library/Caches/big.bin"),
                         home.path("Library/Caches/ca"), home.path("Library/Caches/cb")}));
    // Found by its rule and as a large file: planned once, as the rule's item.
    EXPECT_EQ(plan.items[0].ruleID, "installers");
    EXPECT_EQ(engine->plans().plan(plan.id), plan);
    // The plan expires 1,800 s after the scan by the test clock.
    EXPECT_EQ(plan.expiresAt, home.clock.now().addingSeconds(1'800));

    // No categories gives an empty plan with no skip notes.
    const CleanPlan nothing = engine->scans().scan(only({}));
    EXPECT_TRUE(nothing.items.empty());
    EXPECT_TRUE(nothing.skipped.empty());
}

TEST(EngineScanThreads, ExcludedFoldersAndNeverRulesKeepItemsOut) {
    EngineHome home;
    home.file("Library/Caches/Kept/f", 5'000);
    home.file("Library/Caches/Never/f", 5'000);
    home.file("Library/Caches/Other/f", 5'000);
    CleaningSettings settings;
    // The exclusion is given in lower case while the folder on disk is "Kept", so excluded folders
    // match whatever their case.
    settings.excludedFolders = {home.path("library/caches/kept").string()};
    home.store->saveCleaningSettings(settings);
    // The never rule is written straight to the store before the engine exists, and the scan still
    // honours it.
    home.store->setPreference(home.path("Library/Caches/Never").string(), PreferenceAction::never,
                              std::nullopt, home.clock.now());
    auto engine = home.engine();

    const CleanPlan plan = engine->scans().scan(only({CleanCategory::appCaches}));
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].name, "Other");
    const SkipNote never{
        home.path("Library/Caches/Never").string(),
        "kept by your rule (never clean " + home.path("Library/Caches/Never").string() + ")"};
    // The never rule leaves a skip note with this text; Kept's exclusion note is not checked.
    EXPECT_NE(std::find(plan.skipped.begin(), plan.skipped.end(), never), plan.skipped.end());
}

TEST(EngineScanThreads, ARescanCarriesOverWhatItDidNotLookAt) {
    EngineHome home;
    home.file("Library/Caches/old/f", 5'000);
    home.file("Library/Logs/kept/f", 5'000);
    home.file("Library/Logs/gone/f", 5'000);
    auto engine = home.engine();
    const CleanPlan base =
        engine->scans().scan(only({CleanCategory::appCaches, CleanCategory::logs}));
    ASSERT_EQ(base.items.size(), 3u);

    // old was in a category the rescan covers, but gone was not.
    fs::remove_all(home.path("Library/Caches/old"));
    fs::remove_all(home.path("Library/Logs/gone"));
    home.file("Library/Caches/new/f", 5'000);
    ScanOptions rescan = only({CleanCategory::appCaches});
    rescan.basePlanID = base.id;
    engine->scans().validate(rescan);
    // appCaches is looked at afresh, so new comes in and old drops out. The logs items are carried
    // over from the base, yet gone, deleted from disk, is not carried.
    const CleanPlan plan = engine->scans().scan(rescan);

    std::vector<std::string> names;
    for (const PlanItem& item : plan.items) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "new"}));
    // The rescan replaces its base, so the base plan is no longer found.
    EXPECT_EQ(errorOf([&] { engine->plans().plan(base.id); }).code, BMErrorCode::planNotFound);
}

TEST(EngineScanThreads, ABackgroundScanStoresItsPlan) {
    EngineHome home;
    auto engine = home.engine();
    // A rescan's checks come before anything starts.
    ScanOptions rescan = only({});
    // An empty category list with a valid base fails as invalidRequest, but here the unknown plan
    // fails first, so the plan check comes before the categories check.
    rescan.basePlanID = "0123456789";
    EXPECT_EQ(errorOf([&] { engine->scans().startScan(rescan); }).code, BMErrorCode::planNotFound);

    const ScanProgress first = engine->scans().startScan(only({CleanCategory::logs}));
    // startScan answers at once, with a short id and one waiting step per category.
    EXPECT_TRUE(isShortID(first.scanID)) << first.scanID;
    EXPECT_FALSE(first.finished);
    ASSERT_EQ(first.steps.size(), 1u);
    EXPECT_EQ(first.steps[0].category, CleanCategory::logs);
    EXPECT_EQ(first.steps[0].status, ScanProgress::Status::waiting);

    const ScanProgress done = finished(*engine, first.scanID);
    ASSERT_TRUE(done.planID);
    EXPECT_NO_THROW(engine->plans().plan(*done.planID));
}

TEST(EngineScanThreads, ProgressIsAnsweredWhileAScanWaits) {
    EngineHome home;
    Gate entered;
    Gate release;
    // The locator blocks the scan inside its walk, so that progress can be read while the scan is
    // running.
    home.appLocator = [&](const std::vector<std::string>&) {
        entered.open();
        release.wait();
        return std::set<std::string>{};
    };
    auto engine = home.engine();
    const std::string id = engine->scans().startScan(only({CleanCategory::appLeftovers})).scanID;
    entered.wait();

    const ScanProgress waiting = engine->scans().scanProgress(id);
    EXPECT_FALSE(waiting.finished);
    ASSERT_EQ(waiting.steps.size(), 1u);
    EXPECT_EQ(waiting.steps[0].category, CleanCategory::appLeftovers);
    EXPECT_EQ(waiting.steps[0].status, ScanProgress::Status::running);
    // While it waits in the locator, the step reports home/Library as its current path.
    EXPECT_EQ(waiting.steps[0].currentPath, home.path("Library").string());
    EXPECT_EQ(engine->rules().listRules().size(), BuiltinRules::all().size() + 9)
        << "the engine serves other requests";

    release.open();
    EXPECT_TRUE(finished(*engine, id).planID);
}

TEST(EngineScanThreads, ScansAskedForTogetherShareAWalkAndEachStoresAPlanOfItsOwn) {
    EngineHome home;
    home.file("Library/Caches/a/f", 5'000);
    // Every walk asks once; after a first walk alone, the next two (as many as may run at once)
    // wait until released.
    std::mutex mutex;
    // Walks call the locator from their own threads, so the counter is only touched under the
    // mutex.
    int walks = 0;
    Gate bothEntered;
    Gate release;
    home.appLocator = [&](const std::vector<std::string>&) {
        bool hold = false;
        {
            const std::lock_guard lock(mutex);
            ++walks;
            // Walks 2 and 3 are held. The first runs alone, and the fourth passes straight
            // through.
            hold = walks == 2 || walks == 3;
            if (walks == 3) bothEntered.open();
        }
        if (hold) release.wait();
        return std::set<std::string>{};
    };
    auto engine = home.engine();
    const ScanOptions options = only({CleanCategory::appCaches, CleanCategory::appLeftovers});
    // The first walk loads what every walk shares once (the system's collation data among it), so
    // that the walks side by side below only read it.
    const CleanPlan alone = engine->scans().scan(options);

    std::vector<CleanPlan> plans(4);
    std::vector<std::thread> scans;
    scans.emplace_back([&] { plans[0] = engine->scans().scan(options); });
    scans.emplace_back([&] { plans[1] = engine->scans().scan(options); });
    // Waits until both held walks are inside the locator, so that the next scans must queue behind
    // them.
    bothEntered.wait();
    scans.emplace_back([&] { plans[2] = engine->scans().scan(options); });
    scans.emplace_back([&] { plans[3] = engine->scans().scan(options); });
    // Waits until the two later scans are queued; with the background scan's request, three are
    // waiting.
    engine->scans().walks().waitUntilQueued(2);
    const std::string background = engine->scans().startScan(options).scanID;
    engine->scans().walks().waitUntilQueued(3);
    release.open();
    for (std::thread& scan : scans) scan.join();

    // Four walks: the lone one, the two held ones, and one walk shared by the three scans that
    // queued.
    EXPECT_EQ(walks, 4);
    const ScanProgress progress = finished(*engine, background);
    ASSERT_TRUE(progress.planID);
    const CleanPlan backgroundPlan = engine->plans().plan(*progress.planID);
    EXPECT_EQ(alone.items, backgroundPlan.items);
    std::set<std::string> ids{alone.id, backgroundPlan.id};
    for (const CleanPlan& plan : plans) {
        ids.insert(plan.id);
        ASSERT_EQ(plan.items.size(), 1u);
        EXPECT_EQ(plan.items, backgroundPlan.items);
        EXPECT_EQ(engine->plans().plan(plan.id), plan);
    }
    // Six distinct ids, so each scan stores a plan of its own even when it shares a walk.
    EXPECT_EQ(ids.size(), 6u);
}

TEST(EngineScanThreads, TheEngineWaitsForItsBackgroundScansWhenItGoes) {
    EngineHome home;
    Gate entered;
    Gate release;
    std::mutex mutex;
    std::vector<std::string> events;
    const auto note = [&](const std::string& event) {
        const std::lock_guard lock(mutex);
        events.push_back(event);
    };
    home.appLocator = [&](const std::vector<std::string>&) {
        entered.open();
        release.wait();
        note("scan released");
        return std::set<std::string>{};
    };
    auto engine = home.engine();
    engine->scans().startScan(only({CleanCategory::appLeftovers}));
    entered.wait();
    // The engine is reset on another thread because its destruction waits for the blocked scan,
    // which only this thread can release.
    std::thread going([&] {
        engine.reset();
        note("engine gone");
    });
    release.open();
    going.join();
    // The engine was gone only after the scan had been released.
    EXPECT_EQ(events, (std::vector<std::string>{"scan released", "engine gone"}));
}

}  // namespace
}  // namespace tidora

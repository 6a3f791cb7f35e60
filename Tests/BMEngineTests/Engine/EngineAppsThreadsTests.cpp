// Applications through the engine (the inventory and the scanner work on threads of their own):
// the listing with running state, and the uninstall plan with its selection, order, notes and
// refusals.

#include <gtest/gtest.h>

#include <fstream>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Home for application tests: writes bundles with an Info.plist that the inventory reads, plus the
// leftover folders a Notes uninstall should find.
struct AppsHome : EngineHome {
    // An application bundle in the home folder's Applications; its program file takes `bytes`.
    std::string bundle(const std::string& name, const std::optional<std::string>& bundleID,
                       const std::optional<std::string>& version, std::size_t bytes = 3'000) {
        const fs::path path = home() / "Applications" / (name + ".app");
        // Writing the program file first creates `Contents`, so the plist below can be opened in
        // it.
        file("Applications/" + name + ".app/Contents/MacOS/" + name, bytes);
        std::ofstream plist(path / "Contents/Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              << "  <key>CFBundleName</key><string>" << name << "</string>\n";
        // A missing identifier or version leaves its key out of the plist entirely.
        if (bundleID)
            plist << "  <key>CFBundleIdentifier</key><string>" << *bundleID << "</string>\n";
        if (version)
            plist << "  <key>CFBundleShortVersionString</key><string>" << *version << "</string>\n";
        plist << "</dict>\n</plist>\n";
        // Returned as a string to compare with plan item paths.
        return path.string();
    }

    // Notes (com.example.Notes 2.0) with three leftovers found by its identifier and one by its name.
    std::string notes(const std::optional<std::string>& version = "2.0") {
        const std::string path = bundle("Notes", "com.example.Notes", version);
        // Leftover sizes are 50,000, 20,000, 5,000 and 10,000 bytes. They set the largest-first
        // order of the data items.
        file("Library/Application Support/com.example.Notes/db", 50'000);
        file("Library/Caches/com.example.Notes/cache", 20'000);
        file("Library/Logs/com.example.Notes/log", 5'000);
        // Matched by the app's name rather than its identifier.
        file("Library/Application Support/Notes/shared", 10'000);
        return path;
    }
};

// Item paths in plan order, for comparing the order of a whole plan at once.
std::vector<std::string> planPaths(const CleanPlan& plan) {
    std::vector<std::string> paths;
    for (const PlanItem& item : plan.items) paths.push_back(item.path);
    return paths;
}

TEST(EngineAppsThreads, ListsApplicationsWithTheirRunningState) {
    AppsHome home;
    home.bundle("Notes", "com.example.Notes", "2.0");
    home.bundle("Maps", "com.example.Maps", std::nullopt);
    // The running identifier is lower case yet marks com.example.Notes as running, so the match
    // ignores case.
    home.running = {"com.example.notes"};
    auto engine = home.engine();
    const std::vector<InstalledApp> apps = engine->apps().listApps(AppListOptions{true, false});
    ASSERT_EQ(apps.size(), 2u);
    // Apps come back sorted by name, Maps before Notes.
    EXPECT_EQ(apps[0].name, "Maps");
    EXPECT_FALSE(apps[0].isRunning);
    EXPECT_EQ(apps[1].name, "Notes");
    EXPECT_TRUE(apps[1].isRunning);
    EXPECT_TRUE(apps[1].sizeBytes.has_value());
}

TEST(EngineAppsThreads, TheUninstallPlanTrashesTheBundleFirstAndQuarantinesItsData) {
    AppsHome home;
    const std::string app = home.notes();
    auto engine = home.engine();
    const std::string logs = home.path("Library/Logs/com.example.Notes").string();
    // A "never" rule on the logs folder takes it out of the plan and into the skipped notes.
    engine->rules().setPreference(logs, PreferenceAction::never, std::nullopt);

    // The bundle comes first at 3,000 bytes, then the leftovers from largest to smallest: 50,000,
    // 20,000, 10,000.
    const CleanPlan plan = engine->apps().uninstallPlan("Notes");
    // The bundle first although it is the smallest; then the largest leftover first.
    EXPECT_EQ(planPaths(plan), (std::vector<std::string>{
                                   app, home.path("Library/Application Support/com.example.Notes"),
                                   home.path("Library/Caches/com.example.Notes"),
                                   home.path("Library/Application Support/Notes")}));
    const PlanItem& bundle = plan.items[0];
    EXPECT_EQ(bundle.category, CleanCategory::applications);
    EXPECT_EQ(bundle.ruleID, "app.bundle");
    EXPECT_EQ(bundle.defaultAction, ItemAction::trash);
    EXPECT_EQ(bundle.reason, "Notes 2.0 \u2014 moved to the Trash.");
    EXPECT_TRUE(bundle.selected);
    EXPECT_EQ(plan.items[1].ruleID, "app.data");
    EXPECT_EQ(plan.items[1].defaultAction, ItemAction::quarantine);
    EXPECT_EQ(plan.items[1].reason, "Application Support of Notes.");
    EXPECT_TRUE(plan.items[1].selected);
    EXPECT_TRUE(plan.items[2].selected);
    // Found by its name only: planned, not chosen.
    EXPECT_FALSE(plan.items[3].selected);
    EXPECT_EQ(
        plan.items[3].reason,
        "Folder named like the app (Notes) \u2014 check it is not shared with something else.");
    EXPECT_EQ(plan.skipped, (std::vector<SkipNote>{{logs, "kept by your rule (never clean)"}}));

    // The uninstall plan is stored, so a clean request can refer to it by id.
    EXPECT_EQ(engine->plans().plan(plan.id), plan);
    // Plans live 1,800 seconds.
    EXPECT_EQ(plan.expiresAt, home.clock.now().addingSeconds(1'800));
}

TEST(EngineAppsThreads, ARunningApplicationIsPlannedWithNothingChosen) {
    AppsHome home;
    const std::string app = home.notes(std::nullopt);
    home.running = {"com.example.notes"};
    auto engine = home.engine();

    // The app is looked up here by its bundle identifier rather than its name.
    const CleanPlan plan = engine->apps().uninstallPlan("com.example.Notes");
    // The running-app note comes first among the skipped notes.
    ASSERT_FALSE(plan.skipped.empty());
    EXPECT_EQ(plan.skipped[0],
              (SkipNote{app, "Notes is running \u2014 quit it before uninstalling"}));
    // The bundle and all four leftovers are still planned, logs included, because no rule removes
    // them here.
    ASSERT_EQ(plan.items.size(), 5u);
    EXPECT_EQ(plan.items[0].path, app);
    for (const PlanItem& item : plan.items) {
        EXPECT_EQ(item.runningApp, "com.example.notes") << item.path;
        EXPECT_FALSE(item.selected) << item.path;
    }
}

TEST(EngineAppsThreads, ABundleWithoutVersionKeepsTheEmptyVersionInItsReason) {
    AppsHome home;
    home.notes(std::nullopt);
    auto engine = home.engine();
    // With no version the reason keeps both spaces around the empty version.
    EXPECT_EQ(engine->apps().uninstallPlan("Notes").items.at(0).reason,
              "Notes  \u2014 moved to the Trash.");
}

TEST(EngineAppsThreads, RefusalsStoreNoPlan) {
    AppsHome home;
    home.bundle("Notes", "com.example.Notes", "2.0");
    home.bundle("Bare", std::nullopt, "1.0");
    auto engine = home.engine();
    // No app named Atlas exists.
    EXPECT_EQ(errorOf([&] { engine->apps().uninstallPlan("Atlas"); }).code,
              BMErrorCode::appNotFound);
    // An app without a bundle identifier is refused outright rather than planned with name matches
    // alone.
    EXPECT_EQ(
        errorOf([&] { engine->apps().uninstallPlan("Bare"); }),
        BMError(
            BMErrorCode::cannotUninstall,
            "Bare: The app has no bundle identifier; its leftovers cannot be identified safely."));
    // Neither refusal stored a plan.
    EXPECT_EQ(engine->plans().count(), 0u);
}

}  // namespace
}  // namespace tidora

/*
 * Pins the built-in cleaning rules to an exact catalogue: the ids and order of the static and
 * dynamic tables, and every field of each path rule. It checks titles and descriptions word for
 * word. `BuiltinRules::all` with a trash folder and a home must change only the Trash rule's first
 * path and leave every other rule equal to the default table. Other checks: only trash and
 * installers carry their own default action, and exclusions and file extensions sit only on the
 * rules that name them. Each row-driven loop traces the rule id, so a failure names the row.
 */
#include "BMEngine/Rules/BuiltinRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tidora {
namespace {

// Keeps table order, so comparing with a vector checks both which ids exist and where they stand.
std::vector<std::string> ids(const std::vector<CleaningRule>& rules) {
    std::vector<std::string> result;
    for (const CleaningRule& rule : rules) result.push_back(rule.id);
    return result;
}

TEST(BuiltinRules, TablesHoldTheirRulesInCatalogueOrder) {
    // Other tests index this table by position (2 is trash, 12 is installers), so this order is
    // what they rely on.
    EXPECT_EQ(
        ids(BuiltinRules::all()),
        (std::vector<std::string>{"user.caches", "user.logs", "trash", "xcode.derived_data",
                                  "xcode.archives", "xcode.device_support", "simulator.caches",
                                  "npm.cache", "pnpm.store", "tool.cache", "gradle.cache",
                                  "cargo.registry_cache", "installers", "saved_app_state"}));
    EXPECT_EQ(ids(BuiltinRules::dynamic()),
              (std::vector<std::string>{
                  "app.bundle", "app.data", "orphan.data", "project.artifacts", "large.file",
                  "docker.image", "docker.container", "docker.volume", "docker.build_cache"}));
}

// Rows are matched to the table by index, not by id. The id check in the loop is what catches a
// rule that moved or went missing.
TEST(BuiltinRules, PathRulesMatchTheCatalogue) {
    const struct {
        const char* id;
        const char* category;
        std::vector<std::string> paths;
        const char* scope;
        const char* tier;
        bool regenerable;
        // An empty brace means the rule sets no minimum age; xcode.archives, installers and
        // saved_app_state set 30, 3 and 7 days.
        std::optional<std::int64_t> minAgeDays;
        const char* automaticAction;
    } rows[] = {
        {"user.caches",
         "app_caches",
         {"~/Library/Caches"},
         "each_child",
         "safe",
         true,
         {},
         "delete"},
        {"user.logs", "logs", {"~/Library/Logs"}, "each_child", "safe", true, {}, "delete"},
        {"trash",
         "trash",
         {"~/.local/share/Trash/files", "~/.Trash"},
         "contents",
         "safe",
         false,
         {},
         "delete"},
        {"xcode.derived_data",
         "developer",
         {"~/Library/Developer/Xcode/DerivedData"},
         "each_child",
         "safe",
         true,
         {},
         "delete"},
        {"xcode.archives",
         "developer",
         {"~/Library/Developer/Xcode/Archives"},
         "each_child",
         "review",
         false,
         30,
         "quarantine"},
        {"xcode.device_support",
         "developer",
         {"~/Library/Developer/Xcode/iOS DeviceSupport",
          "~/Library/Developer/Xcode/watchOS DeviceSupport",
          "~/Library/Developer/Xcode/tvOS DeviceSupport"},
         "each_child",
         "review",
         true,
         {},
         "delete"},
        {"simulator.caches",
         "developer",
         {"~/Library/Developer/CoreSimulator/Caches"},
         "whole",
         "safe",
         true,
         {},
         "delete"},
        {"npm.cache", "developer", {"~/.npm/_cacache"}, "whole", "safe", true, {}, "delete"},
        {"pnpm.store",
         "developer",
         {"~/Library/pnpm/store"},
         "whole",
         "review",
         true,
         {},
         "delete"},
        {"tool.cache", "developer", {"~/.cache"}, "each_child", "review", true, {}, "delete"},
        {"gradle.cache", "developer", {"~/.gradle/caches"}, "whole", "review", true, {}, "delete"},
        {"cargo.registry_cache",
         "developer",
         {"~/.cargo/registry/cache"},
         "whole",
         "review",
         true,
         {},
         "delete"},
        {"installers",
         "installers",
         {"~/Downloads", "~/Desktop"},
         "each_child",
         "review",
         false,
         3,
         "trash"},
        {"saved_app_state",
         "app_state",
         {"~/Library/Saved Application State"},
         "each_child",
         "review",
         true,
         7,
         "delete"},
    };
    // Asserted first, so the index loop can never read past the end of either array.
    ASSERT_EQ(BuiltinRules::all().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const CleaningRule& rule = BuiltinRules::all()[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(rule.id, row.id);
        // Enumerations are compared through `raw()`, their string form, against the catalogue's
        // text.
        EXPECT_EQ(rule.category.raw(), row.category);
        EXPECT_EQ(rule.paths, row.paths);
        EXPECT_EQ(rule.scope.raw(), row.scope);
        EXPECT_EQ(rule.tier.raw(), row.tier);
        EXPECT_EQ(rule.regenerable, row.regenerable);
        EXPECT_EQ(rule.minAgeDays, row.minAgeDays);
        // `automaticAction()` is checked here rather than the `defaultAction` field. Most path
        // rules have no default action (see below), yet resolve to an action here: user.caches to
        // delete, xcode.archives to quarantine, installers to trash.
        EXPECT_EQ(rule.automaticAction().raw(), row.automaticAction);
    }
}

// A Trash that the data home moved is measured where it is; ~/.Trash stays the second path and
// no other rule changes.
TEST(BuiltinRules, TheTrashRuleFollowsAMovedHomeTrash) {
    const struct {
        const char* trash;
        const char* expected;
    } cases[] = {
        {"/home/me/data/Trash", "~/data/Trash/files"},
        {"/home/me/.local/share/Trash", "~/.local/share/Trash/files"},
        {"/srv/me/Trash", "/srv/me/Trash/files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trash);
        // The overload takes the trash folder and then the home, and must return as many rules as
        // the default table.
        const auto rules = BuiltinRules::all(c.trash, "/home/me");
        ASSERT_EQ(rules.size(), BuiltinRules::all().size());
        // Index 2 is the trash rule in catalogue order. Only its first path moves, and "~/.Trash"
        // stays second.
        EXPECT_EQ(rules[2].paths, (std::vector<std::string>{c.expected, "~/.Trash"}));
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (i != 2) {
                // Whole-rule equality, so no field of any other rule may change with the trash or
                // home passed in.
                EXPECT_EQ(rules[i], BuiltinRules::all()[i]);
            }
        }
    }
}

TEST(BuiltinRules, OnlyTrashAndInstallersCarryTheirOwnAction) {
    for (const CleaningRule& rule : BuiltinRules::all()) {
        SCOPED_TRACE(rule.id);
        if (rule.id == "trash") {
            EXPECT_EQ(rule.defaultAction, ItemAction::delete_);
        } else if (rule.id == "installers") {
            EXPECT_EQ(rule.defaultAction, ItemAction::trash);
        } else {
            // Every other path rule leaves `defaultAction` empty and gets its action from
            // `automaticAction()`, checked in the catalogue test.
            EXPECT_FALSE(rule.defaultAction.has_value());
        }
    }
}

TEST(BuiltinRules, ExclusionsAndExtensionsAreExact) {
    // Index 0 is user.caches. The list must match in both content and order, including the entries
    // that end in an asterisk, which are compared as written.
    const CleaningRule& caches = BuiltinRules::all()[0];
    EXPECT_EQ(caches.excludeNames,
              (std::vector<std::string>{"com.apple.bird", "CloudKit", "com.apple.akd",
                                        "com.apple.containermanagerd", "FamilyCircle",
                                        "com.apple.HomeKit", "com.apple.homed", "com.tidora*",
                                        "com.brightmop*"}));
    EXPECT_EQ(BuiltinRules::all()[1].excludeNames,
              (std::vector<std::string>{"Tidora", "Brightmop"}));
    // Index 12 is installers, the only rule limited to file extensions.
    const CleaningRule& installers = BuiltinRules::all()[12];
    EXPECT_EQ(installers.fileExtensions,
              (std::vector<std::string>{"dmg", "pkg", "mpkg", "iso", "xip"}));
    for (const CleaningRule& rule : BuiltinRules::all()) {
        SCOPED_TRACE(rule.id);
        // Apart from user.caches and user.logs, every rule's exclusion list must be empty.
        if (rule.id != "user.caches" && rule.id != "user.logs") {
            EXPECT_TRUE(rule.excludeNames.empty());
        }
        if (rule.id != "installers") {
            // `fileExtensions` is optional. An absent value on every other rule is expected,
            // rather than an empty list.
            EXPECT_FALSE(rule.fileExtensions.has_value());
        }
    }
}

TEST(BuiltinRules, TextsAreWordForWord) {
    const struct {
        // Rows hold references into the tables and into the dynamic rules' accessors, so the loop
        // checks the strings the rules really carry.
        const CleaningRule& rule;
        const char* title;
        const char* description;
    } rows[] = {
        {BuiltinRules::all()[0], "App caches",
         "Per-app caches in ~/Library/Caches. Apps rebuild them as needed."},
        {BuiltinRules::all()[1], "App logs", "Log files and crash reports in ~/Library/Logs."},
        {BuiltinRules::all()[2], "Trash", "Everything in your Trash."},
        {BuiltinRules::all()[3], "Xcode DerivedData",
         "Build products and indexes. Xcode rebuilds them on the next build."},
        {BuiltinRules::all()[4], "Xcode archives",
         "App archives. Needed to symbolicate crash reports of shipped builds."},
        {BuiltinRules::all()[5], "iOS device support",
         "Debug symbols for connected devices. Re-downloaded when a device connects."},
        {BuiltinRules::all()[6], "Simulator caches",
         "CoreSimulator caches. Rebuilt automatically."},
        {BuiltinRules::all()[7], "npm cache", "npm's content-addressable package cache."},
        {BuiltinRules::all()[8], "pnpm store",
         "pnpm's global package store. Packages are re-downloaded on next install."},
        {BuiltinRules::all()[9], "Tool caches (~/.cache)",
         "Caches of command-line tools (pip, Hugging Face, pre-commit\xE2\x80\xA6). Large model "
         "caches take time to "
         "re-download."},
        {BuiltinRules::all()[10], "Gradle caches", "Gradle dependency and build caches."},
        {BuiltinRules::all()[11], "Cargo registry cache", "Downloaded crate archives."},
        {BuiltinRules::all()[12], "Installers",
         "Disk images and installer packages you already downloaded. Moved to the Trash."},
        {BuiltinRules::all()[13], "Saved application state",
         "Window-restoration state. Apps reopen without their previous windows."},
        {BuiltinRules::appBundle(), "Application", "The application itself. Moved to the Trash."},
        {BuiltinRules::appData(), "App data",
         "Settings, caches and documents the app keeps in ~/Library. Quarantined for 7 days."},
        {BuiltinRules::orphanData(), "Leftovers of removed apps",
         "Data named after an app that is no longer installed and untouched for 30+ days."},
        {BuiltinRules::projectArtifacts(), "Project build files",
         "Dependencies and build output your project tools recreate (npm install, cargo build, "
         "swift "
         "build\xE2\x80\xA6). Never git-tracked."},
        {BuiltinRules::largeFile(), "Large files",
         "A big file in your folders. Moved to the Trash."},
        {BuiltinRules::dockerImage(), "Docker images",
         "Images no container uses. Docker downloads them again when needed."},
        {BuiltinRules::dockerContainer(), "Stopped Docker containers",
         "Stopped containers. Removing one deletes changes made inside it."},
        {BuiltinRules::dockerVolume(), "Unused Docker volumes",
         "Volumes no container uses. Removing one deletes its data for good."},
        {BuiltinRules::dockerBuildCache(), "Docker build cache",
         "Layers cached by docker build. Rebuilt on the next build."},
    };
    // Covers all fourteen path rules and all nine dynamic ones.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule.id);
        EXPECT_EQ(row.rule.title, row.title);
        EXPECT_EQ(row.rule.description, row.description);
        // Ellipses are the one character U+2026, never three full stops.
        EXPECT_EQ(row.rule.description.find("..."), std::string::npos);
    }
}

// "Mostly" because docker.build_cache is the one dynamic rule in the safe tier; every other
// dynamic rule is for review.
TEST(BuiltinRules, DynamicRulesAreWholeWithoutPathsAndMostlyForReview) {
    const struct {
        const CleaningRule& named;
        const char* category;
        const char* tier;
        bool regenerable;
        std::optional<std::int64_t> minAgeDays;
        const char* action;
    } rows[] = {
        {BuiltinRules::appBundle(), "applications", "review", false, {}, "trash"},
        {BuiltinRules::appData(), "app_leftovers", "review", false, {}, "quarantine"},
        {BuiltinRules::orphanData(), "app_leftovers", "review", false, 30, "quarantine"},
        {BuiltinRules::projectArtifacts(), "project_artifacts", "review", true, {}, "delete"},
        {BuiltinRules::largeFile(), "large_files", "review", false, {}, "trash"},
        {BuiltinRules::dockerImage(), "developer", "review", true, {}, "delete"},
        {BuiltinRules::dockerContainer(), "developer", "review", false, {}, "delete"},
        {BuiltinRules::dockerVolume(), "developer", "review", false, {}, "delete"},
        {BuiltinRules::dockerBuildCache(), "developer", "safe", true, {}, "delete"},
    };
    // Same index matching as the path rules, so `dynamic()` must list the accessors' rules in this
    // order.
    ASSERT_EQ(BuiltinRules::dynamic().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.named.id);
        // Ties each accessor to its slot: the rule returned by name must equal the one in the
        // table.
        EXPECT_EQ(BuiltinRules::dynamic()[i], row.named);
        EXPECT_EQ(row.named.category.raw(), row.category);
        EXPECT_EQ(row.named.tier.raw(), row.tier);
        EXPECT_EQ(row.named.regenerable, row.regenerable);
        EXPECT_EQ(row.named.minAgeDays, row.minAgeDays);
        // Unlike most path rules, every dynamic rule must carry its own default action. So
        // `row.action` is checked against the field itself, asserted present before it is
        // dereferenced.
        ASSERT_TRUE(row.named.defaultAction.has_value());
        EXPECT_EQ(row.named.defaultAction->raw(), row.action);
        // Dynamic rules always take the whole item: they name no paths, exclude no names and have
        // no extension filter.
        EXPECT_EQ(row.named.scope, ItemScope::whole);
        EXPECT_TRUE(row.named.paths.empty());
        EXPECT_TRUE(row.named.excludeNames.empty());
        EXPECT_FALSE(row.named.fileExtensions.has_value());
    }
}

}  // namespace
}  // namespace tidora

/*
 * Builds the fixed rule catalogue from function-local statics, each made once on first call. The
 * 14 path rules sit in one static table, and each of the 9 computed rules is its own static built
 * by `computed`. `dynamic()` copies those nine into a second table, so a rule reached by name and
 * its row there match. `all(homeTrash, home)` copies the path table and rewrites only the Trash
 * rule's first path, leaving the shared table unchanged.
 */
#include "BMEngine/Rules/BuiltinRules.h"

#include <optional>
#include <string>

#include "BMCoding/PathText.h"

namespace tidora::BuiltinRules {

namespace {

using Paths = std::vector<std::string>;
using Names = std::vector<std::string>;
// Named empties for the optional minimum-age, default-action and extension positions, so the rows
// below read by meaning rather than as bare nullopts.
constexpr std::optional<std::int64_t> noMinimumAge = std::nullopt;
constexpr std::optional<ItemAction> noDefaultAction = std::nullopt;
const std::optional<std::vector<std::string>> anyExtension = std::nullopt;

// A rule whose items the engine computes: no paths, whole items, nothing excluded.
CleaningRule computed(const char* id, CleanCategory category, const char* title,
                      const char* description, CleanTier tier, bool regenerable,
                      std::optional<std::int64_t> minAgeDays, ItemAction defaultAction) {
    // The positions follow the rows in `all()`: id, category, title, description, paths, scope,
    // tier, regenerable, minimum age, excluded names, default action, extensions. A computed rule
    // always carries a default action and accepts any extension.
    return CleaningRule{
        id,          category,   title, description,   {},          ItemScope::whole, tier,
        regenerable, minAgeDays, {},    defaultAction, anyExtension};
}

}  // namespace

// Rows differ mainly in scope and filters. Trash uses the contents scope, is not regenerable and
// deletes by default. Installers looks only at the dmg, pkg, mpkg, iso and xip extensions, with a
// minimum of 3 days, and trashes. xcode.archives has a minimum of 30 days and saved_app_state 7.
// The name lists of user.caches and user.logs are excluded names; some, such as "com.tidora*", end
// in a star.
const std::vector<CleaningRule>& all() {
    static const std::vector<CleaningRule> rules{
        {"user.caches", CleanCategory::appCaches, "App caches",
         "Per-app caches in ~/Library/Caches. Apps rebuild them as needed.",
         Paths{"~/Library/Caches"}, ItemScope::eachChild, CleanTier::safe, true, noMinimumAge,
         Names{"com.apple.bird", "CloudKit", "com.apple.akd", "com.apple.containermanagerd",
               "FamilyCircle", "com.apple.HomeKit", "com.apple.homed", "com.tidora*",
               "com.brightmop*"},
         noDefaultAction, anyExtension},
        {"user.logs", CleanCategory::logs, "App logs",
         "Log files and crash reports in ~/Library/Logs.", Paths{"~/Library/Logs"},
         ItemScope::eachChild, CleanTier::safe, true, noMinimumAge, Names{"Tidora", "Brightmop"},
         noDefaultAction, anyExtension},
        {"trash", CleanCategory::trash, "Trash", "Everything in your Trash.",
         Paths{defaultTrashFiles, "~/.Trash"}, ItemScope::contents, CleanTier::safe, false,
         noMinimumAge, Names{}, ItemAction::delete_, anyExtension},
        {"xcode.derived_data", CleanCategory::developer, "Xcode DerivedData",
         "Build products and indexes. Xcode rebuilds them on the next build.",
         Paths{"~/Library/Developer/Xcode/DerivedData"}, ItemScope::eachChild, CleanTier::safe,
         true, noMinimumAge, Names{}, noDefaultAction, anyExtension},
        {"xcode.archives", CleanCategory::developer, "Xcode archives",
         "App archives. Needed to symbolicate crash reports of shipped builds.",
         Paths{"~/Library/Developer/Xcode/Archives"}, ItemScope::eachChild, CleanTier::review,
         false, 30, Names{}, noDefaultAction, anyExtension},
        {"xcode.device_support", CleanCategory::developer, "iOS device support",
         "Debug symbols for connected devices. Re-downloaded when a device connects.",
         Paths{"~/Library/Developer/Xcode/iOS DeviceSupport",
               "~/Library/Developer/Xcode/watchOS DeviceSupport",
               "~/Library/Developer/Xcode/tvOS DeviceSupport"},
         ItemScope::eachChild, CleanTier::review, true, noMinimumAge, Names{}, noDefaultAction,
         anyExtension},
        {"simulator.caches", CleanCategory::developer, "Simulator caches",
         "CoreSimulator caches. Rebuilt automatically.",
         Paths{"~/Library/Developer/CoreSimulator/Caches"}, ItemScope::whole, CleanTier::safe, true,
         noMinimumAge, Names{}, noDefaultAction, anyExtension},
        {"npm.cache", CleanCategory::developer, "npm cache",
         "npm's content-addressable package cache.", Paths{"~/.npm/_cacache"}, ItemScope::whole,
         CleanTier::safe, true, noMinimumAge, Names{}, noDefaultAction, anyExtension},
        {"pnpm.store", CleanCategory::developer, "pnpm store",
         "pnpm's global package store. Packages are re-downloaded on next install.",
         Paths{"~/Library/pnpm/store"}, ItemScope::whole, CleanTier::review, true, noMinimumAge,
         Names{}, noDefaultAction, anyExtension},
        {"tool.cache", CleanCategory::developer, "Tool caches (~/.cache)",
         "Caches of command-line tools (pip, Hugging Face, pre-commit\u2026). Large model caches "
         "take time to "
         "re-download.",
         Paths{"~/.cache"}, ItemScope::eachChild, CleanTier::review, true, noMinimumAge, Names{},
         noDefaultAction, anyExtension},
        {"gradle.cache", CleanCategory::developer, "Gradle caches",
         "Gradle dependency and build caches.", Paths{"~/.gradle/caches"}, ItemScope::whole,
         CleanTier::review, true, noMinimumAge, Names{}, noDefaultAction, anyExtension},
        {"cargo.registry_cache", CleanCategory::developer, "Cargo registry cache",
         "Downloaded crate archives.", Paths{"~/.cargo/registry/cache"}, ItemScope::whole,
         CleanTier::review, true, noMinimumAge, Names{}, noDefaultAction, anyExtension},
        {"installers", CleanCategory::installers, "Installers",
         "Disk images and installer packages you already downloaded. Moved to the Trash.",
         Paths{"~/Downloads", "~/Desktop"}, ItemScope::eachChild, CleanTier::review, false, 3,
         Names{}, ItemAction::trash, std::vector<std::string>{"dmg", "pkg", "mpkg", "iso", "xip"}},
        {"saved_app_state", CleanCategory::appState, "Saved application state",
         "Window-restoration state. Apps reopen without their previous windows.",
         Paths{"~/Library/Saved Application State"}, ItemScope::eachChild, CleanTier::review, true,
         7, Names{}, noDefaultAction, anyExtension},
    };
    // A reference to the shared static; callers that need changes copy it, as the overload below
    // does.
    return rules;
}

std::vector<CleaningRule> all(std::string_view homeTrash, std::string_view home) {
    // A full copy, so the rewrite below never touches the static table that other callers share.
    std::vector<CleaningRule> rules = all();
    for (CleaningRule& rule : rules) {
        // Only the row whose id is "trash" changes.
        if (rule.id != "trash") continue;
        // Replaces only the first path, the defaultTrashFiles slot; "~/.Trash" stays second. For
        // example, homeTrash "/home/u/.data/Trash" with home "/home/u" becomes the child
        // "/home/u/.data/Trash/files", shown as "~/.data/Trash/files".
        rule.paths.front() = PathText::shownPath(PathText::child(homeTrash, "files"), home);
    }
    return rules;
}

const CleaningRule& appBundle() {
    // The application rule is not regenerable and trashes by default, in the review tier.
    static const CleaningRule rule =
        computed("app.bundle", CleanCategory::applications, "Application",
                 "The application itself. Moved to the Trash.", CleanTier::review, false,
                 noMinimumAge, ItemAction::trash);
    return rule;
}

const CleaningRule& appData() {
    // App data is quarantined by default. The "7 days" lives only in the description text.
    static const CleaningRule rule = computed(
        "app.data", CleanCategory::appLeftovers, "App data",
        "Settings, caches and documents the app keeps in ~/Library. Quarantined for 7 days.",
        CleanTier::review, false, noMinimumAge, ItemAction::quarantine);
    return rule;
}

const CleaningRule& orphanData() {
    // Orphan data is the only computed rule with a minimum age, 30 days, which matches the "30+
    // days" its description promises.
    static const CleaningRule rule =
        computed("orphan.data", CleanCategory::appLeftovers, "Leftovers of removed apps",
                 "Data named after an app that is no longer installed and untouched for 30+ days.",
                 CleanTier::review, false, 30, ItemAction::quarantine);
    return rule;
}

const CleaningRule& projectArtifacts() {
    // One of three computed rules marked regenerable, together with Docker images and the Docker
    // build cache. It deletes rather than trashing or quarantining.
    static const CleaningRule rule =
        computed("project.artifacts", CleanCategory::projectArtifacts, "Project build files",
                 "Dependencies and build output your project tools recreate (npm install, cargo "
                 "build, swift "
                 "build\u2026). Never git-tracked.",
                 CleanTier::review, true, noMinimumAge, ItemAction::delete_);
    return rule;
}

const CleaningRule& largeFile() {
    static const CleaningRule rule =
        computed("large.file", CleanCategory::largeFiles, "Large files",
                 "A big file in your folders. Moved to the Trash.", CleanTier::review, false,
                 noMinimumAge, ItemAction::trash);
    return rule;
}

const CleaningRule& dockerImage() {
    // Docker images, containers and volumes all delete in the review tier; only images are
    // regenerable.
    static const CleaningRule rule =
        computed("docker.image", CleanCategory::developer, "Docker images",
                 "Images no container uses. Docker downloads them again when needed.",
                 CleanTier::review, true, noMinimumAge, ItemAction::delete_);
    return rule;
}

const CleaningRule& dockerContainer() {
    static const CleaningRule rule =
        computed("docker.container", CleanCategory::developer, "Stopped Docker containers",
                 "Stopped containers. Removing one deletes changes made inside it.",
                 CleanTier::review, false, noMinimumAge, ItemAction::delete_);
    return rule;
}

const CleaningRule& dockerVolume() {
    static const CleaningRule rule =
        computed("docker.volume", CleanCategory::developer, "Unused Docker volumes",
                 "Volumes no container uses. Removing one deletes its data for good.",
                 CleanTier::review, false, noMinimumAge, ItemAction::delete_);
    return rule;
}

const CleaningRule& dockerBuildCache() {
    // The only computed rule in the safe tier; every other one is review.
    static const CleaningRule rule =
        computed("docker.build_cache", CleanCategory::developer, "Docker build cache",
                 "Layers cached by docker build. Rebuilt on the next build.", CleanTier::safe, true,
                 noMinimumAge, ItemAction::delete_);
    return rule;
}

// Copies of the named statics in a fixed order. Because the list calls each accessor, building it
// also builds any rule not yet made.
const std::vector<CleaningRule>& dynamic() {
    // Assembled from the named rules, so a named rule and its row are always equal.
    static const std::vector<CleaningRule> rules{
        appBundle(),   appData(),         orphanData(),   projectArtifacts(), largeFile(),
        dockerImage(), dockerContainer(), dockerVolume(), dockerBuildCache()};
    return rules;
}

}  // namespace tidora::BuiltinRules

/*
 * Builds home-folder layouts with ScanHome, runs the scanner by rules or over explicit targets,
 * and checks the PlanItems and SkipNotes that come back. It checks which entries become items and
 * which are noted instead, and each item's action, tier, autonomy, selection, reason text, size
 * and file count. It also checks the order items come in. ruleOver and target derive test rules
 * and targets from the built-in rules. Tests that must give files to another user or run as one
 * skip unless run as root. The tracker tests check what a scan reports into a ScanTracker.
 */
#include "BMEngine/Scan/Scanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "BMEngine/Scan/ScanTracker.h"
#include "BMEngineTests/Scan/ScannerTestSupport.h"

namespace tidora {
namespace {

using testing::allocatedBytes;
using testing::find;
using testing::names;
using testing::ScanHome;

// The cache rule's reason text, as it appears on an item with no running app and no foreign owner.
const std::string cacheDescription =
    "Per-app caches in ~/Library/Caches. Apps rebuild them as needed.";

CleaningRule ruleOver(std::vector<std::string> paths, ItemScope scope,
                      CleanTier tier = CleanTier::safe) {
    // Starts from the first built-in rule so every other field holds a usable value. Clearing
    // excludeNames means no name is filtered out.
    CleaningRule rule = BuiltinRules::all()[0];
    rule.id = "test.rule";
    rule.title = "Test folder";
    rule.paths = std::move(paths);
    rule.scope = scope;
    rule.tier = tier;
    rule.excludeNames.clear();
    return rule;
}

Scanner::Target target(const std::string& path, CleaningRule rule = BuiltinRules::appData()) {
    // The optional fields stay empty. A test that needs a display name, reason or owner sets them
    // on its copy.
    return Scanner::Target{std::move(rule), path, std::nullopt, std::nullopt, std::nullopt};
}

TEST(Scanner, ItemIDIsTheStartOfThePathDigest) {
    const struct {
        const char* path;
        const char* id;
    } cases[] = {
        {"/Users/ann/Library/Caches/com.example.Editor", "a4156d9adc02"},
        {"", "e3b0c44298fc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Scanner::itemID(c.path), c.id);
    }
    // Letter case is part of the input.
    EXPECT_NE(Scanner::itemID("/Users/ann/Library/Caches/com.example.editor"), "a4156d9adc02");
    EXPECT_EQ(Scanner::itemID("/Users/ann/Library/Caches/com.example.editor").size(), 12u);
}

TEST(Scanner, DescribeNamesMissingPermission) {
    const struct {
        std::errc error;
        std::string text;
    } cases[] = {
        {std::errc::permission_denied, "permission denied (grant Full Disk Access)"},
        {std::errc::operation_not_permitted, "permission denied (grant Full Disk Access)"},
        {std::errc::io_error, std::make_error_code(std::errc::io_error).message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Scanner::describe(std::make_error_code(c.error)), c.text);
    }
}

TEST(Scanner, CacheItemsSkipExcludedNamesIgnoringCase) {
    ScanHome home;
    // The excluded names are dropped whatever their case. The name with an extra leading letter is
    // kept, so exclusion is not a substring match.
    for (const char* name : {"CloudKit", "cloudkit", "com.tidora.agent", "COM.TIDORA.UPDATER",
                             "com.apple.bird", "xcom.tidora", "com.example.Editor"}) {
        home.dir.file(std::string("Library/Caches/") + name + "/data", 10);
    }
    const auto result = home.scanRules(ScanHome::only({CleanCategory::appCaches}));
    EXPECT_EQ(names(result.items), (std::vector<std::string>{"com.example.Editor", "xcom.tidora"}));
    EXPECT_TRUE(result.skipped.empty());

    const PlanItem* editor = find(result.items, "com.example.Editor");
    ASSERT_NE(editor, nullptr);
    const std::string path = home.at("Library/Caches/com.example.Editor");
    EXPECT_EQ(editor->id, Scanner::itemID(path));
    EXPECT_EQ(editor->path, path);
    EXPECT_EQ(editor->ruleID, "user.caches");
    EXPECT_EQ(editor->category, CleanCategory::appCaches);
    EXPECT_EQ(editor->tier, CleanTier::safe);
    EXPECT_EQ(editor->autonomy, Autonomy::auto_);
    EXPECT_EQ(editor->scope, ItemScope::whole);
    // The size is the space allocated on disk, not the 10 bytes written.
    EXPECT_EQ(editor->sizeBytes, allocatedBytes(path + "/data"));
    EXPECT_EQ(editor->fileCount, 1);
    EXPECT_TRUE(editor->lastModified.has_value());
    EXPECT_TRUE(editor->regenerable);
    EXPECT_FALSE(editor->isSymlink);
    EXPECT_FALSE(editor->runningApp.has_value());
    EXPECT_FALSE(editor->ownerBundleID.has_value());
    EXPECT_FALSE(editor->foreignOwnedFiles.has_value());
    EXPECT_EQ(editor->defaultAction, ItemAction::delete_);
    EXPECT_TRUE(editor->selected);
    EXPECT_EQ(editor->reason, cacheDescription);
}

TEST(Scanner, InstallersAreOldDiskImagesAndPackages) {
    ScanHome home;
    home.dir.file("Downloads/Setup.DMG", 100);
    home.dir.file("Downloads/notes.txt", 100);
    home.dir.file("Downloads/recent.dmg", 100);
    home.dir.file("Downloads/Folder.iso/inside", 100);
    home.dir.file("Downloads/.dmg", 100);
    home.dir.file("Desktop/tool.pkg", 100);
    // Aged 10 days, these are past the installer rule's age limit. The 2-day file below is too
    // recent.
    for (const char* old : {"Downloads/Setup.DMG", "Downloads/notes.txt", "Downloads/Folder.iso",
                            "Downloads/.dmg", "Desktop/tool.pkg"}) {
        home.age(old, 10);
    }
    home.age("Downloads/recent.dmg", 2);

    const auto result = home.scanRules(ScanHome::only({CleanCategory::installers}));
    // Only files count. The uppercase extension still matches, while the .iso folder, the .txt
    // file and the name made only of an extension give no item.
    EXPECT_EQ(names(result.items), (std::vector<std::string>{"Setup.DMG", "tool.pkg"}));
    for (const PlanItem& item : result.items) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.ruleID, "installers");
        EXPECT_EQ(item.defaultAction, ItemAction::trash);
        EXPECT_EQ(item.tier, CleanTier::review);
        EXPECT_EQ(item.autonomy, Autonomy::confirm);
        EXPECT_FALSE(item.selected);
        EXPECT_EQ(item.reason,
                  "Review: Disk images and installer packages you already downloaded. Moved to the "
                  "Trash.");
        EXPECT_TRUE(item.canMoveToCloud());
    }
}

TEST(Scanner, DefaultActionFollowsTheRule) {
    ScanHome home;
    home.dir.file("Library/Caches/com.example.app/c", 10);
    home.dir.file("Library/Developer/Xcode/Archives/2024-01-01/App.xcarchive", 10);
    home.dir.file(".local/share/Trash/files/old.txt", 10);
    home.dir.file("Downloads/Setup.dmg", 10);
    // The archive folder is aged 40 days so that it passes its rule's age limit.
    home.age("Library/Developer/Xcode/Archives/2024-01-01", 40);
    home.age("Downloads/Setup.dmg", 10);
    // Default options scan the default categories, which cover all four folders here.
    const auto result = home.scanRules(ScanOptions{});
    const struct {
        const char* name;
        ItemAction action;
    } cases[] = {
        {"com.example.app", ItemAction::delete_},
        {"2024-01-01", ItemAction::quarantine},
        {"Trash", ItemAction::delete_},
        {"Setup.dmg", ItemAction::trash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanItem* item = find(result.items, c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->defaultAction, c.action);
    }
}

// The files of the user's Trash are one item; the records beside them are not measured.
TEST(Scanner, TrashIsOneItemForItsContents) {
    ScanHome home;
    const auto file = home.dir.file(".local/share/Trash/files/report.pdf", 5000);
    const auto folder = home.dir.file(".local/share/Trash/files/old project/main.c", 20);
    home.dir.file(".local/share/Trash/info/report.pdf.trashinfo", 3000);
    home.dir.file(".local/share/Trash/info/old project.trashinfo", 3000);
    const auto result = home.scanRules(ScanHome::only({CleanCategory::trash}));
    ASSERT_EQ(result.items.size(), 1u);
    const PlanItem& trash = result.items[0];
    // The item is the files folder with scope contents. The .trashinfo records beside it are
    // neither measured nor counted, so size and count come from the two trashed entries only.
    EXPECT_EQ(trash.path, home.at(".local/share/Trash/files"));
    EXPECT_EQ(trash.name, "Trash");
    EXPECT_EQ(trash.scope, ItemScope::contents);
    EXPECT_EQ(trash.sizeBytes, allocatedBytes(file) + allocatedBytes(folder));
    EXPECT_EQ(trash.fileCount, 2);
    EXPECT_FALSE(trash.isSymlink);
    EXPECT_EQ(trash.autonomy, Autonomy::auto_);
    EXPECT_TRUE(trash.selected);
    EXPECT_EQ(trash.reason, "Everything in your Trash.");
    // Trashed files are not marked regenerable, unlike caches.
    EXPECT_FALSE(trash.regenerable);
}

// What earlier versions put in ~/.Trash is offered too, as an item of its own.
TEST(Scanner, TheFormerTrashIsStillOffered) {
    ScanHome home;
    home.dir.file(".local/share/Trash/files/new.txt", 4000);
    const auto old = home.dir.file(".Trash/old.txt", 9000);
    const auto result = home.scanRules(ScanHome::only({CleanCategory::trash}));
    ASSERT_EQ(result.items.size(), 2u);
    // Largest first: the 9000-byte old Trash comes before the 4000-byte one.
    EXPECT_EQ(result.items[0].path, home.at(".Trash"));
    EXPECT_EQ(result.items[0].sizeBytes, allocatedBytes(old));
    EXPECT_EQ(result.items[1].path, home.at(".local/share/Trash/files"));
    for (const PlanItem& item : result.items) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(item.ruleID, "trash");
        EXPECT_EQ(item.autonomy, Autonomy::auto_);
        EXPECT_TRUE(item.selected);
    }
}

TEST(Scanner, TrashReachedThroughALinkIsNamedByItsResolvedPath) {
    ScanHome home;
    home.dir.file("RealTrash/a", 10);
    home.dir.link(".Trash", home.dir.path() / "RealTrash");
    const auto result = home.scanRules(ScanHome::only({CleanCategory::trash}));
    ASSERT_EQ(result.items.size(), 1u);
    // The item path is where the link leads, not the link itself.
    EXPECT_EQ(result.items[0].path, home.at("RealTrash"));
    EXPECT_EQ(result.items[0].scope, ItemScope::contents);
    // Its entries are judged where they really lie, outside the Trash: no automatic clean.
    EXPECT_EQ(result.items[0].autonomy, Autonomy::confirm);
}

TEST(Scanner, EmptyOrMissingRuleFoldersGiveNothing) {
    ScanHome home;
    home.dir.mkdir(".Trash");
    home.dir.mkdir(".local/share/Trash/files");
    home.dir.file(".local/share/Trash/info/gone.trashinfo", 10);
    home.dir.file("Library/Logs", 10);  // a file where a folder is expected
    // Empty trash folders and a file where a folder is expected give no items.
    EXPECT_TRUE(
        home.scanRules(ScanHome::only({CleanCategory::trash, CleanCategory::logs})).items.empty());

    // A path under another user's home, a relative path and a missing path give neither items nor
    // notes.
    const auto result =
        home.scanner(
                1, {ruleOver({"~nobody/Library", "relative/path", "~/missing"}, ItemScope::whole)})
            .scan(ScanOptions{}, {}, true, home.now, nullptr, {});
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.skipped.empty());
}

TEST(Scanner, RejectedEntriesBecomeSkipNotes) {
    ScanHome home;
    home.dir.file(".ssh/id_ed25519", 10);
    home.dir.file(".ssh/config", 10);
    home.dir.link("keys", home.dir.path() / ".ssh");
    const std::vector<CleaningRule> rules{ruleOver({"~/keys"}, ItemScope::eachChild),
                                          ruleOver({"~/keys"}, ItemScope::contents)};
    // Both rules reach the protected key folder through the link, and the safety check rejects
    // every entry.
    const auto result = home.scanner(1, rules).scan(ScanOptions{}, {}, true, home.now, nullptr, {});
    EXPECT_TRUE(result.items.empty());
    // each_child notes the canonical path, contents the joined path.
    std::set<std::pair<std::string, std::string>> notes;
    for (const SkipNote& note : result.skipped) notes.insert({note.path, note.reason});
    EXPECT_EQ(notes, (std::set<std::pair<std::string, std::string>>{
                         {home.at(".ssh/id_ed25519"), "safety: protected_path"},
                         {home.at(".ssh/config"), "safety: protected_path"},
                         {home.at("keys/id_ed25519"), "safety: protected_path"},
                         {home.at("keys/config"), "safety: protected_path"},
                     }));
    // Four notes: each rule notes both files once, with no duplicates.
    EXPECT_EQ(result.skipped.size(), 4u);
}

TEST(Scanner, TargetsAreJudgedDeduplicatedAndDescribedAsGiven) {
    ScanHome home;
    testing::TempDir elsewhere;
    home.dir.file("Library/Application Support/Editor/data", 100);
    home.dir.file("Library/Application Support/editor/data", 100);
    home.dir.file(".ssh/id_rsa", 10);
    home.workspace.run("com.example.Editor");
    Scanner::Target named =
        target(home.at("Library/Application Support/Editor"), BuiltinRules::appData());
    named.displayName = "Editor data";
    named.reason = "Belongs to Editor.";
    // This owner is not in the workspace, so no running app is attached. The owner id is copied
    // onto the item as given.
    named.ownerBundleID = "com.example.Other";  // not running: never matched by name
    const auto result = home.scanTargets(
        {named, target(home.at("Library/Application Support/editor")), target(home.at("missing")),
         target(home.at(".ssh/id_rsa")), target(elsewhere.str())});
    ASSERT_EQ(result.items.size(), 1u);
    const PlanItem& item = result.items[0];
    EXPECT_EQ(item.name, "Editor data");
    EXPECT_EQ(item.path, home.at("Library/Application Support/Editor"));
    EXPECT_EQ(item.ruleID, "app.data");
    EXPECT_EQ(item.reason, "Belongs to Editor.");
    EXPECT_EQ(item.ownerBundleID, "com.example.Other");
    EXPECT_FALSE(item.runningApp.has_value());
    EXPECT_EQ(item.autonomy, Autonomy::confirm);
    EXPECT_FALSE(item.selected);
    // App-data targets ask for confirmation, start unselected and are quarantined rather than
    // deleted.
    EXPECT_EQ(item.defaultAction, ItemAction::quarantine);
    EXPECT_EQ(result.skipped,
              (std::vector<SkipNote>{{home.at(".ssh/id_rsa"), "safety: protected_path"},
                                     {elsewhere.str(), "safety: outside_allowed_roots"}}));
}

TEST(Scanner, LinkTargetIsItselfTheItem) {
    ScanHome home;
    const auto link =
        home.dir.link("Library/Application Support/Gone", home.dir.path() / "Missing");
    const auto result = home.scanTargets({target(link.string())});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_TRUE(result.items[0].isSymlink);
    // A dangling link is its own item, with 0 bytes and 0 files.
    EXPECT_EQ(result.items[0].sizeBytes, 0);
    EXPECT_EQ(result.items[0].fileCount, 0);
}

TEST(Scanner, MinimumSizeDropsSmallItems) {
    ScanHome home;
    home.dir.mkdir("Library/Application Support/Empty");
    const std::vector<Scanner::Target> targets{
        target(home.at("Library/Application Support/Empty"))};
    // A minimum of 0 keeps a 0-byte item. A minimum of 1 drops it.
    const auto kept = home.scanTargets(targets, ScanHome::only({}, 0));
    ASSERT_EQ(kept.items.size(), 1u);
    EXPECT_EQ(kept.items[0].sizeBytes, 0);
    EXPECT_TRUE(home.scanTargets(targets, ScanHome::only({}, 1)).items.empty());
}

TEST(Scanner, MinimumAgeDropsRecentlyChangedItems) {
    ScanHome home;
    home.dir.file("Library/Saved Application State/com.example.savedState/window", 10);
    const auto options = ScanHome::only({CleanCategory::appState});
    EXPECT_TRUE(home.scanRules(options).items.empty());
    // A fresh saved-state folder is too recent. Moving `now` 8 days ahead puts it past the rule's
    // age limit.
    home.now = home.now.addingSeconds(8 * testing::day);
    EXPECT_EQ(home.scanRules(options).items.size(), 1u);
}

TEST(Scanner, ItemsOfAnotherUserNeedConfirmation) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to give files to another user";
    ScanHome home;
    home.dir.file("Library/Caches/com.example.Editor/mine", 10);
    const auto theirs = home.dir.file("Library/Caches/com.example.Editor/theirs", 10);
    // Only one of the two files changes owner, so the Editor item counts 1 foreign file out of 2.
    testing::giveToNobody(theirs);
    home.dir.file("Library/Caches/com.example.Player/theirs", 10);
    testing::giveToNobody(home.dir.path() / "Library/Caches/com.example.Player/theirs");
    // The workspace spells this app in lowercase, and the item reports it in that spelling.
    home.workspace.run("com.example.player");

    const auto result = home.scanRules(ScanHome::only({CleanCategory::appCaches}));
    const std::string text =
        "Contains 1 item(s) owned by another user (usually root, from a `sudo` install). Tidora "
        "can remove the rest; "
        "the root-owned files need admin rights.";
    const PlanItem* editor = find(result.items, "com.example.Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->foreignOwnedFiles, 1);
    EXPECT_EQ(editor->autonomy, Autonomy::confirm);
    EXPECT_FALSE(editor->selected);
    EXPECT_EQ(editor->reason, text);
    EXPECT_FALSE(editor->runningApp.has_value());
    EXPECT_EQ(editor->fileCount, 2);

    // Running and foreign: the foreign text, with the running application named.
    const PlanItem* player = find(result.items, "com.example.Player");
    ASSERT_NE(player, nullptr);
    // The foreign-owner reason wins over the running-app reason, while runningApp is still filled
    // in.
    EXPECT_EQ(player->reason, text);
    EXPECT_EQ(player->runningApp, "com.example.player");
    EXPECT_EQ(player->autonomy, Autonomy::confirm);
    EXPECT_FALSE(player->selected);
}

TEST(Scanner, ItemsOfARunningApplicationWaitForItToQuit) {
    ScanHome home;
    home.dir.file("Library/Caches/com.example.Editor/c", 10);
    home.dir.file("Library/Caches/Google/Chrome/c", 10);
    home.dir.file("Library/Caches/com.example.Idle/c", 10);
    // The workspace spells this app with other capitals; the item reports the lowercase form.
    home.workspace.run("com.Example.Editor");
    home.workspace.run("com.google.chrome");
    const auto result = home.scanRules(ScanHome::only({CleanCategory::appCaches}));
    const PlanItem* editor = find(result.items, "com.example.Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->runningApp, "com.example.editor");
    EXPECT_EQ(editor->reason,
              "com.example.editor is running \u2014 quit it before cleaning its data.");
    EXPECT_EQ(editor->autonomy, Autonomy::confirm);
    EXPECT_FALSE(editor->selected);
    EXPECT_FALSE(editor->foreignOwnedFiles.has_value());
    ASSERT_NE(find(result.items, "Google"), nullptr);
    // A folder whose name differs from the running app's id is still tied to that app.
    EXPECT_EQ(find(result.items, "Google")->runningApp, "com.google.chrome");
    ASSERT_NE(find(result.items, "com.example.Idle"), nullptr);
    // A cache of an app that is not running keeps its default selection.
    EXPECT_TRUE(find(result.items, "com.example.Idle")->selected);
}

TEST(Scanner, ItemsComeLargestFirstThenByPath) {
    ScanHome home;
    const std::string base = "Library/Application Support/";
    home.dir.file(base + "b/f", 1);
    home.dir.file(base + "a/f", 1);
    home.dir.file(base + "big/f", 100000);
    home.dir.file(base + "\u00e9t\u00e9/f", 1);
    home.dir.file(base + "z/f", 1);
    std::vector<Scanner::Target> targets;
    for (const char* name : {"z", "\u00e9t\u00e9", "b", "big", "a"})
        targets.push_back(target(home.at(base + name)));
    const auto result = home.scanTargets(targets);
    std::vector<std::string> order;
    for (const PlanItem& item : result.items) order.push_back(item.name);
    // "big" leads by size. The equal-sized rest follow by path, and the accented name sorts after
    // "z".
    EXPECT_EQ(order, (std::vector<std::string>{"big", "a", "b", "z", "\u00e9t\u00e9"}));
}

TEST(Scanner, ConcurrencyBelowOneIsOne) {
    ScanHome home;
    // Values below 1 become 1, and larger values are kept.
    EXPECT_EQ(home.scanner(0).maxConcurrency(), 1);
    EXPECT_EQ(home.scanner(-3).maxConcurrency(), 1);
    EXPECT_EQ(home.scanner(8).maxConcurrency(), 8);
}

TEST(Scanner, TrackerListsTrackedCategoriesEvenWithoutCandidates) {
    ScanHome home;
    ScanTracker tracker("scan", {CleanCategory::appCaches, CleanCategory::largeFiles}, {},
                        home.now);
    const auto result = home.scanner().scan(ScanOptions{}, {}, false, home.now, &tracker,
                                            {CleanCategory::largeFiles});
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.skipped.empty());
    const ScanProgress progress = tracker.snapshot();
    // appCaches is tracked but gets no listing here, so it stays waiting.
    EXPECT_EQ(progress.steps[0].status, ScanProgress::Status::waiting);
    EXPECT_EQ(progress.steps[1].status, ScanProgress::Status::done);
    EXPECT_EQ(progress.steps[1].totalItems, 0);
}

TEST(Scanner, TrackerCountsCandidatesAndItems) {
    ScanHome home;
    home.dir.file("Library/Caches/one/c", 10);
    home.dir.file("Library/Caches/two/c", 10);
    home.dir.mkdir("Library/Caches/empty");
    ScanTracker tracker("scan", {CleanCategory::appCaches, CleanCategory::logs}, {}, home.now);
    // The minimum size of 1 byte drops the empty folder. Three candidates are listed and measured,
    // and only two become items.
    const auto result = home.scanner().scan(ScanHome::only({CleanCategory::appCaches}, 1), {}, true,
                                            home.now, &tracker, {});
    ASSERT_EQ(result.items.size(), 2u);
    const ScanProgress progress = tracker.snapshot();
    const auto& caches = progress.steps[0];
    EXPECT_EQ(caches.status, ScanProgress::Status::done);
    EXPECT_EQ(caches.totalItems, 3);
    EXPECT_EQ(caches.measuredItems, 3);
    EXPECT_EQ(caches.foundItems, 2);
    EXPECT_EQ(caches.foundBytes, result.items[0].sizeBytes + result.items[1].sizeBytes);
    // Logs are tracked but not in the scanned categories, so their step never starts.
    EXPECT_EQ(progress.steps[1].status, ScanProgress::Status::waiting);  // logs were not scanned
}

TEST(Scanner, NamesThatAreNotUTF8AreNotedButStillMeasured) {
    ScanHome home;
    home.dir.file("Library/Caches/bad\xff/c", 10);
    const auto inner = home.dir.file("Library/Caches/good/odd\xfe", 10);
    home.dir.file(".Trash/odd\xfd", 10);
    const auto result =
        home.scanRules(ScanHome::only({CleanCategory::appCaches, CleanCategory::trash}));
    // The folder with the invalid name gives no item. Invalid names inside "good" and inside the
    // Trash are still measured and counted.
    EXPECT_EQ(names(result.items), (std::vector<std::string>{"Trash", "good"}));
    EXPECT_EQ(find(result.items, "good")->sizeBytes, allocatedBytes(inner));
    EXPECT_EQ(find(result.items, "Trash")->fileCount, 1);
    // A single note is placed on the parent folder listing the bad name. The names inside the
    // items add no notes.
    EXPECT_EQ(result.skipped,
              (std::vector<SkipNote>{{home.at("Library/Caches"), "name is not valid UTF-8"}}));
}

TEST(Scanner, UnlistableFolderGivesAPermissionNote) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to build a folder another user cannot list";
    ScanHome home;
    home.dir.file("Library/Caches/com.example.app/c", 10);
    home.dir.file("Library/Logs/app.log", 10);
    // Makes the path down to Logs readable by others while Caches can be listed only by its owner.
    for (const char* folder : {"", "Library", "Library/Logs"})
        ::chmod(home.at(folder).c_str(), 0755);
    ::chmod(home.at("Library/Caches").c_str(), 0700);
    ::chmod(home.at("Library/Logs/app.log").c_str(), 0644);
    // runAsNobody runs the scan as another user and returns its text output, or no value when that
    // run could not happen.
    const auto notes = testing::runAsNobody([&] {
        const auto result =
            home.scanRules(ScanHome::only({CleanCategory::appCaches, CleanCategory::logs}));
        std::string out;
        for (const SkipNote& note : result.skipped) out += note.path + " | " + note.reason + "\n";
        for (const PlanItem& item : result.items) out += "item " + item.name + "\n";
        return out;
    });
    ASSERT_TRUE(notes.has_value());
    // Caches yields only a permission note, while Logs, which can still be read, yields its item.
    EXPECT_EQ(*notes, home.at("Library/Caches") +
                          " | permission denied (grant Full Disk Access)\nitem app.log\n");
}

}  // namespace
}  // namespace tidora

/*
 * Tests the executor's work on single plan items. `perform` deletes, trashes or quarantines one
 * item under a clean request and returns an OperationItem whose status, message and stored path
 * the tests check against the files left on disk. `restore` takes such an outcome back from its
 * stored path, and `detachForPurge` moves a quarantined item's folder under the purging root.
 * Every test works in a temporary FixtureHome and uses the operation id "op1", so quarantined
 * entries land under quarantine()/op1/<item id>, while trashed ones land in the home's Trash,
 * split into a files folder and an info folder of records.
 */
#include "BMEngine/Execute/Executor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "BMCoding/UUID.h"
#include "BMPlatform/Trash.h"
#include "FixtureHome.h"
#include "Support/ImmutableFlag.h"

namespace tidora {
namespace {

using testing::FakeDocker;
using testing::FixtureHome;
using testing::ImmutableFlag;
using testing::ImmutableGuard;
namespace fs = std::filesystem;

// Lists the names directly inside `folder`, sorted so that comparisons do not depend on the order
// the directory hands them out; fs::directory_iterator throws when the folder does not exist.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Named flags instead of bare bools; `cleaning` turns them into the request's dryRun and
// userConfirmed fields.
enum class DryRun { no, yes };
enum class Confirmed { no, yes };

// A request of one clean in `mode`, as the executor reads it for each item.
CleanRequest cleaning(CleanMode mode, DryRun dryRun = DryRun::no,
                      Confirmed confirmed = Confirmed::no) {
    // Every other field of the request keeps its default value.
    CleanRequest request;
    request.mode = mode;
    request.dryRun = dryRun == DryRun::yes;
    request.userConfirmed = confirmed == Confirmed::yes;
    return request;
}

class ExecutorItems : public ::testing::Test {
protected:
    // Always a real (not dry) run, without user confirmation, under operation "op1".
    OperationItem perform(const PlanItem& item, CleanMode mode) const {
        return executor.perform(item, cleaning(mode), "op1");
    }
    // The folder a quarantine move of `item` fills: the quarantine root, then the operation id,
    // then the item's id.
    std::string itemFolder(const PlanItem& item) const {
        return fixture.quarantine() + "/op1/" + item.id;
    }

    // Declared before `executor` on purpose: members are initialised in declaration order, and the
    // executor is built from the fixture.
    FixtureHome fixture;
    Executor executor = fixture.executor();
};

// Covers three shapes: a single file, a whole folder, and a folder's contents, which empties the
// folder but keeps it.
TEST_F(ExecutorItems, DeletesAFileAFolderAndAFoldersContents) {
    const auto file = fixture.file("Library/Caches/file.bin", 10);
    fixture.file("Library/Caches/Folder/inner/a", 10);
    fixture.file("Library/Logs/App/a.log", 10);
    fixture.file("Library/Logs/App/sub/b.log", 10);
    for (const auto& item :
         {fixture.item("Library/Caches/file.bin"), fixture.item("Library/Caches/Folder"),
          fixture.item("Library/Logs/App", ItemScope::contents)}) {
        SCOPED_TRACE(item.path);
        // A delete keeps nothing, so each done outcome carries no message and no stored path.
        const auto outcome = perform(item, CleanMode::delete_);
        EXPECT_EQ(outcome.status, ItemStatus::done);
        EXPECT_EQ(outcome.action, ItemAction::delete_);
        EXPECT_FALSE(outcome.message);
        EXPECT_FALSE(outcome.storedPath);
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(fixture.path("Library/Caches/Folder")));
    EXPECT_TRUE(fs::is_empty(fixture.path("Library/Logs/App")));
}

// The bytes reported are allocated bytes (st_blocks × 512), not file lengths. On a file system
// with 4096-byte blocks, the 5'000-byte file counts 8192 and the 1-byte file counts 4096.
TEST_F(ExecutorItems, ADeleteReportsTheBytesDoneAsItGoes) {
    fixture.file("Library/Logs/App/a.log", 5'000);
    fixture.file("Library/Logs/App/sub/b.log", 9'000);
    fixture.file("Library/Logs/App/sub/c.log", 1);
    std::int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fixture.path("Library/Logs/App"))) {
        // lstat rather than stat, so a link would be measured as itself and never through its
        // target.
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        // Folders are left out of the total, so only the three files count toward the expected
        // final figure.
        if (!S_ISDIR(status.st_mode)) total += static_cast<std::int64_t>(status.st_blocks) * 512;
    }
    std::vector<std::int64_t> reported;
    // The callback receives the running total of bytes removed so far, once or more per item.
    const auto outcome = executor.perform(fixture.item("Library/Logs/App", ItemScope::contents),
                                          cleaning(CleanMode::delete_), "op1",
                                          [&](std::int64_t done) { reported.push_back(done); });
    EXPECT_EQ(outcome.status, ItemStatus::done);
    // The lone file counts too, and the bytes done only grow, up to everything removed.
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), total);
}

// One file made immutable stops the folder's removal, while its sibling is still removed and
// counted in the message.
TEST_F(ExecutorItems, ADeleteThatLeavesFilesBehindFailsWithTheRemoversMessage) {
    fixture.file("Library/Caches/Folder/free", 1);
    const auto stuck = fixture.file("Library/Caches/Folder/data.bin", 1);
    // ImmutableFlag::set returns a reason only when it fails; without the flag this test would
    // prove nothing, so it is skipped.
    if (const auto reason = ImmutableFlag::set(stuck))
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;
    const ImmutableGuard guard{stuck};
    const auto outcome = perform(fixture.item("Library/Caches/Folder"), CleanMode::delete_);
    // The message gives the stuck count with the system's error text, names the first file that
    // could not go, and counts the others that were removed.
    EXPECT_EQ(outcome.status, ItemStatus::failed);
    EXPECT_EQ(outcome.message,
              "1 file(s) could not be removed \u2014 Operation not permitted (first: data.bin). "
              "macOS blocked it: the "
              "owning app may be running or the files are protected. Removed 1 other file(s).");
}

// Each entry lands in the Trash's files beside a record of where it was, as a file manager reads
// it; two entries of one name get two names there.
TEST_F(ExecutorItems, TrashesUnderFreeNamesAndRecordsWhereEntriesWent) {
    // A report.pdf and its record are placed in the Trash first, so the next entry of that name
    // must take a free name.
    const auto files = fixture.trashFiles();
    fixture.file(".local/share/Trash/files/report.pdf", 1);
    fixture.file(".local/share/Trash/info/report.pdf.trashinfo", 1);
    fixture.file("Library/Caches/report.pdf", 2);
    fixture.file("Library/Caches/Folder/inner", 3);
    fixture.file("Library/Logs/App/a.log", 4);
    fixture.file("Library/Logs/App/b.log", 5);

    const auto file = perform(fixture.item("Library/Caches/report.pdf"), CleanMode::trash);
    const auto folder = perform(fixture.item("Library/Caches/Folder"), CleanMode::trash);
    const auto contents =
        perform(fixture.item("Library/Logs/App", ItemScope::contents), CleanMode::trash);

    EXPECT_EQ(file.status, ItemStatus::done);
    // The name clash resolves to "report 2.pdf", and the stored path points at that renamed entry.
    EXPECT_EQ(file.storedPath, (files / "report 2.pdf").string());
    EXPECT_EQ(fs::file_size(files / "report 2.pdf"), 2u);
    EXPECT_EQ(folder.storedPath, (files / "Folder").string());
    EXPECT_TRUE(fs::exists(files / "Folder/inner"));
    EXPECT_EQ(contents.status, ItemStatus::done);
    // For a contents item each entry lands in the Trash separately, so the stored path is the
    // Trash's files folder itself.
    EXPECT_EQ(contents.storedPath, files.string());
    EXPECT_TRUE(fs::exists(files / "a.log"));
    EXPECT_TRUE(fs::exists(files / "b.log"));
    EXPECT_TRUE(fs::is_empty(fixture.path("Library/Logs/App")));

    // Five records: the one placed beforehand, one for the renamed file, one for the folder moved
    // whole and one for each moved log.
    EXPECT_EQ(namesIn(fixture.trashInfo()),
              (std::vector<std::string>{"Folder.trashinfo", "a.log.trashinfo", "b.log.trashinfo",
                                        "report 2.pdf.trashinfo", "report.pdf.trashinfo"}));
    // Reads the records back through the platform Trash reader, which maps each entry name to
    // where it came from.
    const Trash trash(fixture.trash().string());
    EXPECT_EQ(trash.info("report 2.pdf")->originalPath,
              fixture.path("Library/Caches/report.pdf").string());
    EXPECT_EQ(trash.info("b.log")->originalPath, fixture.path("Library/Logs/App/b.log").string());
}

TEST_F(ExecutorItems, QuarantinesIntoTheOperationsItemFolder) {
    fixture.file("Library/Caches/Foo/data", 10);
    fixture.file("Library/Caches/single.bin", 10);
    fixture.file("Library/Logs/App/a.log", 1);
    fixture.file("Library/Logs/App/b.log", 1);
    const auto foo = fixture.item("Library/Caches/Foo");
    const auto single = fixture.item("Library/Caches/single.bin");
    const auto logs = fixture.item("Library/Logs/App", ItemScope::contents);

    const auto fooOutcome = perform(foo, CleanMode::quarantine);
    const auto singleOutcome = perform(single, CleanMode::quarantine);
    const auto logsOutcome = perform(logs, CleanMode::quarantine);

    EXPECT_EQ(fooOutcome.status, ItemStatus::done);
    EXPECT_EQ(fooOutcome.storedPath, itemFolder(foo) + "/Foo");
    EXPECT_TRUE(fs::exists(itemFolder(foo) + "/Foo/data"));
    EXPECT_EQ(singleOutcome.storedPath, itemFolder(single) + "/single.bin");
    EXPECT_EQ(logsOutcome.storedPath, itemFolder(logs));
    EXPECT_EQ(namesIn(itemFolder(logs)), (std::vector<std::string>{"a.log", "b.log"}));
    // What is quarantined is for the user alone, whatever the folder it came from allowed.
    for (const auto& folder :
         {fixture.quarantine(), fixture.quarantine() + "/op1", itemFolder(logs)}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    EXPECT_TRUE(fs::is_directory(fixture.path("Library/Logs/App")));
    EXPECT_TRUE(fs::is_empty(fixture.path("Library/Logs/App")));
    EXPECT_FALSE(fs::exists(fixture.path("Library/Caches/Foo")));
    EXPECT_EQ(foo.id.size(), 12u);
}

// What lies in the Trash already stays as it is in a trash clean: moving it in again would rename
// it and break the stored paths of the cleans that put it there. So does what earlier versions put
// in ~/.Trash.
TEST_F(ExecutorItems, WhatLiesInTheTrashIsNeverTrashedAgain) {
    // Both Trash locations are tried: the current one and the older ~/.Trash, each with the
    // folder's contents and with a single entry inside it.
    for (const char* folder : {".local/share/Trash/files", ".Trash"}) {
        SCOPED_TRACE(folder);
        fixture.file(std::string(folder) + "/old.txt", 1);
        fixture.file(std::string(folder) + "/report.pdf", 2);
        for (const auto& item : {fixture.item(folder, ItemScope::contents),
                                 fixture.item(std::string(folder) + "/old.txt")}) {
            SCOPED_TRACE(item.path);
            const auto outcome = perform(item, CleanMode::trash);
            EXPECT_EQ(outcome.status, ItemStatus::skipped);
            EXPECT_EQ(outcome.message, "Already in the Trash");
        }
        // No entry was renamed or moved: both names stay as they were.
        EXPECT_EQ(namesIn(fixture.path(folder)),
                  (std::vector<std::string>{"old.txt", "report.pdf"}));
    }
}

// Emptying the Trash takes each entry's record with it and leaves the Trash's folders; a record
// whose entry stays (not removable) stays with it, and records of other entries are not touched.
TEST_F(ExecutorItems, DeletingTrashedEntriesTakesTheirRecordsAlong) {
    // Three entries with records, plus an "elsewhere" record whose entry does not exist and must
    // survive.
    for (const char* name : {"a.txt", "b folder/inner", "stuck.bin"}) {
        fixture.file(std::string(".local/share/Trash/files/") + name, 1);
    }
    for (const char* name : {"a.txt", "b folder", "stuck.bin", "elsewhere"}) {
        fixture.file(std::string(".local/share/Trash/info/") + name + ".trashinfo", 1);
    }
    fixture.file(".Trash/old.txt", 1);
    const auto stuck = fixture.trashFiles() / "stuck.bin";
    // `immutable` is true only when the flag could be set (set returns a reason on failure), and
    // the expectations below follow both cases.
    const bool immutable = !ImmutableFlag::set(stuck);
    const ImmutableGuard guard{stuck};

    const auto outcome =
        perform(fixture.item(".local/share/Trash/files", ItemScope::contents), CleanMode::delete_);
    // With the flag set, stuck.bin stays, so the item fails and the record of stuck.bin stays
    // beside it.
    EXPECT_EQ(outcome.status, immutable ? ItemStatus::failed : ItemStatus::done);
    EXPECT_EQ(namesIn(fixture.trashFiles()),
              immutable ? std::vector<std::string>{"stuck.bin"} : std::vector<std::string>{});
    EXPECT_EQ(namesIn(fixture.trashInfo()),
              immutable ? (std::vector<std::string>{"elsewhere.trashinfo", "stuck.bin.trashinfo"})
                        : std::vector<std::string>{"elsewhere.trashinfo"});
    // The older ~/.Trash has no records; emptying its contents leaves just an empty folder.
    EXPECT_EQ(perform(fixture.item(".Trash", ItemScope::contents), CleanMode::delete_).status,
              ItemStatus::done);
    EXPECT_TRUE(fs::is_empty(fixture.path(".Trash")));
    // After both deletes the Trash keeps exactly its files and info folders.
    EXPECT_EQ(namesIn(fixture.trash()), (std::vector<std::string>{"files", "info"}));
}

// A folder on an item's way exchanged for a link to a decoy of the same names, before the item is
// judged or right before it moves: nothing is done through the link, and the item stays.
TEST(ExecutorSwaps, AFolderSwappedForALinkNeverRedirectsAChange) {
    // beforeJudging swaps before perform is called; beforeMove swaps inside the callback that
    // perform runs after judging the item and before moving it.
    enum class When { beforeJudging, beforeMove };
    const struct {
        const char* label;
        CleanMode mode;
        When when;
        ItemScope scope;
    } cases[] = {
        {"delete", CleanMode::delete_, When::beforeJudging, ItemScope::whole},
        {"trash", CleanMode::trash, When::beforeJudging, ItemScope::whole},
        {"quarantine", CleanMode::quarantine, When::beforeJudging, ItemScope::whole},
        {"contents", CleanMode::delete_, When::beforeJudging, ItemScope::contents},
        {"trash, swapped before the move", CleanMode::trash, When::beforeMove, ItemScope::whole},
        {"quarantine, swapped before the move", CleanMode::quarantine, When::beforeMove,
         ItemScope::whole},
        {"contents, swapped before the move", CleanMode::quarantine, When::beforeMove,
         ItemScope::contents},
    };
    // A fresh fixture per case, so one case's swapped folders cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FixtureHome fixture;
        const Executor executor = fixture.executor();
        const bool contents = c.scope == ItemScope::contents;
        // The swapped folder: the caches for a whole item, the item's own folder for its contents.
        const fs::path swapped = fixture.path(contents ? "Library/Caches/Item" : "Library/Caches");
        const fs::path decoy = fixture.path(contents ? "Documents/decoy/Item" : "Documents/decoy");
        // Each tree gets a distinct marker text, so the end checks can tell which tree, if any,
        // was touched.
        std::ofstream(fixture.file("Library/Caches/Item/data", 0)) << "cache";
        std::ofstream(fixture.file("Documents/decoy/Item/data", 0)) << "decoy";
        // The link sits beside the real folder under the name + ".swap" and points at the decoy.
        // Exchanging the two names turns the real path into the link in a single step.
        const fs::path link = swapped.string() + ".swap";
        fs::create_directory_symlink(decoy, link);
        const auto exchange = [&] {
            ASSERT_EQ(
                ::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        };

        const PlanItem item = fixture.item("Library/Caches/Item", c.scope);
        OperationItem outcome;
        if (c.when == When::beforeJudging) {
            exchange();
            outcome = executor.perform(item, cleaning(c.mode, DryRun::no, Confirmed::yes), "op1");
        } else {
            // The empty braces skip the progress callback; the last argument is called with the
            // judged outcome and lets the move go ahead.
            outcome = executor.perform(item, cleaning(c.mode, DryRun::no, Confirmed::yes), "op1",
                                       {}, [&](const OperationItem&) {
                                           exchange();
                                           return Executor::Next::proceed;
                                       });
        }
        // Swapping back puts the real folder at its path again, so the checks below read the
        // original layout.
        exchange();

        EXPECT_EQ(outcome.status, ItemStatus::skipped);
        // Every case ends skipped with the same message, whether the swap came before judging or
        // just before the move.
        EXPECT_EQ(outcome.message, "Changed since the scan (symlink status differs)");
        std::ifstream cache(fixture.path("Library/Caches/Item/data"));
        std::ifstream decoyData(fixture.path("Documents/decoy/Item/data"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cache), {}), "cache");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(decoyData), {}), "decoy");
        // The Trash folders may not exist at all; either absent or empty counts as nothing having
        // been trashed.
        EXPECT_FALSE(fs::exists(fixture.trashFiles()) && !fs::is_empty(fixture.trashFiles()));
        EXPECT_FALSE(fs::exists(fixture.trashInfo()) && !fs::is_empty(fixture.trashInfo()));
    }
}

TEST_F(ExecutorItems, ReChecksEveryPathRightBeforeTouchingIt) {
    fixture.file(".ssh/id_ed25519", 1);
    fixture.file("Library/Caches/Real/x", 1);
    // `elsewhere` is the folder Library/Caches/Elsewhere; the NowLink link points at it, and its
    // file y must survive.
    const auto elsewhere = fixture.file("Library/Caches/Elsewhere/y", 1).parent_path();
    fixture.tmp().link("home/Library/Caches/NowLink", elsewhere);
    fixture.folder("Library/Logs/Empty");
    fixture.file("Downloads/movie.mov", 1);
    fixture.file("Library/Caches/AutoOnly/z", 1);

    const auto documents = fixture.file("Documents/thesis.tex", 1).parent_path();
    fixture.tmp().link("home/Library/Logs/LinkedLogs", documents);
    // Built over the link, this item is recorded as not a link, which is what the "now a link"
    // case expects to differ.
    auto nowLink = fixture.item("Library/Caches/NowLink");
    auto wasLink = fixture.item("Library/Caches/Real");
    // A real folder whose plan item claims it was a link, so the check fails in the other
    // direction.
    wasLink.isSymlink = true;
    // An auto item under Downloads, which now needs confirmation: skipped without it, would clean
    // with it.
    const auto downloads = fixture.item("Downloads/movie.mov", ItemScope::whole, Autonomy::auto_);
    const struct {
        const char* label;
        PlanItem item;
        Confirmed confirmed;
        ItemStatus status;
        std::optional<std::string> message;
    } cases[] = {
        {"protected", fixture.item(".ssh/id_ed25519"), Confirmed::no, ItemStatus::skipped,
         "Blocked by safety rules: protected_path"},
        {"structural", fixture.item("Library/Caches"), Confirmed::no, ItemStatus::skipped,
         "Blocked by safety rules: structural_path"},
        {"now a link", nowLink, Confirmed::no, ItemStatus::skipped,
         "Changed since the scan (symlink status differs)"},
        {"contents of a folder now a link",
         fixture.item("Library/Logs/LinkedLogs", ItemScope::contents), Confirmed::yes,
         ItemStatus::skipped, "Changed since the scan (symlink status differs)"},
        {"no longer a link", wasLink, Confirmed::no, ItemStatus::skipped,
         "Changed since the scan (symlink status differs)"},
        {"now needs confirmation", downloads, Confirmed::no, ItemStatus::skipped,
         "Now needs confirmation; rescan"},
        {"confirmed", downloads, Confirmed::yes, ItemStatus::wouldClean, std::nullopt},
        {"gone", fixture.item("Library/Caches/Gone"), Confirmed::no, ItemStatus::skipped,
         "Already gone"},
        {"empty folder", fixture.item("Library/Logs/Empty", ItemScope::contents), Confirmed::no,
         ItemStatus::skipped, "Already empty"},
        {"missing folder", fixture.item("Library/Logs/Missing", ItemScope::contents), Confirmed::no,
         ItemStatus::skipped, "Folder is no longer readable"},
        // Its only entry is the product's own data folder, which the policy protects.
        {"only denied entries", fixture.item("Library/Application Support", ItemScope::contents),
         Confirmed::no, ItemStatus::skipped, "Nothing left to clean"},
    };
    // All cases are dry runs, so only the judgement is tested and nothing on disk changes here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto outcome = executor.perform(
            c.item, cleaning(CleanMode::quarantine, DryRun::yes, c.confirmed), "op1");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, c.message);
    }
    // A link that is itself the item goes, not what it points at.
    nowLink.isSymlink = true;
    EXPECT_EQ(perform(nowLink, CleanMode::delete_).status, ItemStatus::done);
    EXPECT_TRUE(fs::exists(elsewhere / "y"));
    // Even confirmed and for real, a contents clean of a folder that is now a link is skipped, so
    // the linked Documents stay.
    const auto linkedLogs = fixture.item("Library/Logs/LinkedLogs", ItemScope::contents);
    EXPECT_EQ(
        executor
            .perform(linkedLogs, cleaning(CleanMode::delete_, DryRun::no, Confirmed::yes), "op1")
            .status,
        ItemStatus::skipped);
    EXPECT_TRUE(fs::exists(documents / "thesis.tex"));
    EXPECT_TRUE(fs::exists(fixture.path(".ssh/id_ed25519")));
}

// Docker items never touch the file system: quarantine only records the object, and delete calls
// the finder.
TEST_F(ExecutorItems, DockerObjectsAreQuarantinedByRecordOrRemovedByTheFinder) {
    FakeDocker docker;
    const Executor withDocker = fixture.executor(docker.finder(fixture.home().string()));
    const auto image = testing::dockerItem("img", DockerItem::Kind::image, "nginx:1.2");
    const auto volume = testing::dockerItem("vol", DockerItem::Kind::volume, "data");

    const auto quarantined = withDocker.perform(image, cleaning(CleanMode::quarantine), "op1");
    EXPECT_EQ(quarantined.status, ItemStatus::done);
    // The stored path of a quarantined Docker object is "docker:" followed by its kind and
    // reference, and no docker command runs.
    EXPECT_EQ(quarantined.storedPath, "docker:image:nginx:1.2");
    EXPECT_TRUE(docker.calls->empty());

    const auto removed = withDocker.perform(volume, cleaning(CleanMode::delete_), "op1");
    EXPECT_EQ(removed.status, ItemStatus::done);
    EXPECT_FALSE(removed.storedPath);
    // A volume delete makes exactly one call: volume rm with the volume's name.
    EXPECT_EQ(*docker.calls, (std::vector<std::vector<std::string>>{{"volume", "rm", "data"}}));

    // The fixture's default executor has no Docker finder, so both real and dry runs are skipped
    // with the same message.
    for (const DryRun dryRun : {DryRun::no, DryRun::yes}) {
        const auto unavailable =
            executor.perform(image, cleaning(CleanMode::delete_, dryRun), "op1");
        EXPECT_EQ(unavailable.status, ItemStatus::skipped);
        EXPECT_EQ(unavailable.message, "Docker is not available to the agent");
    }
}

// A move that fails part-way keeps what did move reachable: the stored path is recorded on the
// failed outcome, restore brings the entries back and purge can detach them.
TEST_F(ExecutorItems, AQuarantineMoveThatFailsPartWayStaysReachable) {
    // b.log is immutable; a.log sorts before it and moves, while c.log stays in place after the
    // failure.
    fixture.file("Library/Logs/App/a.log", 1);
    const auto stuck = fixture.file("Library/Logs/App/b.log", 1);
    fixture.file("Library/Logs/App/c.log", 1);
    if (const auto reason = ImmutableFlag::set(stuck))
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;
    const ImmutableGuard guard{stuck};
    const auto logs = fixture.item("Library/Logs/App", ItemScope::contents);

    const auto outcome = perform(logs, CleanMode::quarantine);

    EXPECT_EQ(outcome.status, ItemStatus::failed);
    // The message names the entry that failed and the destination item folder, which is named by
    // the item id.
    EXPECT_EQ(outcome.message, "\u201cb.log\u201d couldn\u2019t be moved to \u201c" + logs.id +
                                   "\u201d. (Operation not permitted)");
    // The stored path survives the failure, so restore and purge can still reach a.log.
    EXPECT_EQ(outcome.storedPath, itemFolder(logs));
    EXPECT_EQ(namesIn(itemFolder(logs)), (std::vector<std::string>{"a.log"}));
    EXPECT_EQ(namesIn(fixture.path("Library/Logs/App")),
              (std::vector<std::string>{"b.log", "c.log"}));

    // Restore brings a.log back beside b.log and c.log, then removes the now empty op1 folder.
    const auto back = executor.restore(outcome);
    EXPECT_EQ(back.status, ItemStatus::restored);
    EXPECT_EQ(namesIn(fixture.path("Library/Logs/App")),
              (std::vector<std::string>{"a.log", "b.log", "c.log"}));
    EXPECT_FALSE(fs::exists(fixture.quarantine() + "/op1"));

    // A whole item whose only move fails leaves no empty folders in the quarantine.
    const auto single = fixture.item("Library/Logs/App/b.log");
    const auto failed = perform(single, CleanMode::quarantine);
    EXPECT_EQ(failed.status, ItemStatus::failed);
    EXPECT_FALSE(failed.storedPath);
    EXPECT_FALSE(fs::exists(fixture.quarantine() + "/op1"));
}

// The trash variant of a part-way failure: a.log reaches the Trash, and b.log fails on the
// immutable flag.
TEST_F(ExecutorItems, ATrashMoveThatFailsPartWayRecordsTheTrash) {
    fixture.file("Library/Logs/App/a.log", 1);
    const auto stuck = fixture.file("Library/Logs/App/b.log", 1);
    if (const auto reason = ImmutableFlag::set(stuck))
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;
    const ImmutableGuard guard{stuck};
    const auto outcome =
        perform(fixture.item("Library/Logs/App", ItemScope::contents), CleanMode::trash);
    EXPECT_EQ(outcome.status, ItemStatus::failed);
    EXPECT_EQ(outcome.message,
              "\u201cb.log\u201d couldn\u2019t be moved to the Trash. (Operation not permitted)");
    // The stored path is the Trash's files folder, as for a contents trash that succeeds.
    EXPECT_EQ(outcome.storedPath, fixture.trashFiles().string());
    EXPECT_EQ(namesIn(fixture.trashFiles()), (std::vector<std::string>{"a.log"}));
    // The failed move took back the record it had claimed.
    EXPECT_EQ(namesIn(fixture.trashInfo()), (std::vector<std::string>{"a.log.trashinfo"}));
}

class ExecutorRestore : public ExecutorItems {
protected:
    // Quarantines one fixture item and expects it done, so each restore test starts from a real
    // stored copy.
    OperationItem quarantined(const std::string& relative, ItemScope scope = ItemScope::whole) {
        auto outcome = perform(fixture.item(relative, scope), CleanMode::quarantine);
        EXPECT_EQ(outcome.status, ItemStatus::done);
        return outcome;
    }
};

// Two items in the same operation show the tidying: op1 stays until its last item folder has gone.
TEST_F(ExecutorRestore, PutsAQuarantinedItemBackAndTidiesTheQuarantine) {
    fixture.file("Library/Caches/One/data", 5);
    fixture.file("Library/Caches/Two/data", 5);
    const auto one = quarantined("Library/Caches/One");
    const auto two = quarantined("Library/Caches/Two");

    const auto first = executor.restore(one);
    EXPECT_EQ(first.status, ItemStatus::restored);
    EXPECT_FALSE(first.message);
    EXPECT_EQ(first.storedPath, one.storedPath);
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/One/data")));
    // The restored item's own folder inside the quarantine is removed at once.
    EXPECT_FALSE(fs::exists(fs::path(*one.storedPath).parent_path()));
    EXPECT_TRUE(fs::exists(fixture.quarantine() + "/op1"));

    EXPECT_EQ(executor.restore(two).status, ItemStatus::restored);
    EXPECT_FALSE(fs::exists(fixture.quarantine() + "/op1"));

    // Back into a parent folder that had gone meanwhile.
    fixture.file("Library/Caches/Deep/Inner/file", 1);
    // A file three levels deep whose parent folders are deleted before restore; restore recreates
    // them.
    const auto deep = quarantined("Library/Caches/Deep/Inner/file");
    fs::remove_all(fixture.path("Library/Caches/Deep"));
    EXPECT_EQ(executor.restore(deep).status, ItemStatus::restored);
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/Deep/Inner/file")));
}

// Each refusal leaves the record as it was: status and stored path unchanged, only a message
// added.
TEST_F(ExecutorRestore, RefusesWithoutReplacingAnything) {
    fixture.file("Library/Caches/Back/data", 5);
    fixture.file("Library/Caches/Lost/data", 5);
    fixture.file("Library/Logs/T/a.log", 1);
    const auto back = quarantined("Library/Caches/Back");
    const auto lost = quarantined("Library/Caches/Lost");
    // The Back folder was moved away, so its path is free to hold a 9-byte file that restore must
    // not replace.
    fixture.file("Library/Caches/Back", 9);
    // Removing the item folder removes the only stored copy of Lost.
    fs::remove_all(fs::path(*lost.storedPath).parent_path());
    const auto trashed =
        perform(fixture.item("Library/Logs/T", ItemScope::contents), CleanMode::trash);
    // Copies of a good record altered to a delete with no stored path and to a skipped status,
    // which are both not restorable.
    auto deleted = back;
    deleted.action = ItemAction::delete_;
    deleted.storedPath.reset();
    auto skipped = back;
    skipped.status = ItemStatus::skipped;

    const struct {
        const char* label;
        const OperationItem& item;
        const char* message;
    } cases[] = {
        {"taken", back, "Something already exists at the original location"},
        {"gone", lost, "The stored copy is gone"},
        {"trash contents", trashed, "Trash contents must be restored from the Trash in Finder"},
        {"deleted", deleted, "Not restorable"},
        {"skipped", skipped, "Not restorable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = executor.restore(c.item);
        EXPECT_EQ(result.status, c.item.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.storedPath, c.item.storedPath);
    }
    // The blocking file keeps its 9 bytes, and Back's stored copy is still in the quarantine.
    EXPECT_EQ(fs::file_size(fixture.path("Library/Caches/Back")), 9u);
    EXPECT_TRUE(fs::exists(*back.storedPath + "/data"));
}

// Reads the whole file as binary, so zero bytes and all other bytes survive.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An item comes back from the Trash with its record of where it came from taken away; one the user
// already put back or emptied from their file manager is reported as a copy that is gone, even
// when another entry has taken its name in the Trash since.
TEST_F(ExecutorRestore, PutsATrashedItemBackOnlyWhileTheTrashStillHoldsIt) {
    // Writes `text` into a new file and trashes it as a whole item, expecting done.
    const auto trashed = [&](const std::string& relative, const std::string& text) {
        std::ofstream(fixture.file(relative, 0), std::ios::binary) << text;
        auto outcome = perform(fixture.item(relative), CleanMode::trash);
        EXPECT_EQ(outcome.status, ItemStatus::done);
        return outcome;
    };
    // The explicit length 7 is needed: the text contains a zero byte, which a plain C string would
    // stop at.
    const auto report = trashed("Library/Caches/report.pdf", std::string("bytes\0\xff", 7));
    EXPECT_EQ(executor.restore(report).status, ItemStatus::restored);
    EXPECT_EQ(contentsOf(fixture.path("Library/Caches/report.pdf")), std::string("bytes\0\xff", 7));
    // Restore took both the entry and its record out of the Trash.
    EXPECT_TRUE(fs::is_empty(fixture.trashFiles()));
    EXPECT_TRUE(fs::is_empty(fixture.trashInfo()));

    // Put back by the file manager: the original place is taken (checked first, as for any item).
    const auto putBack = trashed("Library/Caches/putback.txt", "mine");
    fs::rename(*putBack.storedPath, fixture.path("Library/Caches/putback.txt"));
    fs::remove(fixture.trashInfo() / "putback.txt.trashinfo");
    EXPECT_EQ(executor.restore(putBack).message,
              "Something already exists at the original location");

    // Emptied; then put back, moved on, and another file of that name trashed from elsewhere.
    const auto emptied = trashed("Library/Caches/emptied.txt", "mine");
    fs::remove(*emptied.storedPath);
    fs::remove(fixture.trashInfo() / "emptied.txt.trashinfo");
    const auto replaced = trashed("Library/Caches/notes.txt", "mine");
    fs::rename(*replaced.storedPath, fixture.path("moved-notes.txt"));
    fs::remove(fixture.trashInfo() / "notes.txt.trashinfo");
    const auto other = trashed("Library/Logs/notes.txt", "theirs");
    // The new notes.txt took the exact name the old one had, so its stored path is the same
    // string.
    EXPECT_EQ(other.storedPath, replaced.storedPath);
    for (const auto& item : {emptied, replaced}) {
        SCOPED_TRACE(item.path);
        const auto refused = executor.restore(item);
        // Both refusals keep the done status and report the copy as gone, although a file exists
        // at the replaced one's stored path.
        EXPECT_EQ(refused.status, ItemStatus::done);
        EXPECT_EQ(refused.message, "The stored copy is gone");
    }
    // The other entry was not pulled out, so its content and its record stay in the Trash.
    EXPECT_EQ(contentsOf(*other.storedPath), "theirs");
    EXPECT_FALSE(fs::exists(fixture.path("Library/Caches/notes.txt")));
    EXPECT_TRUE(fs::exists(fixture.trashInfo() / "notes.txt.trashinfo"));
}

// Items that earlier versions trashed into ~/.Trash still come back from there.
TEST_F(ExecutorRestore, AnItemOfTheFormerTrashStillComesBack) {
    // An entry in ~/.Trash with no record beside it.
    std::ofstream(fixture.file(".Trash/old report.pdf", 0)) << "old";
    // A record written by hand, as an operation stored earlier would hold it, pointing at the
    // ~/.Trash entry.
    OperationItem item{.itemID = "i1",
                       .path = fixture.path("Documents/old report.pdf").string(),
                       .ruleID = "large.file",
                       .category = CleanCategory::largeFiles,
                       .scope = ItemScope::whole,
                       .sizeBytes = 3,
                       .action = ItemAction::trash,
                       .status = ItemStatus::done,
                       .message = std::nullopt,
                       .storedPath = fixture.path(".Trash/old report.pdf").string()};
    EXPECT_EQ(executor.restore(item).status, ItemStatus::restored);
    EXPECT_EQ(contentsOf(fixture.path("Documents/old report.pdf")), "old");
    EXPECT_TRUE(fs::is_empty(fixture.path(".Trash")));
}

// A damaged record cannot make restore pull anything from elsewhere, and a link put on the way to
// the original place is never followed.
TEST_F(ExecutorRestore, PutsBackOnlyFromItsStoreAndNeverThroughALink) {
    // Three damaged records: a stored path outside the quarantine (as a quarantine and as a trash
    // action) and one under the purging folder.
    fixture.file("Library/Caches/One/data", 5);
    const auto secret = fixture.file("Documents/secret.txt", 3);
    const auto one = quarantined("Library/Caches/One");
    auto forged = one;
    forged.storedPath = secret.string();
    auto forgedTrash = forged;
    forgedTrash.action = ItemAction::trash;
    auto purging = one;
    purging.storedPath = fixture.quarantine() + "/.purging/x/One";
    for (const auto& item : {forged, forgedTrash, purging}) {
        SCOPED_TRACE(*item.storedPath);
        EXPECT_EQ(executor.restore(item).message, "Not restorable");
    }
    // None of them reached the secret file.
    EXPECT_TRUE(fs::exists(secret));

    const auto decoy = fixture.folder("Documents/decoy");
    // The real Caches folder is moved aside and a link to the decoy put at its path, on the way to
    // the original location.
    fs::rename(fixture.path("Library/Caches"), fixture.path("Library/Caches.real"));
    fs::create_directory_symlink(decoy, fixture.path("Library/Caches"));
    const auto refused = executor.restore(one);
    // Refused: the status stays done, the decoy stays empty and the stored copy stays in the
    // quarantine.
    EXPECT_EQ(refused.status, ItemStatus::done);
    EXPECT_EQ(refused.message,
              "The way to the original location now passes through a symbolic link");
    EXPECT_TRUE(fs::is_empty(decoy));
    EXPECT_TRUE(fs::exists(*one.storedPath + "/data"));
}

// Two of the five entries are recreated before restore, so their quarantined copies have nowhere
// to go.
TEST_F(ExecutorRestore, ContentsComeBackEntryByEntryNeverOverwriting) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        fixture.file(std::string("Library/Logs/App/") + name, 1);
    const auto logs = quarantined("Library/Logs/App", ItemScope::contents);
    fixture.file("Library/Logs/App/b", 7);
    fixture.file("Library/Logs/App/d", 7);

    const auto partly = executor.restore(logs);
    EXPECT_EQ(partly.status, ItemStatus::done);
    // The count is worded for its number: "2 entries" here and "1 entry" once b is freed.
    EXPECT_EQ(partly.message, "2 entries left in quarantine: a file with the same name exists");
    // Only the blocked entries stay in the stored folder; the files in the way keep their 7 bytes.
    EXPECT_EQ(namesIn(*logs.storedPath), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(fs::file_size(fixture.path("Library/Logs/App/b")), 7u);
    EXPECT_TRUE(fs::exists(fixture.path("Library/Logs/App/a")));

    fs::remove(fixture.path("Library/Logs/App/b"));
    EXPECT_EQ(executor.restore(logs).message,
              "1 entry left in quarantine: a file with the same name exists");
    fs::remove(fixture.path("Library/Logs/App/d"));
    const auto all = executor.restore(logs);
    // Once nothing blocks, the last entry comes back, the status becomes restored and op1 is
    // tidied away.
    EXPECT_EQ(all.status, ItemStatus::restored);
    EXPECT_FALSE(fs::exists(fixture.quarantine() + "/op1"));
}

TEST_F(ExecutorRestore, ADockerObjectIsMarkedRestoredWithoutWork) {
    FakeDocker docker;
    const Executor withDocker = fixture.executor(docker.finder(fixture.home().string()));
    const auto outcome =
        withDocker.perform(testing::dockerItem("img", DockerItem::Kind::image, "x:1"),
                           cleaning(CleanMode::quarantine), "op1");
    // Restore marks a Docker record restored with no docker call, and detach refuses it since
    // there is no folder to move.
    EXPECT_EQ(withDocker.restore(outcome).status, ItemStatus::restored);
    EXPECT_FALSE(withDocker.detachForPurge(outcome));
    EXPECT_TRUE(docker.calls->empty());
}

// Detach moves an item's folder out of op1 and removes op1 when its last item has gone.
TEST_F(ExecutorRestore, DetachMovesTheWholeItemFolderIntoThePurgeFolder) {
    fixture.file("Library/Caches/One/data", 5);
    fixture.file("Library/Logs/App/a.log", 1);
    const auto one = quarantined("Library/Caches/One");
    const auto logs = quarantined("Library/Logs/App", ItemScope::contents);

    EXPECT_TRUE(executor.detachForPurge(one));
    EXPECT_FALSE(fs::exists(fs::path(*one.storedPath).parent_path()));
    EXPECT_TRUE(fs::exists(fixture.quarantine() + "/op1"));
    EXPECT_TRUE(executor.detachForPurge(logs));
    EXPECT_FALSE(fs::exists(fixture.quarantine() + "/op1"));

    // The purging root is the .purging folder inside the quarantine root.
    EXPECT_EQ(executor.purgingRoot(), fixture.quarantine() + "/.purging");
    const auto waiting = namesIn(executor.purgingRoot());
    ASSERT_EQ(waiting.size(), 2u);
    // Each detached folder gets a UUID name under the purging root, one per detach that moved
    // something.
    for (const auto& name : waiting) EXPECT_TRUE(UUID::fromString(name)) << name;
    const auto moved = fs::path(executor.purgingRoot()) / waiting[0];
    // The listing is sorted by UUID, so the first folder may hold either item.
    EXPECT_TRUE(fs::exists(moved / "One/data") || fs::exists(moved / "a.log"));

    // Detaching the same record again finds nothing in the quarantine and moves nothing else.
    EXPECT_TRUE(executor.detachForPurge(one));
    EXPECT_EQ(namesIn(executor.purgingRoot()).size(), 2u);
}

TEST_F(ExecutorRestore, DetachNeverMovesAnythingOutsideTheQuarantine) {
    fixture.file("Library/Caches/One/data", 5);
    const auto one = quarantined("Library/Caches/One");
    const auto outside = fixture.file("Documents/Keep/important.txt", 1).parent_path();
    // The link op9 inside the quarantine leads to Documents, so a path through it would leave the
    // quarantine.
    fixture.tmp().link("home/Library/Application Support/Tidora/Quarantine/op9",
                       fixture.path("Documents"));

    auto escaped = one;
    escaped.storedPath = fixture.quarantine() + "/op9/Keep/important.txt";
    auto purging = one;
    purging.storedPath = fixture.quarantine() + "/.purging/x/y";
    fixture.folder("Library/Application Support/Tidora/Quarantine/.purging/x");
    auto trashed = one;
    trashed.action = ItemAction::trash;

    // All three are refused: the one through the link, one already under .purging and one recorded
    // as a trash action.
    EXPECT_FALSE(executor.detachForPurge(escaped));
    EXPECT_FALSE(executor.detachForPurge(purging));
    EXPECT_FALSE(executor.detachForPurge(trashed));
    EXPECT_TRUE(fs::exists(outside / "important.txt"));
    // Nothing moved: the outside file, the .purging folder and the real stored copy are all where
    // they were.
    EXPECT_TRUE(fs::exists(fixture.quarantine() + "/.purging/x"));
    EXPECT_TRUE(fs::exists(*one.storedPath + "/data"));
}

}  // namespace
}  // namespace tidora

/*
 * Tests Remover, which deletes a file, a link or a whole tree without ever following links. It
 * counts removed entries and their allocated bytes, and explains failures in one message. It also
 * opens folders the user owns but has shut for themselves, and stays inside the folder it was
 * handed even when paths are swapped under it. Large trees are removed by several threads, while
 * the progress callback still runs only on the caller's thread.
 */
#include "BMEngine/Execute/Remover.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include "AsUser.h"
#include "Support/ImmutableFlag.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::ImmutableFlag;
using testing::ImmutableGuard;
using testing::TempDir;

// Blocks are counted in 512-byte units, which is the size on disk rather than the file length.
// lstat measures a link itself. A missing path leaves status zeroed and yields 0.
std::int64_t allocatedBytes(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// The result as one line, to cross from a child process and to compare in one assertion.
std::string describe(const Remover::Result& result) {
    // The format puts every counter, the first failure's file name and the message ("-" when
    // absent) on one line.
    std::ostringstream text;
    text << "removed " << result.removedFiles << " failed " << result.failedFiles << " foreign "
         << result.foreignOwned << " errno " << result.firstErrno << " first "
         << (result.firstFailure ? fs::path(*result.firstFailure).filename().string() : "-")
         << " | " << result.message().value_or("-");
    return text.str();
}

// A path that does not exist is not a failure: every counter stays at its default and there is no
// message.
TEST(Remover, NothingThereIsAnEmptyResult) {
    TempDir tmp;
    const auto result = Remover::remove((tmp.path() / "missing").string());
    EXPECT_EQ(result, Remover::Result{});
    EXPECT_FALSE(result.message());
}

// A 10-byte file still takes at least one block, so the removed bytes are positive. For a lone
// file, the bytes come back only in the result and the callback is never called.
TEST(Remover, ALoneFileCountsItsBlocksWithoutACallback) {
    TempDir tmp;
    const auto file = tmp.file("ten.bin", 10);
    const auto bytes = allocatedBytes(file);
    int calls = 0;
    const auto result = Remover::remove(file.string(), [&](std::int64_t) { ++calls; });
    EXPECT_EQ(result.removedFiles, 1);
    EXPECT_EQ(result.removedBytes, bytes);
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs::exists(file));
}

// Three folders point outward or nowhere through links. Removing the item must delete the links
// and leave their targets alone.
TEST(Remover, RemovesATreeAndReportsEveryEntryButNeverFollowsLinks) {
    TempDir tmp;
    const auto outsideFolder = tmp.mkdir("outside/folder");
    const auto outsideFile = tmp.file("outside/folder/keep.txt", 5);
    tmp.file("item/a.txt", 100);
    tmp.file("item/sub/b.txt", 5000);
    tmp.file("item/sub/deeper/c.txt", 1);
    tmp.mkdir("item/empty");
    tmp.link("item/to-folder", outsideFolder);
    tmp.link("item/sub/to-file", outsideFile);
    tmp.link("item/dangling", tmp.path() / "nowhere");
    std::int64_t expected = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path() / "item")) {
        // Only non-folders are counted, which here are three files and three links. A link to a
        // folder passes is_directory, so is_symlink is what counts it. Folders are removed but add
        // no bytes.
        if (!entry.is_directory() || entry.is_symlink()) expected += allocatedBytes(entry.path());
    }

    std::int64_t reported = 0;
    int calls = 0;
    const auto result = Remover::remove((tmp.path() / "item").string(), [&](std::int64_t bytes) {
        reported += bytes;
        ++calls;
    });

    // The six counted entries are a.txt, b.txt, c.txt, to-folder, to-file and dangling.
    EXPECT_EQ(result.removedFiles, 6);
    EXPECT_EQ(result.removedBytes, expected);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(result.failedFiles, 0);
    EXPECT_FALSE(fs::exists(tmp.path() / "item"));
    EXPECT_TRUE(fs::exists(outsideFile));
    EXPECT_EQ(fs::file_size(outsideFile), 5u);
}

// Given a link to a folder, only the link goes; the folder it names keeps its file.
TEST(Remover, ALinkGivenAsThePathIsRemovedNotItsTarget) {
    TempDir tmp;
    const auto target = tmp.file("target/inside.txt", 3).parent_path();
    const auto link = tmp.link("link", target);
    const auto result = Remover::remove(link.string());
    EXPECT_EQ(result.removedFiles, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target / "inside.txt"));
}

// The test is skipped where the immutable flag cannot be set, for example without the needed
// rights.
TEST(Remover, AnImmutableFileIsReportedWithTheFirstFailure) {
    TempDir tmp;
    tmp.file("item/a.txt", 1);
    tmp.file("item/b.txt", 1);
    const auto stuck = tmp.file("item/inner/data.bin", 1);
    if (const auto reason = ImmutableFlag::set(stuck))
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;
    const ImmutableGuard guard{stuck};

    const auto result = Remover::remove((tmp.path() / "item").string());

    // The immutable file fails with errno 1 (EPERM), which adds the sentence about macOS blocking
    // it. The two sibling files are still removed.
    EXPECT_EQ(describe(result),
              "removed 2 failed 1 foreign 0 errno 1 first data.bin | 1 file(s) could not be "
              "removed \u2014 "
              "Operation not permitted (first: data.bin). macOS blocked it: the owning app may be "
              "running or the "
              "files are protected. Removed 2 other file(s).");
    EXPECT_EQ(result.firstFailure, stuck.string());
    // Both folders stay: they are not empty, which is not counted again.
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_FALSE(fs::exists(tmp.path() / "item/a.txt"));
}

// Root is needed to chown files to other users. tmp is opened to 0755 so those users can reach
// into it.
TEST(Remover, FilesOfAnotherOwnerAreCountedAndExplained) {
    if (!testing::isRoot()) GTEST_SKIP() << "making files of another user needs root";
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    // The user's folder with two files of theirs, and a folder of another user holding a file that
    // user made itself.
    const auto home = tmp.mkdir("home");
    const auto mine = tmp.mkdir("home/mine");
    tmp.file("home/mine/one.txt", 1);
    tmp.file("home/mine/two.txt", 1);
    const auto theirs = tmp.mkdir("home/mine/theirs");
    // The user's folders and files belong to otherUser. The subfolder "theirs" belongs to
    // nobodyUser, who then creates their.txt inside it.
    for (const auto& path : {home, mine, mine / "one.txt", mine / "two.txt"}) {
        ASSERT_EQ(::chown(path.c_str(), testing::otherUser, testing::otherUser), 0);
    }
    ASSERT_EQ(::chown(theirs.c_str(), testing::nobodyUser, testing::nobodyUser), 0);
    ::chmod(theirs.c_str(), 0755);
    const auto made = testing::runAs(testing::nobodyUser, [&] {
        return std::ofstream(theirs / "their.txt") << "x" ? std::string("made")
                                                          : std::string("refused");
    });
    ASSERT_EQ(made, "made");

    // Root walks through permission bits, so the removal runs as the folder's owner.
    const auto answer = testing::runAs(testing::otherUser,
                                       [&] { return describe(Remover::remove(mine.string())); });

    // their.txt fails with EACCES (13) and counts as foreign-owned. Since every failure is
    // foreign, the message is the admin-rights one.
    EXPECT_EQ(answer,
              "removed 2 failed 1 foreign 1 errno 13 first their.txt | 1 file(s) are owned by "
              "another user (often "
              "root, from a `sudo` install) and were left; removing them needs admin rights. "
              "Removed 2 other "
              "file(s).");
    EXPECT_TRUE(fs::exists(theirs / "their.txt"));
    EXPECT_FALSE(fs::exists(mine / "one.txt"));
    // The other user's folder keeps its permissions.
    struct stat status {};
    ASSERT_EQ(::stat(theirs.c_str(), &status), 0);
    // The other user's folder keeps its mode, so Remover only changes permissions on what the
    // running user owns.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// A folder of the user's that only its own permissions keep shut is opened and emptied.
TEST(Remover, RepairsTheOwnersOwnPermissions) {
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0777);
    // Each mode shuts the folder and its inner folder in a different way: no write, nothing at
    // all, or no search bit. Each case must still be emptied and removed with two files counted.
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {
        {"read-only", 0555},
        {"unreadable", 0000},
        {"no-search", 0600},
    };
    const auto body = [&] {
        std::string answers;
        for (const auto& c : cases) {
            const auto folder = tmp.path() / c.name;
            fs::create_directories(folder / "inner");
            std::ofstream(folder / "one") << "1";
            std::ofstream(folder / "inner/two") << "2";
            ::chmod((folder / "inner").c_str(), c.mode);
            ::chmod(folder.c_str(), c.mode);
            const auto result = Remover::remove(folder.string());
            answers += std::string(c.name) + ": " + describe(result) +
                       (fs::exists(folder) ? " stays" : " gone") + "\n";
        }
        return answers;
    };
    // Root ignores permission bits, so as root the body runs as otherUser to meet them. runAs
    // answers with an optional, so the direct call is wrapped to compare alike.
    const auto answers =
        testing::isRoot() ? testing::runAs(testing::otherUser, body) : std::optional(body());
    EXPECT_EQ(answers,
              "read-only: removed 2 failed 0 foreign 0 errno 0 first - | - gone\n"
              "unreadable: removed 2 failed 0 foreign 0 errno 0 first - | - gone\n"
              "no-search: removed 2 failed 0 foreign 0 errno 0 first - | - gone\n");
}

// Each case builds a result with 4 removed files. Only the message text is compared.
TEST(Remover, MessagesNameTheFirstFailure) {
    const auto make = [](std::int64_t failed, std::int64_t foreign, int error, const char* first) {
        Remover::Result result;
        result.removedFiles = 4;
        result.failedFiles = failed;
        result.foreignOwned = foreign;
        result.firstErrno = error;
        if (first != nullptr) result.firstFailure = first;
        return result;
    };
    // No failure gives no message. When every failure is foreign-owned, the message is the
    // ownership one. Otherwise it reads "could not be removed" with the error text of firstErrno
    // and the first failure's file name, and leaves out "(first: ...)" when there is none.
    const struct {
        Remover::Result result;
        const char* message;
    } cases[] = {
        {make(0, 0, 0, nullptr), nullptr},
        {make(3, 3, 13, "/x/a"),
         "3 file(s) are owned by another user (often root, from a `sudo` install) and were left; "
         "removing them "
         "needs admin rights. Removed 4 other file(s)."},
        {make(2, 1, 13, "/x/y/a b.txt"),
         "2 file(s) could not be removed \u2014 Permission denied (first: a b.txt). Removed 4 "
         "other file(s)."},
        {make(1, 0, 16, nullptr),
         "1 file(s) could not be removed \u2014 Device or resource busy. Removed 4 other file(s)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "none");
        EXPECT_EQ(c.result.message(),
                  c.message ? std::optional<std::string>(c.message) : std::nullopt);
    }
}

// The folder an entry was reached through stays the folder it is removed from; a path with a link
// on the way removes nothing behind the link.
TEST(Remover, RemovesOnlyInTheFolderItWasGiven) {
    TempDir tmp;
    tmp.file("caches/item/a", 3);
    tmp.file("decoy/item/a", 3);
    // The folder is opened before being renamed away. A link named "caches", pointing at the
    // decoy, then takes its place.
    const Directory::UniqueFd caches =
        Directory::openFolderNoFollow((tmp.path() / "caches").string());
    ASSERT_TRUE(caches.valid());
    fs::rename(tmp.path() / "caches", tmp.path() / "real-caches");
    fs::create_directory_symlink(tmp.path() / "decoy", tmp.path() / "caches");

    // Removing by the open descriptor acts in the folder that was opened, now real-caches, and not
    // in whatever the path names now.
    const auto given = Remover::remove(
        Directory::Place{caches.get(), "item", (tmp.path() / "caches/item").string()});
    EXPECT_EQ(given.removedFiles, 1);
    EXPECT_FALSE(fs::exists(tmp.path() / "real-caches/item"));

    // By path, the link on the way makes the removal fail with ELOOP. The decoy's file stays.
    const auto throughLink = Remover::remove((tmp.path() / "caches/item").string());
    EXPECT_EQ(throughLink.failedFiles, 1);
    EXPECT_EQ(throughLink.firstErrno, ELOOP);
    EXPECT_TRUE(fs::exists(tmp.path() / "decoy/item/a"));
}

// makeMovable is called on a link, a read-only file, a missing name and a folder. Only the folder
// changes, gaining the owner's write bit: 0551 becomes 0751. The link does not pass the change on
// to its target, and a missing name raises no error.
TEST(Remover, MakeMovableAddsOnlyTheOwnersWritePermission) {
    TempDir tmp;
    const Directory::UniqueFd opened = Directory::openFolderNoFollow(tmp.str());
    const auto makeMovable = [&](const fs::path& path) {
        Remover::makeMovable(
            Directory::Place{opened.get(), path.filename().string(), path.string()});
    };
    const auto folder = tmp.mkdir("folder");
    const auto file = tmp.file("file");
    const auto link = tmp.link("link", folder);
    ::chmod(folder.c_str(), 0551);
    ::chmod(file.c_str(), 0444);
    makeMovable(link);
    makeMovable(file);
    makeMovable(tmp.path() / "missing");
    struct stat status {};
    ::stat(folder.c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0551u);
    ::stat(file.c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    makeMovable(folder);
    ::stat(folder.c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
}

// Builds files/folders spread over `folders` subfolders.
void fill(const fs::path& root, int folders, int filesPerFolder) {
    for (int f = 0; f < folders; ++f) {
        const auto folder = root / ("d" + std::to_string(f)) / "inner";
        fs::create_directories(folder);
        for (int i = 0; i < filesPerFolder; ++i) std::ofstream(folder / std::to_string(i)) << "x";
    }
}

// A tree large enough to be removed by several threads.
TEST(RemoverThreads, ALargeTreeGivesTheSameResultWithAndWithoutACallback) {
    // 40 × 100 = 4000 files, plus one immutable zz.bin in each tree that cannot be removed.
    TempDir tmp;
    fill(tmp.path() / "with", 40, 100);
    fill(tmp.path() / "without", 40, 100);
    const auto withStuck = tmp.file("with/d7/inner/zz.bin", 1);
    const auto withoutStuck = tmp.file("without/d7/inner/zz.bin", 1);
    if (const auto reason = ImmutableFlag::set(withStuck)) {
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;
    }
    const ImmutableGuard withGuard{withStuck};
    // The flag could be set on the first tree, so setting it on the second must succeed too.
    ASSERT_FALSE(ImmutableFlag::set(withoutStuck));
    const ImmutableGuard withoutGuard{withoutStuck};

    std::int64_t reported = 0;
    const auto with =
        Remover::remove((tmp.path() / "with").string(), [&](std::int64_t b) { reported += b; });
    const auto without = Remover::remove((tmp.path() / "without").string());

    EXPECT_EQ(with.removedFiles, 4000);
    EXPECT_EQ(reported, with.removedBytes);
    EXPECT_EQ(describe(with), describe(without));
    EXPECT_EQ(with.removedBytes, without.removedBytes);
    // Only zz.bin and its two folders, d7 and d7/inner, remain: 3 entries.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(tmp.path() / "without"), {}), 3);
}

// The callback runs on the calling thread only, once for each removed entry, while other threads
// remove; nothing of the tree is left.
TEST(RemoverThreads, TheCallbackHearsOfEveryEntryOnTheCallingThread) {
    // 60 × 100 = 6000 files. Each callback call is checked for the thread it runs on.
    TempDir tmp;
    const auto item = tmp.path() / "item";
    fill(item, 60, 100);
    const auto caller = std::this_thread::get_id();
    std::int64_t reported = 0;
    std::int64_t calls = 0;
    std::int64_t elsewhere = 0;
    const auto result = Remover::remove(item.string(), [&](std::int64_t bytes) {
        reported += bytes;
        ++calls;
        if (std::this_thread::get_id() != caller) ++elsewhere;
    });
    EXPECT_EQ(result.removedFiles, 6000);
    EXPECT_EQ(result.failedFiles, 0);
    EXPECT_EQ(calls, result.removedFiles);
    EXPECT_EQ(reported, result.removedBytes);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_FALSE(fs::exists(item));
}

// While the removal runs, another thread keeps swapping a subfolder of the item for a link to a
// folder outside it. Whatever the timing, nothing outside the item goes.
TEST(RemoverThreads, AFolderSwappedForALinkIsNeverFollowed) {
    // The sentinel's 20 files are what a followed link would destroy.
    TempDir tmp;
    const auto sentinel = tmp.mkdir("sentinel");
    for (int i = 0; i < 20; ++i) std::ofstream(sentinel / ("keep" + std::to_string(i))) << "k";
    const struct {
        const char* name;
        int repetitions;
        int folders;
        int files;
        bool withCallback;
    } variants[] = {
        {"small, reported", 150, 4, 40, true},
        {"large", 15, 30, 100, false},
        {"large, reported", 15, 30, 100, true},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        for (int round = 0; round < v.repetitions; ++round) {
            const auto item = tmp.path() / "item";
            fill(item, v.folders, v.files);
            std::atomic<bool> stop{false};
            std::atomic<bool> swapping{false};
            // On each turn, a subfolder is renamed aside within the item and replaced by a link to
            // the sentinel. A nested link is also attempted. Errors are ignored because the
            // remover may already have removed the names.
            std::thread swapper([&] {
                for (int turn = 0; !stop.load(); ++turn) {
                    swapping = true;
                    const auto victim = item / ("d" + std::to_string(turn % v.folders));
                    std::error_code ignored;
                    fs::rename(victim, item / ("moved" + std::to_string(turn)), ignored);
                    fs::create_directory_symlink(sentinel, victim, ignored);
                    fs::create_directory_symlink(sentinel, victim / "inner" / "nested", ignored);
                }
            });
            while (!swapping) std::this_thread::yield();
            // An empty OnRemoved covers removal without a callback.
            const Remover::OnRemoved none;
            const auto result = v.withCallback ? Remover::remove(item.string(), [](std::int64_t) {})
                                               : Remover::remove(item.string(), none);
            stop = true;
            swapper.join();
            EXPECT_EQ(result.failedFiles, 0) << result.message().value_or("");
            // The sentinel must still hold all 20 entries after every round.
            ASSERT_EQ(std::distance(fs::directory_iterator(sentinel), {}), 20) << "round " << round;
            std::error_code ignored;
            // remove_all clears what the swapper left, such as renamed folders and links, before
            // the next round fills the item again.
            fs::remove_all(item, ignored);
        }
    }
}

}  // namespace
}  // namespace tidora

/*
 * Checks the Directory wrappers over POSIX calls: listing names by path or by descriptor, status
 * checks that differ in whether they follow links, making folders, opening folders without passing
 * through a link, and UniqueFd's ownership of a descriptor. Calls report failure either as a
 * returned errno value or through errno itself, together with -1 or an invalid UniqueFd.
 */
#include "BMPlatform/Directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// listNames returns 0 or an errno value and fills the vector. The order is not fixed, so the names
// are sorted before comparing. A dangling link is listed like any other entry.
TEST(Directory, ListsNamesByPathAndByDescriptor) {
    TempDir dir;
    dir.file("folder/a");
    dir.mkdir("folder/sub");
    dir.link("folder/dangling", dir.path() / "missing");
    const std::vector<std::string> expected{"a", "dangling", "sub"};

    std::vector<std::string> byPath;
    EXPECT_EQ(Directory::listNames(dir.str() + "/folder", byPath), 0);
    std::sort(byPath.begin(), byPath.end());
    EXPECT_EQ(byPath, expected);

    const int folder = Directory::openFolder(dir.str() + "/folder");
    ASSERT_GE(folder, 0);
    // A handle opened only for the *at calls lists as well, and stays usable afterwards.
    std::vector<std::string> byDescriptor;
    EXPECT_EQ(Directory::listNames(folder, byDescriptor), 0);
    std::sort(byDescriptor.begin(), byDescriptor.end());
    EXPECT_EQ(byDescriptor, expected);
    // Using the descriptor after the listing shows that listing neither closed nor used up the
    // handle.
    EXPECT_EQ(::faccessat(folder, "a", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    ::close(folder);

    std::vector<std::string> none;
    EXPECT_EQ(Directory::listNames(dir.str() + "/missing", none), ENOENT);
    EXPECT_EQ(Directory::listNames(dir.str() + "/folder/a", none), ENOTDIR);
    // A failed listing adds nothing to the vector.
    EXPECT_TRUE(none.empty());
    const int notAFolder = Directory::openFolder(dir.str() + "/folder/a");
    // errno is saved at once, before any EXPECT can change it.
    const int error = errno;
    EXPECT_EQ(notAFolder, -1);
    EXPECT_EQ(error, ENOTDIR);
}

// entryExists and isLink look at the link itself, while targetExists and isFolder follow it. That
// is why "dangling" exists but has no target, and "to-folder" is both a link and a folder.
TEST(Directory, StatusCallsSayWhetherTheyFollowLinks) {
    TempDir dir;
    dir.file("file");
    dir.mkdir("folder");
    dir.link("dangling", dir.path() / "missing");
    dir.link("to-folder", dir.path() / "folder");
    ::chmod((dir.str() + "/file").c_str(), 0755);
    const struct {
        const char* name;
        bool entryExists, targetExists, isLink, isFolder, isExecutableFile;
    } cases[] = {
        {"file", true, true, false, false, true},
        {"folder", true, true, false, true, false},
        {"dangling", true, false, true, false, false},
        {"to-folder", true, true, true, true, false},
        {"missing", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.str() + "/" + c.name;
        EXPECT_EQ(Directory::entryExists(path), c.entryExists);
        EXPECT_EQ(Directory::targetExists(path), c.targetExists);
        EXPECT_EQ(Directory::isLink(path), c.isLink);
        EXPECT_EQ(Directory::isFolder(path), c.isFolder);
        EXPECT_EQ(Directory::isExecutableFile(path), c.isExecutableFile);
    }
}

TEST(Directory, MakeFoldersCreatesMissingParentsAndRefusesAFileInTheWay) {
    TempDir dir;
    // The second call on the same folders must also return 0: folders that already exist are no
    // error.
    EXPECT_EQ(Directory::makeFolders(dir.str() + "/a/b/c"), 0);
    EXPECT_TRUE(Directory::isFolder(dir.str() + "/a/b/c"));
    EXPECT_EQ(Directory::makeFolders(dir.str() + "/a/b/c"), 0);
    dir.file("plain");
    // A file where a folder should be gives ENOTDIR, whether it is the last component or a parent.
    EXPECT_EQ(Directory::makeFolders(dir.str() + "/plain"), ENOTDIR);
    EXPECT_EQ(Directory::makeFolders(dir.str() + "/plain/below"), ENOTDIR);
}

// A folder on the way swapped for a link, or a file where a folder was: both ways of opening refuse,
// and a folder reached is the folder at that path.
TEST(Directory, OpensAFolderOnlyWithoutFollowingALinkOnTheWay) {
    TempDir dir;
    dir.mkdir("real/inner");
    dir.file("real/file");
    dir.link("link", dir.path() / "real");
    dir.link("real/inner-link", dir.path() / "real/inner");
    const struct {
        const char* label;
        std::string path;
        int error;
    } cases[] = {
        {"real", dir.str() + "/real/inner", 0},
        {"link on the way", dir.str() + "/link/inner", ELOOP},
        {"link at the end", dir.str() + "/real/inner-link", ELOOP},
        {"file on the way", dir.str() + "/real/file/below", ENOTDIR},
        {"file at the end", dir.str() + "/real/file", ENOTDIR},
        {"missing", dir.str() + "/real/missing/below", ENOENT},
        {"relative", "real/inner", EINVAL},
        {"dot-dot", dir.str() + "/real/../real/inner", EINVAL},
    };
    using Open = Directory::UniqueFd (*)(const std::string&);
    // Both ways of opening run through the same table and must agree on every case.
    for (const Open open :
         {Open{&Directory::openFolderNoFollow}, Open{&Directory::openFolderByComponents}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            // errno is cleared first so that a stale value cannot match; it is read only when
            // opening failed.
            errno = 0;
            const Directory::UniqueFd fd = open(c.path);
            EXPECT_EQ(fd.valid() ? 0 : errno, c.error);
            if (fd.valid()) {
                // The kernel's path for the opened descriptor must equal the path that was asked
                // for, which shows the open was not sent elsewhere.
                EXPECT_EQ(Directory::pathOf(fd.get()), c.path);
            }
        }
    }
}

TEST(Directory, MakesMissingFoldersButNeverThroughALink) {
    TempDir dir;
    const auto elsewhere = dir.mkdir("elsewhere");
    dir.link("home/linked", elsewhere);
    // Missing folders are made with mode 0700, and the result is a descriptor of the last folder.
    const Directory::UniqueFd made = Directory::makeFoldersNoFollow(dir.str() + "/home/a/b", 0700);
    ASSERT_TRUE(made.valid());
    EXPECT_EQ(Directory::pathOf(made.get()), dir.str() + "/home/a/b");
    EXPECT_EQ(Directory::entryStatus(dir.str() + "/home/a/b")->st_mode & 0777, 0700u);
    EXPECT_TRUE(Directory::makeFoldersNoFollow(dir.str() + "/home/a/b").valid())
        << "a folder already there";

    errno = 0;
    // The link on the way stops creation with ELOOP, and nothing gets made in the folder the link
    // points to.
    EXPECT_FALSE(Directory::makeFoldersNoFollow(dir.str() + "/home/linked/c").valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(Directory, AnOpenFolderTellsWhereItIsNow) {
    TempDir dir;
    dir.mkdir("before");
    const Directory::UniqueFd fd = Directory::openFolderNoFollow(dir.str() + "/before");
    ASSERT_TRUE(fd.valid());
    std::filesystem::rename(dir.path() / "before", dir.path() / "after");
    // pathOf reports where the open folder is now, following the rename, and gives nullopt once
    // the folder has been removed.
    EXPECT_EQ(Directory::pathOf(fd.get()), dir.str() + "/after");
    std::filesystem::remove(dir.path() / "after");
    EXPECT_EQ(Directory::pathOf(fd.get()), std::nullopt);
}

TEST(Directory, UniqueFdClosesWhatItOwns) {
    TempDir dir;
    int raw = -1;
    {
        Directory::UniqueFd fd(Directory::openFolder(dir.str()));
        ASSERT_TRUE(fd.valid());
        raw = fd.get();
        Directory::UniqueFd moved = std::move(fd);
        // Moving leaves the source empty, so only the new owner closes the descriptor.
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
    }
    // After the scope ends, the raw number no longer names an open descriptor.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

}  // namespace
}  // namespace tidora

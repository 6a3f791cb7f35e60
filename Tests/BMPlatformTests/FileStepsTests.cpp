/*
 * Checks the FileSteps helpers against real temporary folders: splitting a path into a parent and
 * a last name, listing a folder's entry names by path or through an open descriptor, and an
 * existence test that does not follow links. Listing returns an errno value and leaves the output
 * vector empty on failure. openFolder reports failure as -1 with errno set, so the test copies
 * errno right after the call.
 */
#include "BMPlatform/FileSteps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

TEST(FileSteps, SplitsAPathIntoItsFolderAndName) {
    // Each case gives the expected parent and name; a path without a slash gets "." as its parent,
    // and trailing slashes are dropped before splitting, so "/a//" yields "/" and "a".
    const struct {
        const char* path;
        const char* parent;
        const char* name;
    } cases[] = {
        {"/a/b/c", "/a/b", "c"},
        {"/a/b/", "/a", "b"},      // trailing "/" ignored
        {"/a//", "/", "a"},        // a top-level entry
        {"name", ".", "name"},     // relative to the working folder
        {"x/y", "x", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileSteps::Split split = FileSteps::split(c.path);
        EXPECT_EQ(split.parent, c.parent);
        EXPECT_EQ(split.name, c.name);
    }
}

TEST(FileSteps, ListsNamesByPathAndByDescriptor) {
    TempDir dir;
    dir.file("folder/a");
    dir.mkdir("folder/sub");
    // The link's target does not exist, yet it must still be listed by its own name, so listing
    // reads entries without resolving them.
    dir.link("folder/dangling", dir.path() / "missing");
    const std::vector<std::string> expected{"a", "dangling", "sub"};

    std::vector<std::string> byPath;
    EXPECT_EQ(FileSteps::listNames(dir.str() + "/folder", byPath), 0);
    // Listing order is not fixed, so both results are sorted before they are compared.
    std::sort(byPath.begin(), byPath.end());
    EXPECT_EQ(byPath, expected);

    const int folder = FileSteps::openFolder(dir.str() + "/folder");
    ASSERT_GE(folder, 0);
    // A handle opened only for the *at calls lists as well, and stays usable afterwards.
    std::vector<std::string> byDescriptor;
    EXPECT_EQ(FileSteps::listNames(folder, byDescriptor), 0);
    std::sort(byDescriptor.begin(), byDescriptor.end());
    EXPECT_EQ(byDescriptor, expected);
    EXPECT_EQ(::faccessat(folder, "a", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    ::close(folder);

    std::vector<std::string> none;
    EXPECT_EQ(FileSteps::listNames(dir.str() + "/missing", none), ENOENT);
    EXPECT_EQ(FileSteps::listNames(dir.str() + "/folder/a", none), ENOTDIR);
    EXPECT_TRUE(none.empty());
    const int notAFolder = FileSteps::openFolder(dir.str() + "/folder/a");
    // errno is copied at once, before any EXPECT macro can change it.
    const int error = errno;
    EXPECT_EQ(notAFolder, -1);
    EXPECT_EQ(error, ENOTDIR);
}

TEST(FileSteps, AnythingEvenADanglingLinkExists) {
    TempDir dir;
    dir.link("dangling", dir.path() / "missing");
    // A dangling link counts as existing, so the check looks at the entry itself rather than its
    // target.
    EXPECT_TRUE(FileSteps::exists(dir.str() + "/dangling"));
    EXPECT_TRUE(FileSteps::exists(dir.str()));
    EXPECT_FALSE(FileSteps::exists(dir.str() + "/missing"));
}

}  // namespace
}  // namespace tidora

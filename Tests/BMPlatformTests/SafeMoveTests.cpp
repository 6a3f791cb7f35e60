/*
 * Exercises SafeMove::move, which moves a file, folder tree or symlink to a new name and never
 * replaces anything already at the destination. Same-device moves act in the folders given,
 * including open folder descriptors whose paths were swapped afterwards. Across file systems the
 * move copies, keeps modes and link text, then removes the source. The moveError helper turns a
 * thrown FileOperationError into its errno and checks that such a failure left nothing landed. The
 * cross-device tests use OtherDevice and skip when it shares a file system with the temporary
 * folder.
 */
#include "BMPlatform/SafeMove.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "BMPlatform/Directory.h"
#include "Support/ImmutableFlag.h"
#include "Support/OtherDevice.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::ImmutableFlag;
using testing::OtherDevice;
using testing::readFile;
using testing::TempDir;

// Gives 0 when the move returns normally, else the errno of the FileOperationError it threw; every
// failure seen here must also report landed() false, so a refusal is proven to have left nothing
// at the destination. Other exception types pass through and fail the test.
int moveError(const fs::path& from, const fs::path& to) {
    try {
        SafeMove::move(from, to);
    } catch (const FileOperationError& error) {
        EXPECT_FALSE(error.landed());
        return error.error();
    }
    return 0;
}

TEST(SafeMove, MovesFilesFoldersAndLinksAsThemselves) {
    TempDir tmp;
    tmp.file("from/a.txt", 3);
    tmp.file("from/tree/inner/b.txt", 5);
    const auto outside = tmp.file("outside/keep.txt", 7);
    tmp.link("from/link", outside);
    tmp.mkdir("to");

    // All three kinds move within one file system; symlink_status is used because the source name
    // must be gone even as a dangling link, which exists() on the path would not see.
    for (const char* name : {"a.txt", "tree", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(moveError(tmp.path() / "from" / name, tmp.path() / "to" / name), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "from" / name)));
    }
    EXPECT_EQ(readFile(tmp.path() / "to/tree/inner/b.txt"), "xxxxx");
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "to/link"));
    // The link is moved as itself: its target text still names outside, and outside keeps its 7
    // bytes, so the move did not follow it.
    EXPECT_EQ(fs::read_symlink(tmp.path() / "to/link"), outside);
    EXPECT_EQ(readFile(outside), "xxxxxxx");
}

TEST(SafeMove, NeverReplacesWhatIsAtTheDestination) {
    TempDir tmp;
    const auto source = tmp.file("source.txt", 4);
    const auto file = tmp.file("taken/file", 1);
    // A dangling link counts as taken although exists() on its path is false.
    const auto dangling = tmp.link("taken/dangling", tmp.path() / "nowhere");
    const auto emptyFolder = tmp.mkdir("taken/empty");
    // A regular file, a dangling link and an empty folder are each refused with EEXIST, and the
    // 4-byte source stays unchanged every time.
    for (const auto& destination : {file, dangling, emptyFolder}) {
        SCOPED_TRACE(destination.string());
        EXPECT_EQ(moveError(source, destination), EEXIST);
        EXPECT_EQ(readFile(source), "xxxx");
    }
    EXPECT_EQ(readFile(file), "x");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_TRUE(fs::is_empty(emptyFolder));
    // A missing source fails with ENOENT.
    EXPECT_EQ(moveError(tmp.path() / "missing", tmp.path() / "elsewhere"), ENOENT);
}

// The folders a move was given stay the folders it acts in, whatever their paths lead to by then.
TEST(SafeMove, MovesBetweenTheOpenFoldersItWasGiven) {
    TempDir tmp;
    tmp.file("caches/item", 3);
    tmp.file("decoy/item", 5);
    tmp.mkdir("to");
    const Directory::UniqueFd from =
        Directory::openFolderNoFollow((tmp.path() / "caches").string());
    const Directory::UniqueFd to = Directory::openFolderNoFollow((tmp.path() / "to").string());
    ASSERT_TRUE(from.valid() && to.valid());
    // After both folders are open, caches is renamed and replaced by a link to decoy; a move that
    // resolved the path again would take decoy/item instead.
    fs::rename(tmp.path() / "caches", tmp.path() / "real-caches");
    fs::create_directory_symlink(tmp.path() / "decoy", tmp.path() / "caches");

    // Each Place names an entry relative to an open folder descriptor, so item is taken from the
    // folder now called real-caches.
    SafeMove::move(Directory::Place{from.get(), "item", (tmp.path() / "caches/item").string()},
                   Directory::Place{to.get(), "item", (tmp.path() / "to/item").string()});
    EXPECT_EQ(readFile(tmp.path() / "to/item"), "xxx");
    EXPECT_EQ(readFile(tmp.path() / "decoy/item"), "xxxxx");
    EXPECT_FALSE(fs::exists(tmp.path() / "real-caches/item"));
}

TEST(SafeMove, CopiesAcrossDevicesThenRemovesTheSource) {
    TempDir tmp;
    OtherDevice other;
    // OtherDevice lives under /dev/shm; without a separate file system no copy path would run, so
    // the test is skipped.
    if (!other.differsFrom(tmp.path()))
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    tmp.file("tree/a.txt", 3);
    const auto inner = tmp.file("tree/sub/b.txt", 4000);
    ::chmod(inner.c_str(), 0640);
    // A relative link target must be copied as text, not resolved.
    tmp.link("tree/link", "../a.txt");
    ::chmod((tmp.path() / "tree/sub").c_str(), 0750);

    SafeMove::move(tmp.path() / "tree", other.path() / "moved");

    EXPECT_FALSE(fs::exists(tmp.path() / "tree"));
    EXPECT_EQ(readFile(other.path() / "moved/a.txt"), "xxx");
    EXPECT_EQ(readFile(other.path() / "moved/sub/b.txt"), std::string(4000, 'x'));
    EXPECT_EQ(fs::read_symlink(other.path() / "moved/link"), "../a.txt");
    struct stat status {};
    ASSERT_EQ(::stat((other.path() / "moved/sub/b.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((other.path() / "moved/sub").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    // No temporary copy is left beside the destination.
    EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);

    // A taken destination is refused before anything is copied.
    tmp.file("again.txt", 2);
    // moved now exists on the other device, so the move is refused with EEXIST, and moveError
    // checks that nothing landed, so no copy was made first.
    EXPECT_EQ(moveError(tmp.path() / "again.txt", other.path() / "moved"), EEXIST);
    EXPECT_TRUE(fs::exists(tmp.path() / "again.txt"));
}

TEST(SafeMove, ACopyThatLandedButLeftItsSourceSaysWhereItWent) {
    TempDir tmp;
    OtherDevice other;
    if (!other.differsFrom(tmp.path()))
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    tmp.file("tree/free.txt", 1);
    const auto stuck = tmp.file("tree/stuck.txt", 1);
    // set returns a reason only when the flag could not be set, e.g. without the needed privilege;
    // then the test is skipped.
    if (const auto reason = ImmutableFlag::set(stuck))
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;

    try {
        // The tree is copied, but removing the immutable source file fails, so the error carries
        // EPERM and the place the copy landed.
        SafeMove::move(tmp.path() / "tree", other.path() / "moved");
        ADD_FAILURE() << "an immutable source was reported moved";
    } catch (const FileOperationError& error) {
        EXPECT_EQ(error.error(), EPERM);
        EXPECT_EQ(error.landedAt(), (other.path() / "moved").string());
    }
    // The flag is cleared so the file can be deleted again when the temporary folder is cleaned
    // up.
    ImmutableFlag::clear(stuck);
    EXPECT_TRUE(fs::exists(other.path() / "moved/stuck.txt"));
    EXPECT_TRUE(fs::exists(other.path() / "moved/free.txt"));
    EXPECT_TRUE(fs::exists(stuck));
}

}  // namespace
}  // namespace tidora

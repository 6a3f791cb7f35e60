/*
 * Checks what DirectorySizer::measure reports for a path: allocated blocks rather than file
 * lengths, each hard-linked file once per call, symbolic links reported but never followed,
 * nothing below a mount point or a folder that is its own ancestor, and entries of other users
 * counted as foreign. Each test builds a tree in a TempDir, measures it, and compares against
 * allocatedBytes from ScanTestSupport, which is lstat's st_blocks times 512. Tests that need root
 * or permission to mount skip themselves where these are missing.
 */
#include "BMEngine/Scan/DirectorySizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <utility>

#include "BMEngine/Scan/FileWalker.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::allocatedBytes;
using testing::TempDir;

// Turns whole seconds into the Date the sizer reports, e.g. 1700000000 becomes
// 1,700,000,000,000,000 microseconds, so expected latest modifications compare exactly.
Date at(std::int64_t seconds) { return Date::fromMicrosecondsSince1970(seconds * 1000000); }

TEST(DirectorySizer, CountsAllocatedBlocksNotLengths) {
    TempDir dir;
    const auto file = dir.file("folder/one", 1);
    // The folder gets an older time than the file, so the expected latest modification 1700000000
    // can only come from the file inside it.
    testing::setModified(dir.path() / "folder", 1600000000);
    testing::setModified(file, 1700000000);
    const std::int64_t blocks = allocatedBytes(file);
    // A one-byte file still occupies whole blocks, so more than one allocated byte shows the sizer
    // cannot be reporting the length.
    ASSERT_GT(blocks, 1);
    EXPECT_EQ(blocks % 512, 0);

    const SizeInfo folder = DirectorySizer::measure((dir.path() / "folder").string());
    // The fields are bytes, file count, latest modification and foreign-owned count; the folder's
    // own blocks are not added and it does not count as a file.
    EXPECT_EQ(folder, (SizeInfo{blocks, 1, at(1700000000), 0}));
    // A regular file measured by itself.
    EXPECT_EQ(DirectorySizer::measure(file.string()), (SizeInfo{blocks, 1, at(1700000000), 0}));
}

TEST(DirectorySizer, SparseFileCountsOnlyWhatIsAllocated) {
    TempDir dir;
    const auto sparse = dir.path() / "sparse";
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A 1 GiB length with a single byte written at offset 4096 leaves almost the whole file as
    // holes.
    ASSERT_EQ(::ftruncate(fd, 1 << 30), 0);
    ASSERT_EQ(::pwrite(fd, "x", 1, 4096), 1);
    ::close(fd);
    const SizeInfo size = DirectorySizer::measure(dir.str());
    EXPECT_EQ(size.bytes, allocatedBytes(sparse));
    // Staying under 1 MiB shows the 1 << 30 length never entered the sum.
    EXPECT_LT(size.bytes, 1 << 20);
}

TEST(DirectorySizer, HardLinkedFileCountsOncePerMeasurement) {
    TempDir dir;
    const auto file = dir.file("in/a", 5000);
    // One inode gets four names: a and b in in, c in in/sub, and outside at the top of the temp
    // folder.
    ASSERT_EQ(::link(file.c_str(), (dir.path() / "in/b").c_str()), 0);
    dir.mkdir("in/sub");
    ASSERT_EQ(::link(file.c_str(), (dir.path() / "in/sub/c").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), (dir.path() / "outside").c_str()), 0);

    const SizeInfo inside = DirectorySizer::measure((dir.path() / "in").string());
    // Three of the four names lie under in, yet bytes and file count equal a single copy.
    EXPECT_EQ(inside.bytes, allocatedBytes(file));
    EXPECT_EQ(inside.files, 1);
    // The other names lie outside this folder: the one inside counts in full.
    const SizeInfo sub = DirectorySizer::measure((dir.path() / "in/sub").string());
    EXPECT_EQ(sub.bytes, allocatedBytes(file));
    EXPECT_EQ(sub.files, 1);
}

TEST(DirectorySizer, SymbolicLinkMeasuresNothingButItsDate) {
    TempDir dir;
    dir.file("target/big", 100000);
    const auto toFolder = dir.link("toFolder", dir.path() / "target");
    const auto toFile = dir.link("toFile", dir.path() / "target/big");
    const auto dangling = dir.link("dangling", dir.path() / "missing");
    // A link to a folder, to a file and to nothing each measure as zero bytes and zero files,
    // keeping only the link's own time, which setModified writes without following the link.
    for (const auto& link : {toFolder, toFile, dangling}) {
        SCOPED_TRACE(link.string());
        testing::setModified(link, 1650000000);
        EXPECT_EQ(DirectorySizer::measure(link.string()), (SizeInfo{0, 0, at(1650000000), 0}));
    }
    // Inside a folder a link is visited, never followed.
    const SizeInfo folder = DirectorySizer::measure(dir.str());
    // Only target/big counts; toFile leads to the same file but adds nothing, because links are
    // not followed.
    EXPECT_EQ(folder.files, 1);
    EXPECT_EQ(folder.bytes, allocatedBytes(dir.path() / "target/big"));
}

TEST(DirectorySizer, MissingPathGivesZeros) {
    TempDir dir;
    EXPECT_EQ(DirectorySizer::measure((dir.path() / "missing").string()), SizeInfo{});
    // A missing path and an empty argument both give a default SizeInfo instead of failing.
    EXPECT_EQ(DirectorySizer::measure(""), SizeInfo{});
}

TEST(DirectorySizer, EntriesOfAnotherUserAreCountedAndReported) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to give files to another user";
    TempDir dir;
    const auto mine = dir.file("theirs/mine", 10);
    // Only the folder goes to nobody: one foreign entry, while the file inside stays the caller's
    // and its bytes still count.
    testing::giveToNobody(dir.path() / "theirs");
    const SizeInfo folder = DirectorySizer::measure((dir.path() / "theirs").string());
    EXPECT_EQ(folder.foreignOwned, 1);
    EXPECT_EQ(folder.files, 1);
    EXPECT_EQ(folder.bytes, allocatedBytes(mine));

    // A file and a link of another user count as foreign and the file's bytes still count.
    const auto foreignFile = dir.file("mixed/foreign", 10);
    const auto foreignLink = dir.link("mixed/link", foreignFile);
    testing::giveToNobody(foreignFile);
    testing::giveToNobody(foreignLink);
    const SizeInfo mixed = DirectorySizer::measure((dir.path() / "mixed").string());
    // The file and the link are foreign; the mixed folder itself still belongs to the caller.
    EXPECT_EQ(mixed.foreignOwned, 2);
    EXPECT_EQ(mixed.bytes, allocatedBytes(foreignFile));
}

TEST(DirectorySizer, NothingBelowAMountPointCounts) {
    TempDir dir;
    const auto outside = dir.file("a/x", 10);
    const auto point = dir.mkdir("a/mnt");
    testing::TestMount mount(point);
    if (!mount.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    // The 10,000 bytes land in the tmpfs, so they could appear only if the sizer crossed the
    // mount.
    std::ofstream(point / "inside") << std::string(10000, 'x');
    const SizeInfo size = DirectorySizer::measure(dir.str());
    // The mount point adds neither bytes nor a file, leaving only a/x.
    EXPECT_EQ(size.files, 1);
    EXPECT_EQ(size.bytes, allocatedBytes(outside));
}

TEST(DirectorySizer, FolderThatIsItsOwnAncestorEndsTheWalk) {
    TempDir dir;
    const auto file = dir.file("a/x", 10);
    const auto loop = dir.mkdir("a/loop");
    // Binding the temp folder onto a/loop makes a/loop the root folder itself, and so its own
    // ancestor.
    testing::TestMount bind(loop, dir.path());
    if (!bind.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    const SizeInfo size = DirectorySizer::measure(dir.str());
    // The loop is handed over as a plain entry: its own blocks count once, nothing below it.
    EXPECT_EQ(size.files, 2);
    // a/x and the loop entry make two files; the loop's blocks equal the root folder's because it
    // is that folder.
    EXPECT_EQ(size.bytes, allocatedBytes(file) + allocatedBytes(dir.path()));
}

TEST(DirectorySizer, UnreadableFolderCountsAsVisitedOnly) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to build a folder another user cannot read";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto visible = dir.file("tree/visible", 10);
    dir.file("tree/locked/secret", 10);
    ::chmod((dir.path() / "tree").c_str(), 0755);
    ::chmod((dir.path() / "tree/locked").c_str(), 0700);
    ::chmod(visible.c_str(), 0644);
    // The measurement runs in a child process as nobody, so permission bits apply; the three
    // numbers come back as one space-separated line.
    const auto measured = testing::runAsNobody([&] {
        const SizeInfo size = DirectorySizer::measure((dir.path() / "tree").string());
        return std::to_string(size.bytes) + " " + std::to_string(size.files) + " " +
               std::to_string(size.foreignOwned);
    });
    // No value means the child could not switch user or did not finish its step.
    ASSERT_TRUE(measured.has_value());
    // tree, locked and visible belong to root: three foreign entries; only visible is counted.
    EXPECT_EQ(*measured, std::to_string(allocatedBytes(visible)) + " 1 3");
}

}  // namespace
}  // namespace tidora

// File and tree fingerprints on real temporary folders.

#include "BMCloudTests/CloudTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "BMCloud/CloudError.h"
#include "BMCloud/CloudTransfers.h"
#include "BMCloud/Fingerprint.h"
#include "BMCoding/BMCoding.h"
#include "Support/TempDir.h"

namespace tidora {

namespace {

using testing::failureOf;
using testing::TempDir;

void setTimes(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

// A fingerprint describes the entry at the path itself. For the link it reports a link, not the
// 5-byte regular file it points to. A missing path throws an "unreadable" error whose message is
// the path followed by the system's error text.
TEST(Fingerprint, DescribesTheEntryItself) {
    TempDir tmp;
    const auto file = tmp.file("f", 5);
    const auto link = tmp.link("l", file);
    const FileFingerprint fp = FileFingerprint::of(file.string());
    EXPECT_TRUE(fp.isRegularFile());
    EXPECT_EQ(fp.size, 5);
    const FileFingerprint linkFp = FileFingerprint::of(link.string());
    EXPECT_FALSE(linkFp.isRegularFile());
    // The file-type bits of mode are masked out with S_IFMT and compared against S_IFLNK, so the
    // link's own type is recorded.
    EXPECT_EQ(linkFp.mode & S_IFMT, S_IFLNK);
    EXPECT_TRUE(FileFingerprint::of(tmp.str()).isDirectory());
    // The error thrown by the call is captured, so it can be compared whole: code and message.
    const CloudError missing = failureOf([&] { (void)FileFingerprint::of(tmp.str() + "/none"); });
    EXPECT_EQ(missing, CloudError("unreadable", tmp.str() + "/none: No such file or directory"));
}

// Restoring the same mtime after a rewrite still changes the fingerprint, because the
// status-change time moves. A chmod alone changes it as well.
TEST(Fingerprint, RewriteAndChmodChangeIt) {
    TempDir tmp;
    const auto file = tmp.file("f", 5);
    // The mtime is pinned before and after the rewrite. Any difference then has to come from
    // something other than the modification time.
    setTimes(file, 1'000'000);
    const FileFingerprint before = FileFingerprint::of(file.string());
    // The new content is 5 bytes, like the original, so the size cannot explain the change either.
    std::ofstream(file, std::ios::trunc) << "yyyyy";
    setTimes(file, 1'000'000);
    EXPECT_NE(FileFingerprint::of(file.string()), before);  // the status-change time moved
    // A fresh baseline, so the next comparison isolates what the chmod changes.
    const FileFingerprint rewritten = FileFingerprint::of(file.string());
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_NE(FileFingerprint::of(file.string()), rewritten);
}

// Conversion to milliseconds truncates toward zero, not toward minus infinity. For example, -1 ns
// gives 0 ms, not -1, and -1'999'999 ns gives -1 ms, not -2.
TEST(Fingerprint, MillisecondsTruncateTowardZero) {
    const struct {
        std::int64_t nanos;
        std::int64_t millis;
    } cases[] = {{-1, 0},
                 {1'999'999, 1},
                 {-1'999'999, -1},
                 {0, 0},
                 {1'500'000'000'123'456'789, 1'500'000'000'123}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nanos);
        // All other fields keep their defaults; only mtimeNanos feeds mtimeMillis here.
        EXPECT_EQ(FileFingerprint{.mtimeNanos = c.nanos}.mtimeMillis(), c.millis);
    }
}

TEST(Fingerprint, TimesBeyondTheNanosecondRangeAreClamped) {
    TempDir tmp;
    const auto file = tmp.file("f", 1);
    setTimes(file, 32'503'680'000);  // the year 3000
    const FileFingerprint fp = FileFingerprint::of(file.string());
    // A file system without dates past 2038 stores an earlier time, which must come back exactly.
    struct stat stored {};
    ASSERT_EQ(::stat(file.c_str(), &stored), 0);
    constexpr std::int64_t nanosPerSecond = 1'000'000'000;
    // Seconds above max/1e9 (about 9'223'372'036) would overflow when multiplied into nanoseconds.
    // The fingerprint then holds int64 max instead of a wrapped value.
    if (stored.st_mtim.tv_sec > std::numeric_limits<std::int64_t>::max() / nanosPerSecond) {
        EXPECT_EQ(fp.mtimeNanos, std::numeric_limits<std::int64_t>::max());
    } else {
        // Within range the value is exact: seconds times 1e9 plus the nanosecond part.
        EXPECT_EQ(fp.mtimeNanos, stored.st_mtim.tv_sec * nanosPerSecond + stored.st_mtim.tv_nsec);
    }
}

// Entries come out level by level. Depth 1 comes first (B, a, b, c.txt), then depth 2 (a/s, a/x,
// b/y), then a/s/z. Within a level they are sorted bytewise, so upper-case "B" precedes "a".
// Folders are entries too.
TEST(Fingerprint, TreeWalkOrder) {
    TempDir tmp;
    tmp.file("top/a/x", 1);
    tmp.file("top/a/s/z", 2);
    tmp.file("top/b/y", 3);
    tmp.file("top/c.txt", 4);
    tmp.file("top/B", 5);
    const TreeFingerprint tree = TreeFingerprint::of((tmp.path() / "top").string());
    std::vector<std::string> order;
    for (const auto& entry : tree.entries) order.push_back(entry.relativePath);
    EXPECT_EQ(order,
              (std::vector<std::string>{"B", "a", "b", "c.txt", "a/s", "a/x", "a/s/z", "b/y"}));
    // Only files count: 1+2+3+4+5 = 15, and the folders add nothing.
    EXPECT_EQ(tree.totalBytes(), 15);
    // A trailing "/" gives the same relative paths.
    EXPECT_EQ(TreeFingerprint::of((tmp.path() / "top").string() + "/").entries.size(),
              order.size());
}

// A tree is refused when it holds a link anywhere, named by its relative path, and whatever the
// link's target is. It is also refused when the root is itself a link to a folder, which is not
// followed, or is a plain file.
TEST(Fingerprint, TreeRefusesLinksAndNonFolders) {
    TempDir tmp;
    tmp.file("top/a/x", 1);
    tmp.link("top/a/link", "/etc");
    tmp.link("linked", tmp.path() / "top");
    const struct {
        std::string path;
        CloudError expected;
    } cases[] = {
        {(tmp.path() / "top").string(), CloudError("unsupported_file",
                                                   "a/link is a link or special file; folders "
                                                   "containing those are not moved to the cloud")},
        {(tmp.path() / "linked").string(),
         CloudError("unsupported_file", (tmp.path() / "linked").string() + " is not a folder")},
        {(tmp.path() / "top/a/x").string(),
         CloudError("unsupported_file", (tmp.path() / "top/a/x").string() + " is not a folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case expects code "unsupported_file" with its exact message.
        EXPECT_EQ(failureOf([&] { (void)TreeFingerprint::of(c.path); }), c.expected);
    }
}

// matches compares the files and the set of folder paths but ignores folder times. Operator ==
// compares everything.
TEST(Fingerprint, MatchesComparesFilesAndFolderPaths) {
    TempDir tmp;
    tmp.file("t/a/x", 1);
    tmp.file("t/b/keep", 1);
    const std::string top = (tmp.path() / "t").string();
    const TreeFingerprint before = TreeFingerprint::of(top);
    EXPECT_TRUE(before.matches(TreeFingerprint::of(top)));

    setTimes(tmp.path() / "t/a", 12345);  // a folder touched: still matches, no longer equal
    const TreeFingerprint touched = TreeFingerprint::of(top);
    EXPECT_TRUE(before.matches(touched));
    EXPECT_FALSE(before == touched);

    // The moved file keeps its inode and size, but its relative path changes. That breaks the
    // match, and it breaks in both directions.
    std::filesystem::rename(tmp.path() / "t/a/x", tmp.path() / "t/b/x");  // moved within the tree
    EXPECT_FALSE(before.matches(TreeFingerprint::of(top)));
    EXPECT_FALSE(TreeFingerprint::of(top).matches(before));

    // Two distinct empty folders necessarily differ in inode, yet they match. So the root entry's
    // identity takes no part in matches.
    TempDir empty1, empty2;
    EXPECT_TRUE(TreeFingerprint::of(empty1.str()).matches(TreeFingerprint::of(empty2.str())));
    EXPECT_EQ(TreeFingerprint::of(empty1.str()).totalBytes(), 0);
}

TEST(Fingerprint, JsonFormRoundTripsAndIsStrict) {
    TempDir tmp;
    tmp.file("t/a", 3);
    const TreeFingerprint tree = TreeFingerprint::of((tmp.path() / "t").string());
    // A compact encoding must decode back to an equal tree, root and entries included.
    const std::string json = JSONEncoder(JsonLayout::compact).encode(tree);
    EXPECT_EQ(JSONDecoder().decode<TreeFingerprint>(json), tree);
    // The inode is the largest uint64, above the int64 range. It must decode as unsigned without
    // loss.
    const std::string file =
        R"({"device":1,"inode":18446744073709551615,"size":2,"mtimeNanos":3,"ctimeNanos":4,"mode":33188})";
    EXPECT_EQ(JSONDecoder().decode<FileFingerprint>(file).inode,
              std::numeric_limits<std::uint64_t>::max());
    // Each refused text breaks one field: a negative inode, a mode of 65536, a missing ctimeNanos,
    // or a size given as a string.
    const char* refused[] = {
        R"({"device":1,"inode":-1,"size":2,"mtimeNanos":3,"ctimeNanos":4,"mode":1})",
        R"({"device":1,"inode":1,"size":2,"mtimeNanos":3,"ctimeNanos":4,"mode":65536})",
        R"({"device":1,"inode":1,"size":2,"mtimeNanos":3,"mode":1})",
        R"({"device":1,"inode":1,"size":"2","mtimeNanos":3,"ctimeNanos":4,"mode":1})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // Decoding failures surface as CodingError, not as CloudError.
        EXPECT_THROW((void)JSONDecoder().decode<FileFingerprint>(text), CodingError);
    }
}

}  // namespace tidora

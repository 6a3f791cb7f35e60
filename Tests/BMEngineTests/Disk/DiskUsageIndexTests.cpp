/*
 * Tests for DiskUsageIndex built from a root down to a depth: which entries get records, how file
 * sizes and counts add up into recorded folders, and how cloud folders, mounts, loops, hard links,
 * unreadable and protected folders and names that are not UTF-8 are handled. The fixture gives
 * each test a fresh temporary home folder, a SafetyGuard whose standard policy treats that folder
 * as home, and helpers that turn relative names into absolute paths for node() and covers(). The
 * last tests check that refreshed() with a list of changed paths yields the same index a fresh
 * build of the changed tree would.
 */
#include "BMEngine/Disk/DiskUsageIndex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "BMCoding/BMCoding.h"
#include "BMEngine/Scan/FileWalker.h"
#include "BMEngineTests/Disk/DiskUsageTestSupport.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "SafetyGuard/SafetyGuard.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::allocatedBytes;
using testing::builtAt;
using testing::TempDir;

// home is a fresh temporary folder for each test, and guard applies the standard policy with that
// folder as home.
class DiskUsageIndexTest : public ::testing::Test {
protected:
    // Uses the overload without a thread count, with the shared fixed build time.
    DiskUsageIndex build(int depth) const {
        return DiskUsageIndex::build(home.str(), depth, builtAt);
    }
    std::string at(const std::string& relative) const { return (home.path() / relative).string(); }
    std::int64_t bytes(const std::string& relative) const {
        return allocatedBytes(home.path() / relative);
    }
    std::optional<UsageNode> node(const DiskUsageIndex& index, const std::string& relative) const {
        // An empty name means the root. at("") would end the path with a separator, which is not
        // the root's recorded form.
        return index.node(relative.empty() ? home.str() : at(relative), guard);
    }
    // Size and file count of a node; (-1, -1) when the index has none.
    std::pair<std::int64_t, std::int64_t> totals(const DiskUsageIndex& index,
                                                 const std::string& relative) const {
        const auto found = node(index, relative);
        // (-1, -1) marks "no node" so it can be compared in a single EXPECT_EQ with real totals.
        return found ? std::pair{found->sizeBytes, found->fileCount}
                     : std::pair<std::int64_t, std::int64_t>{-1, -1};
    }
    std::vector<std::string> childNames(const DiskUsageIndex& index,
                                        const std::string& relative) const {
        std::vector<std::string> names;
        const auto found = node(index, relative);
        // value() throws when the node is missing or has no children list, so a wrong expectation
        // fails the test instead of yielding an empty list.
        for (const UsageNode& child : found.value().children.value()) names.push_back(child.name);
        return names;
    }

    // home must come before guard, which reads home.str() while it is initialised.
    TempDir home;
    SafetyGuard guard{SafetyPolicy::standard(home.str())};
};

// At depth 0 the root carries the totals of every file below it (2 files) but an empty children
// list. It covers nothing, because none of its children were recorded, and "two" gets no node.
TEST_F(DiskUsageIndexTest, DepthZeroHoldsOnlyTheRoot) {
    home.file("a/b/one", 5000);
    home.file("two", 9000);
    const DiskUsageIndex index = build(0);
    EXPECT_EQ(index.root(), home.str());
    EXPECT_EQ(index.depth(), 0);
    EXPECT_EQ(index.builtAt(), builtAt);
    const auto root = node(index, "");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, home.path().filename().string());
    EXPECT_EQ(std::pair(root->sizeBytes, root->fileCount),
              std::pair(bytes("a/b/one") + bytes("two"), std::int64_t{2}));
    EXPECT_EQ(root->children, std::vector<UsageNode>{});
    EXPECT_FALSE(index.covers(home.str()));
    EXPECT_FALSE(node(index, "two"));
}

// At depth 1, a/b/deep still counts in its recorded ancestor "a". The link is an entry of its own
// blocks, not a walk into a/b, so "a" holds 3 files and the root holds 4.
TEST_F(DiskUsageIndexTest, DeeperEntriesCountInTheirRecordedAncestors) {
    home.file("a/b/deep", 5000);
    home.file("a/near", 3000);
    home.file("top", 1000);
    home.link("a/link", home.path() / "a/b");  // a link counts as a file of its own blocks
    const DiskUsageIndex index = build(1);
    const std::int64_t a = bytes("a/b/deep") + bytes("a/near") + bytes("a/link");
    EXPECT_EQ(totals(index, "a"), std::pair(a, std::int64_t{3}));
    EXPECT_EQ(totals(index, ""), std::pair(a + bytes("top"), std::int64_t{4}));
    EXPECT_EQ(totals(index, "a/b"), std::pair(std::int64_t{-1}, std::int64_t{-1}));
    // The last recorded level lists no children.
    EXPECT_EQ(node(index, "a")->children, std::vector<UsageNode>{});
    // A file has no children list at all, not an empty one.
    EXPECT_EQ(node(index, "top")->children, std::nullopt);
}

// One inode with four names: a/x, a/z, b/y and deep/1/2/3/w. Only a/x, which sorts first, carries
// the size. The other names and their folders are recorded with zeros.
TEST_F(DiskUsageIndexTest, HardLinkedFileCountsOnceUnderItsFirstPath) {
    const auto file = home.file("a/x", 20000);
    const std::int64_t size = allocatedBytes(file);
    home.mkdir("b");
    home.mkdir("deep/1/2/3");
    // ::link makes hard links to the same inode. The ASSERT stops the test if the file system
    // refuses one.
    for (const char* other : {"b/y", "a/z", "deep/1/2/3/w"})
        ASSERT_EQ(::link(file.c_str(), at(other).c_str()), 0);
    const DiskUsageIndex index = build(3);
    EXPECT_EQ(totals(index, ""), std::pair(size, std::int64_t{1}));
    EXPECT_EQ(totals(index, "a"), std::pair(size, std::int64_t{1}));
    EXPECT_EQ(totals(index, "a/x"), std::pair(size, std::int64_t{1}));
    // The names that sort after "a/x" keep records of nothing.
    EXPECT_EQ(totals(index, "a/z"), std::pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(totals(index, "b/y"), std::pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(totals(index, "deep"), std::pair(std::int64_t{0}, std::int64_t{0}));
}

// Inside a Library folder, a Mobile Documents or CloudStorage folder at or above the depth is
// recorded as an empty directory. One below the depth is not recorded, and its files are not
// counted either, which leaves Library with only "own" (1 file).
TEST_F(DiskUsageIndexTest, CloudFoldersInsideLibraryAreRecordedEmpty) {
    home.file("Library/Mobile Documents/doc", 8000);
    home.file("Library/a/b/CloudStorage/deep", 8000);  // below the depth: not counted at all
    home.file("Library/own", 1000);
    home.file("x/CloudStorage/synced", 8000);  // not in a Library folder: measured
    const DiskUsageIndex index = build(3);
    const auto cloud = node(index, "Library/Mobile Documents");
    ASSERT_TRUE(cloud);
    EXPECT_TRUE(cloud->isDirectory);
    EXPECT_EQ(std::pair(cloud->sizeBytes, cloud->fileCount),
              std::pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(totals(index, "Library"), std::pair(bytes("Library/own"), std::int64_t{1}));
    EXPECT_EQ(totals(index, "x/CloudStorage"),
              std::pair(bytes("x/CloudStorage/synced"), std::int64_t{1}));
    // cloudFolders() holds exactly these two names.
    EXPECT_EQ(DiskUsageIndex::cloudFolders(),
              (std::set<std::string, std::less<>>{"Mobile Documents", "CloudStorage"}));
}

// a/mnt gets another volume mounted on it, and a/loop gets home itself bound onto it. The test is
// skipped where mounting is not allowed.
TEST_F(DiskUsageIndexTest, MountedVolumeAndLoopGetOneRecordEach) {
    const auto outside = home.file("a/x", 10);
    const auto point = home.mkdir("a/mnt");
    testing::TestMount mount(point);
    const auto loop = home.mkdir("a/loop");
    testing::TestMount bind(loop, home.path());
    if (!mount.mounted() || !bind.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    // The file is made after mounting, so it lands on the mounted volume and not in the home tree.
    home.file("a/mnt/inside", 10000);
    const DiskUsageIndex index = build(3);
    // The mount point is recorded as an empty directory and not entered, so its contents get no
    // node.
    EXPECT_EQ(totals(index, "a/mnt"), std::pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_TRUE(node(index, "a/mnt")->isDirectory);
    EXPECT_EQ(node(index, "a/mnt/inside"), std::nullopt);
    // A folder that is its own ancestor is an entry of its own blocks, never entered.
    EXPECT_FALSE(node(index, "a/loop")->isDirectory);
    // The loop counts like a file whose size is the home folder's own allocated blocks, which
    // gives "a" 2 entries.
    EXPECT_EQ(totals(index, "a/loop"), std::pair(allocatedBytes(home.path()), std::int64_t{1}));
    EXPECT_EQ(totals(index, "a"),
              std::pair(allocatedBytes(outside) + allocatedBytes(home.path()), std::int64_t{2}));
}

// As root, it makes tree/locked readable only by its owner, then builds as nobody. home and tree
// are opened with 0755 so nobody can reach tree at all.
TEST_F(DiskUsageIndexTest, UnreadableFolderKeepsAnEmptyRecord) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to build a folder another user cannot read";
    ::chmod(home.path().c_str(), 0755);
    const auto visible = home.file("tree/visible", 10);
    home.file("tree/locked/secret", 10);
    ::chmod((home.path() / "tree").c_str(), 0755);
    ::chmod((home.path() / "tree/locked").c_str(), 0700);
    ::chmod(visible.c_str(), 0644);
    // The results are returned as text so they can leave the process that runs as nobody.
    const auto answered = testing::runAsNobody([&] {
        const DiskUsageIndex index = build(3);
        std::string text;
        for (const char* path : {"tree", "tree/locked"}) {
            const auto found = totals(index, path);
            text += std::to_string(found.first) + "/" + std::to_string(found.second) + " ";
        }
        return text + (node(index, "tree/locked/secret") ? "secret" : "-");
    });
    ASSERT_TRUE(answered.has_value());
    // "visible/1 0/0 -": tree counts only the readable file, locked is recorded as 0/0, and secret
    // has no node.
    EXPECT_EQ(*answered, std::to_string(allocatedBytes(visible)) + "/1 0/0 -");
}

// The six children are small, big, tie1, tie2, .ssh and empty. They are ordered by size, biggest
// first. .ssh is protected under the standard policy, so it carries no children list, whether
// listed as a child or asked for directly.
TEST_F(DiskUsageIndexTest, NodeListsChildrenLargestFirstAndHidesProtectedContents) {
    home.file("small", 100);
    home.file("big", 50000);
    home.file("tie1", 9000);
    home.file("tie2", 9000);
    home.file(".ssh/id_ed25519", 100);
    home.mkdir("empty");
    const DiskUsageIndex index = build(2);

    // Equal sizes keep the order in which the walk listed them.
    std::vector<std::string> listed;
    // Collects the order in which the walk lists the two 9,000-byte ties. It enters the root and
    // skips every folder below it.
    FileWalker::walk(home.str(), [&](const FileWalker::Entry& entry) {
        if (entry.depth == 1 && entry.name.starts_with("tie")) listed.push_back(entry.name);
        return entry.depth == 0 ? FileWalker::Decision::descend
                                : FileWalker::Decision::skipDescendants;
    });
    const std::vector<std::string> names = childNames(index, "");
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "big");
    // big (50,000) comes first, and the ties come next in walk order, ahead of the 100-byte
    // entries and the empty folder.
    EXPECT_EQ((std::vector<std::string>{names[1], names[2]}), listed);

    const auto root = node(index, "");
    const auto ssh = std::find_if(root->children->begin(), root->children->end(),
                                  [](const UsageNode& child) { return child.name == ".ssh"; });
    ASSERT_NE(ssh, root->children->end());
    EXPECT_TRUE(ssh->isProtected);
    EXPECT_EQ(ssh->children, std::nullopt);
    // A protected folder asked for directly has no children list; a file neither; an empty folder
    // an empty one.
    EXPECT_TRUE(node(index, ".ssh")->isProtected);
    EXPECT_EQ(node(index, ".ssh")->children, std::nullopt);
    EXPECT_EQ(node(index, "small")->children, std::nullopt);
    EXPECT_FALSE(node(index, "small")->isDirectory);
    EXPECT_EQ(node(index, "empty")->children, std::vector<UsageNode>{});
    EXPECT_EQ(node(index, "missing"), std::nullopt);
}

// Names that are not valid UTF-8 get percent-encoded in both name and path: \xfe becomes %FE, the
// space %20, '%' %25 and \xff %FF. The valid name "good" is left as it is. The encoded folder
// (16,384) sorts before bad%FF.txt (8,192) and good (4,096).
TEST_F(DiskUsageIndexTest, ANameThatIsNotUtf8IsListedPercentEncoded) {
    home.file("good", 4096);
    home.file("bad\xff.txt", 8192);
    home.file("bad\xfe 2%/inner", 16384);
    const DiskUsageIndex index = build(2);
    const UsageNode top = node(index, "").value();
    EXPECT_EQ(childNames(index, ""),
              (std::vector<std::string>{"bad%FE%202%25", "bad%FF.txt", "good"}));
    EXPECT_EQ(top.children->at(0).path, at("bad%FE%202%25"));
    EXPECT_EQ(top.children->at(0).sizeBytes, bytes("bad\xfe 2%/inner"));
    EXPECT_TRUE(top.children->at(0).isDirectory);
    EXPECT_EQ(top.sizeBytes, bytes("good") + bytes("bad\xff.txt") + bytes("bad\xfe 2%/inner"));
    // Encoding the whole node tree must succeed once the names are encoded.
    EXPECT_NO_THROW(BMCoding::encoder(false).encode(top));
}

// With depth 2, only the root (level 0) and "a" (level 1) are covered. Paths that are missing,
// that share the root's name as a prefix, that end in a separator or that lie outside the root are
// not covered.
TEST_F(DiskUsageIndexTest, CoversRecordedFoldersAboveTheLastLevel) {
    home.file("a/b/c", 10);
    const DiskUsageIndex index = build(2);
    const struct {
        std::string path;
        bool covered;
    } cases[] = {
        {home.str(), true},
        {at("a"), true},
        {at("a/b"), false},  // the last recorded level: its children were not recorded
        {at("a/missing"), false},
        {home.str() + "x", false},  // a sibling whose name begins with the root's
        {home.str() + "/", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(index.covers(c.path), c.covered);
    }
    // At depth 0 not even the root is covered.
    EXPECT_FALSE(build(0).covers(home.str()));
}

// A root written with a doubled separator, "." and a trailing slash gives the same index as the
// plain path. Roots containing ".." or relative roots give an index that answers no node, covers
// nothing and is unchanged by a refresh.
TEST_F(DiskUsageIndexTest, RootIsTakenInCanonicalForm) {
    home.file("a/b/c", 10);
    const DiskUsageIndex plain = DiskUsageIndex::build(at("a"), 2, builtAt);
    const DiskUsageIndex written = DiskUsageIndex::build(home.str() + "//a/./", 2, builtAt);
    EXPECT_EQ(written.root(), at("a"));
    EXPECT_EQ(written, plain);
    for (const std::string& root : {at("a/b/../b"), std::string("relative/a")}) {
        SCOPED_TRACE(root);
        const DiskUsageIndex refused = DiskUsageIndex::build(root, 2, builtAt);
        EXPECT_EQ(refused.node(root, guard), std::nullopt);
        EXPECT_FALSE(refused.covers(root));
        EXPECT_EQ(refused.refreshed({root + "/c"}), refused);
    }
}

// Runs `step` in a child process whose root folder is `root`; returns what it printed (nothing when
// the child failed).
std::optional<std::string> runChrooted(const std::filesystem::path& root,
                                       const std::function<std::string()>& step) {
    // In the child process, the setup step changes the root folder to root and moves to it. If
    // either call fails, it returns false before step runs.
    return testing::runInChild([&] { return ::chroot(root.c_str()) == 0 && ::chdir("/") == 0; },
                               step);
}

// As root, it runs a build at "/" inside a process whose root folder is home. It then checks that
// "/" and "/a" are covered while the file "/a/kept" is not, and that after a refresh "/a" holds 1
// file whose child path is "/a/kept", with no doubled separator.
TEST_F(DiskUsageIndexTest, TheWholeDiskAsRootAnswersForItsFolders) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to give a process a small root folder";
    const auto kept = home.file("a/kept", 5000);
    home.file("a/gone", 5000);
    const auto answered = runChrooted(home.path(), [] {
        const DiskUsageIndex index = DiskUsageIndex::build("/", 2, builtAt);
        ::unlink("/a/gone");
        const DiskUsageIndex after = index.refreshed({"/a/gone"});
        // The guard's home is /a, the folder asked for.
        const auto folder = after.node("/a", SafetyGuard(SafetyPolicy::standard("/a")));
        return std::to_string(index.covers("/")) + std::to_string(index.covers("/a")) +
               std::to_string(index.covers("/a/kept")) + " " +
               std::to_string(folder ? folder->fileCount : -1) + " " +
               (folder && folder->children ? folder->children->at(0).path : std::string());
    });
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(*answered, "110 1 /a/kept");
}

// Deleting a level-3 file takes its bytes and one file off both the root and "a". The refreshed
// index equals a fresh build, and it keeps the build time of the original.
TEST_F(DiskUsageIndexTest, RefreshSubtractsADeletedFileFromBothAncestors) {
    home.file("a/b/gone", 20000);
    home.file("a/b/kept", 1000);
    const std::int64_t gone = bytes("a/b/gone");
    const DiskUsageIndex before = build(3);
    const auto root = totals(before, "");
    const auto a = totals(before, "a");
    std::filesystem::remove(home.path() / "a/b/gone");

    const DiskUsageIndex after = before.refreshed({at("a/b/gone")});
    EXPECT_EQ(totals(after, ""), std::pair(root.first - gone, root.second - 1));
    EXPECT_EQ(totals(after, "a"), std::pair(a.first - gone, a.second - 1));
    EXPECT_EQ(childNames(after, "a/b"), std::vector<std::string>{"kept"});
    EXPECT_EQ(after, build(3));
    // The old index is a value of its own.
    EXPECT_EQ(totals(before, "a"), a);
    EXPECT_EQ(after.builtAt(), builtAt);
}

TEST_F(DiskUsageIndexTest, RefreshOfAFolderAndAPathInsideItCountsTheFolderOnce) {
    home.file("one/two/three/f", 20000);
    home.file("one/other", 1000);
    home.file("stay", 1000);
    const DiskUsageIndex before = build(3);
    // A deleted level-2 folder and a path in it: the level-1 folder above them is re-measured.
    std::filesystem::remove_all(home.path() / "one/two");
    // The first refresh starts from before and is reported with both the deleted folder and a path
    // inside it.
    EXPECT_EQ(before.refreshed({at("one/two/three/f"), at("one/two")}), build(3));
    // A deleted level-1 folder and a path in it: subtracted once; the inner path then finds only the
    // root.
    std::filesystem::remove_all(home.path() / "one");
    // The second refresh also starts from before, not from the result of the first, and reports a
    // level-1 folder along with a path inside it.
    const DiskUsageIndex after = before.refreshed({at("one"), at("one/two/three/f")});
    EXPECT_EQ(totals(after, ""), std::pair(bytes("stay"), std::int64_t{1}));
    EXPECT_EQ(after, build(3));
}

// The root itself, paths outside it, a sibling sharing its name as a prefix and a new entry
// directly below the root leave the index unchanged, even though new-at-top now exists on disk.
TEST_F(DiskUsageIndexTest, RefreshReMeasuresOnlyBelowRecordedFolders) {
    home.file("a/f", 1000);
    const DiskUsageIndex before = build(3);
    home.file("new-at-top", 5000);
    home.file("a/new", 7000);
    // The root itself, paths outside it and new entries directly below it change nothing.
    EXPECT_EQ(before.refreshed({home.str(), "/elsewhere/x", home.str() + "x/a", at("new-at-top")}),
              before);
    // A new file in a recorded folder re-measures that folder and raises the root by the difference;
    // naming the folder as well changes nothing more.
    const DiskUsageIndex after = before.refreshed({at("a/new"), at("a"), at("new-at-top")});
    EXPECT_EQ(totals(after, ""),
              std::pair(totals(before, "").first + bytes("a/new"), std::int64_t{2}));
    EXPECT_EQ(totals(after, "a"), std::pair(bytes("a/f") + bytes("a/new"), std::int64_t{2}));
    EXPECT_EQ(totals(after, "new-at-top"), std::pair(std::int64_t{-1}, std::int64_t{-1}));
}

}  // namespace
}  // namespace tidora

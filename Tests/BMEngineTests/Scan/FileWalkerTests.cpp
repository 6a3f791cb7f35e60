/*
 * Pins down what FileWalker::walk reports and in what order: the root first at depth zero, each
 * folder before its entries, links reported but not followed, and folders that are unreadable,
 * mount points or their own ancestors reported but not entered. walkAll records every entry and
 * can ask the walker to skip one path's descendants; paths and sorted reduce the result to lists
 * the tests can compare as sets of paths.
 */
#include "BMEngine/Scan/FileWalker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// Records every entry in callback order and answers skipDescendants only for the entry whose path
// equals skip.
std::vector<FileWalker::Entry> walkAll(const std::string& root, const std::string& skip = {}) {
    std::vector<FileWalker::Entry> entries;
    FileWalker::walk(root, [&](const FileWalker::Entry& entry) {
        entries.push_back(entry);
        return entry.path == skip ? FileWalker::Decision::skipDescendants
                                  : FileWalker::Decision::descend;
    });
    return entries;
}

std::vector<std::string> paths(const std::vector<FileWalker::Entry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.path);
    return result;
}

// Sorting removes any dependence on the order in which the entries of one folder are read.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST(FileWalker, VisitsRootFirstAndEachFolderBeforeItsEntries) {
    TempDir dir;
    dir.file("a/x", 1);
    dir.file("a/deeper/y", 1);
    dir.file("b", 1);
    dir.link("link", dir.path() / "a");
    const std::string root = dir.str();

    const auto entries = walkAll(root);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].path, root);
    // The root's name is the whole path it was given, not its last component.
    EXPECT_EQ(entries[0].name, root);
    EXPECT_EQ(entries[0].depth, 0);
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(sorted(paths(entries)), sorted({root, root + "/a", root + "/a/x", root + "/a/deeper",
                                              root + "/a/deeper/y", root + "/b", root + "/link"}));

    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < entries.size(); ++i) position[entries[i].path] = i;
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.path);
        if (entry.depth == 0) continue;
        // The parent is the path up to the last slash; it must have an earlier position, which
        // shows a folder is visited before its entries.
        const std::string parent = entry.path.substr(0, entry.path.rfind('/'));
        EXPECT_LT(position.at(parent), position.at(entry.path));
        EXPECT_EQ(entry.name, entry.path.substr(entry.path.rfind('/') + 1));
        // Depth counts the slashes after the root prefix, e.g. root + "/a/deeper/y" has three and
        // so depth 3.
        EXPECT_EQ(entry.depth,
                  static_cast<int>(std::count(entry.path.begin() + static_cast<long>(root.size()),
                                              entry.path.end(), '/')));
    }
    const auto& link = entries[position.at(root + "/link")];
    // The link points at folder a but is reported as a link, with no folder flag.
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isDirectory);
}

TEST(FileWalker, SkippingAFolderHidesItsEntriesButNotItself) {
    TempDir dir;
    dir.file("a/x");
    dir.file("b");
    const std::string root = dir.str();
    // Skipping a hides a/x, while a itself is still reported.
    EXPECT_EQ(sorted(paths(walkAll(root, root + "/a"))), sorted({root, root + "/a", root + "/b"}));
    // The same answer for a file changes nothing.
    EXPECT_EQ(sorted(paths(walkAll(root, root + "/b"))),
              sorted({root, root + "/a", root + "/a/x", root + "/b"}));
}

TEST(FileWalker, RootThatIsALinkIsReportedAndNotFollowed) {
    TempDir dir;
    dir.file("target/inside");
    const auto link = dir.link("link", dir.path() / "target");
    const auto entries = walkAll(link.string());
    // A link given as root yields exactly one entry and nothing from its target.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isSymlink);
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[0].name, link.string());
}

TEST(FileWalker, MissingRootIsNotVisited) {
    TempDir dir;
    // Neither a missing root nor an empty argument calls the callback.
    EXPECT_TRUE(walkAll(dir.str() + "/missing").empty());
    EXPECT_TRUE(walkAll("").empty());
}

TEST(FileWalker, EntriesCarryTheirOwnStatus) {
    TempDir dir;
    const auto file = dir.file("one", 1);
    // A second name for the file raises its link count to 2.
    ASSERT_EQ(::link(file.c_str(), (dir.path() / "two").c_str()), 0);
    // The 700,000,000 ns fraction is set so the test can check that modified keeps whole seconds
    // only.
    testing::setModified(file, 1700000000, 700000000);
    const auto entries = walkAll(dir.str());
    const auto one =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "one"; });
    ASSERT_NE(one, entries.end());
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    // allocatedBytes follows st_blocks times 512, while logicalBytes is the one-byte length.
    EXPECT_EQ(one->allocatedBytes, static_cast<std::int64_t>(status.st_blocks) * 512);
    EXPECT_EQ(one->logicalBytes, 1);
    EXPECT_EQ(one->modified,
              Date::fromMicrosecondsSince1970(1700000000LL * 1000000));  // fraction dropped
    EXPECT_EQ(one->linkCount, 2u);
    EXPECT_EQ(one->inode, static_cast<std::uint64_t>(status.st_ino));
    EXPECT_EQ(one->device, static_cast<std::uint64_t>(status.st_dev));
    EXPECT_EQ(one->owner, ::getuid());
    EXPECT_FALSE(one->isDirectory);
    EXPECT_FALSE(one->isSymlink);
}

TEST(FileWalker, WalksTreesDeeperThanItsOpenFolderLimit) {
    TempDir dir;
    std::string relative = "d";
    // Builds 120 nested d folders; leaf goes at the bottom and side two levels down.
    for (int i = 1; i < 120; ++i) relative += "/d";
    dir.file(relative + "/leaf", 1);
    dir.file("d/d/side", 1);
    const auto entries = walkAll(dir.str());
    // The root, 120 folders, leaf and side make 123 entries; leaf under 120 folders sits at depth
    // 121.
    ASSERT_EQ(entries.size(), 1u + 120u + 2u);
    const auto leaf = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.name == "leaf"; });
    ASSERT_NE(leaf, entries.end());
    EXPECT_EQ(leaf->path, dir.str() + "/" + relative + "/leaf");
    EXPECT_EQ(leaf->depth, 121);
}

TEST(FileWalker, UnreadableFolderIsVisitedButNotEntered) {
    if (!testing::isRoot()) GTEST_SKIP() << "needs root to build a folder another user cannot read";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    dir.file("locked/secret", 1);
    dir.file("open/visible", 1);
    ::chmod((dir.path() / "locked").c_str(), 0700);
    ::chmod((dir.path() / "open").c_str(), 0755);
    ::chmod((dir.path() / "open/visible").c_str(), 0644);
    // Runs as nobody so permission bits apply; paths are joined by newlines so that a match ending
    // in a newline means the whole path.
    const auto walked = testing::runAsNobody([&] {
        std::string out;
        for (const auto& path : paths(walkAll(dir.str()))) out += path + "\n";
        return out;
    });
    ASSERT_TRUE(walked.has_value());
    const std::string root = dir.str();
    EXPECT_NE(walked->find(root + "/locked\n"), std::string::npos);
    // secret lies inside the folder nobody cannot read, so it must never be reported.
    EXPECT_EQ(walked->find(root + "/locked/secret"), std::string::npos);
    EXPECT_NE(walked->find(root + "/open/visible\n"), std::string::npos);
}

TEST(FileWalker, MountPointIsVisitedButNotEntered) {
    TempDir dir;
    dir.file("a/x");
    const auto point = dir.mkdir("a/mnt");
    testing::TestMount mount(point);
    if (!mount.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    // A file written into the tmpfs must stay absent, which shows the walker stops at the mount
    // point.
    std::ofstream(point / "inside") << "x";
    const std::string root = dir.str();
    const auto entries = walkAll(root);
    EXPECT_EQ(sorted(paths(entries)), sorted({root, root + "/a", root + "/a/x", root + "/a/mnt"}));
}

TEST(FileWalker, FolderThatIsItsOwnAncestorIsNotEntered) {
    TempDir dir;
    dir.file("a/x");
    const auto loop = dir.mkdir("a/loop");
    testing::TestMount bind(loop, dir.path());
    if (!bind.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    const std::string root = dir.str();
    const auto entries = walkAll(root);
    EXPECT_EQ(sorted(paths(entries)), sorted({root, root + "/a", root + "/a/x", root + "/a/loop"}));
    const auto loopEntry = std::find_if(entries.begin(), entries.end(),
                                        [](const auto& e) { return e.name == "loop"; });
    ASSERT_NE(loopEntry, entries.end());
    // The loop is reported without the folder flag, so a callback does not treat it as a folder.
    EXPECT_FALSE(loopEntry->isDirectory);
}

}  // namespace
}  // namespace tidora

// The sizer's parallel walk against the one-thread walk of the same tree.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <string>
#include <utility>

#include "BMEngine/Scan/DirectorySizer.h"
#include "BMEngine/Scan/FileWalker.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "Support/TempDir.h"
#include "Support/WideTree.h"

namespace tidora {
namespace {

using testing::TempDir;

// The measurement as one sequential walk makes it: every entry visited, files and hard links once.
SizeInfo walkedSize(const std::string& root) {
    SizeInfo size;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    FileWalker::walk(root, [&](const FileWalker::Entry& entry) {
        if (!size.latestModification || entry.modified > *size.latestModification) {
            size.latestModification = entry.modified;
        }
        if (entry.owner != ::getuid()) ++size.foreignOwned;
        if (entry.isDirectory || entry.isSymlink) return FileWalker::Decision::descend;
        if (entry.linkCount > 1 && !seen.insert({entry.device, entry.inode}).second) {
            return FileWalker::Decision::descend;
        }
        size.bytes += entry.allocatedBytes;
        ++size.files;
        return FileWalker::Decision::descend;
    });
    return size;
}

// A tree wide and deep enough that the sizer brings in its helpers: packages of small files,
// hard links across folders, links, and one long chain of folders.
void buildTree(const TempDir& dir) {
    testing::addPackages(dir, "node_modules");
    testing::addFolderChain(dir, 80);
    if (testing::isRoot()) testing::giveToNobody(dir.path() / "node_modules/p7/lib2/f3");
}

TEST(DirectorySizerThreads, ParallelWalkEqualsTheSequentialWalk) {
    TempDir dir;
    buildTree(dir);
    const SizeInfo expected = walkedSize(dir.str());
    ASSERT_GT(expected.files, 2500);
    for (const int threads : {1, 2, 3, 8, 16}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", round " + std::to_string(round));
            EXPECT_EQ(DirectorySizer::measure(dir.str(), threads), expected);
        }
    }
    EXPECT_EQ(DirectorySizer::measure(dir.str()), expected);
}

TEST(DirectorySizerThreads, FewDescriptorsStillMeasureEverything) {
    TempDir dir;
    buildTree(dir);
    const SizeInfo expected = walkedSize(dir.str());
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit reduced = original;
    reduced.rlim_cur = std::min<rlim_t>(original.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &reduced), 0);
    const SizeInfo measured = DirectorySizer::measure(dir.str(), 8);
    ::setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_EQ(measured, expected);
}

TEST(DirectorySizerThreads, ConcurrentMeasurementsDoNotDisturbEachOther) {
    TempDir dir;
    buildTree(dir);
    const SizeInfo expected = walkedSize(dir.str());
    std::vector<SizeInfo> results(6);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&, i] { results[i] = DirectorySizer::measure(dir.str(), 4); });
        }
    }
    for (const SizeInfo& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tidora

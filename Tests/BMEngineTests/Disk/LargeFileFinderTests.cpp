/*
 * Tests for ExcludedFolders matching and for LargeFileFinder, which walks a home folder and
 * reports files at or above a size threshold measured in allocated bytes. Files are created in a
 * temporary home folder with modification times set relative to a fixed `now`, and each finder is
 * built through one helper with adjustable threshold, minimum age, limit and exclusions. The
 * expected results cover the size and age cut-offs, the folders that are skipped, the ordering and
 * limit of the results, and the folders passed to the progress callback.
 */
#include "BMEngine/Disk/LargeFileFinder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "BMEngine/Scan/FileWalker.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::allocatedBytes;
using testing::TempDir;
using Found = LargeFileFinder::Found;

constexpr std::int64_t now = 1'800'000'000;
// Converts whole seconds to a Date in microseconds.
Date at(std::int64_t seconds) { return Date::fromMicrosecondsSince1970(seconds * 1'000'000); }

// A file of `bytes` bytes, all of them allocated, last changed at `modified`.
std::filesystem::path file(const TempDir& home, const std::string& relative, std::size_t bytes,
                           std::int64_t modified = now - 86'400) {
    // The default time is exactly one day (86,400 s) before `now`, which is old enough for every
    // test that does not set an age.
    const auto path = home.file(relative, bytes);
    testing::setModified(path, modified);
    return path;
}

std::vector<std::string> paths(const std::vector<Found>& finds) {
    std::vector<std::string> out;
    for (const Found& find : finds) out.push_back(find.path);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

LargeFileFinder finder(const TempDir& home, std::int64_t minBytes,
                       std::optional<std::int64_t> minAgeDays = {}, std::int64_t limit = 300,
                       const std::vector<std::string>& excluded = {}) {
    // The defaults are a limit of 300, no minimum age and no excluded folders.
    return LargeFileFinder(home.str(), minBytes, minAgeDays, limit, excluded);
}

// Each listed path matches only the same whole path, ignoring case and Unicode composition, never
// its subfolders or longer names; an empty list matches nothing.
TEST(ExcludedFolders, MatchWholePathsIgnoringCaseAndComposition) {
    const ExcludedFolders excluded({"/Users/u/Work", "/Users/u/Caf\u00e9/", "/Users/u/\u00c5r"});
    const struct {
        const char* path;
        bool excluded;
    } cases[] = {
        {"/Users/u/Work", true},        {"/users/U/WORK", true},     {"/Users/u/Work2", false},
        {"/Users/u/Work/inner", false},  // the walk never reaches it: the folder itself is skipped
        {"/Users/u/Caf\u00e9", false},  // a trailing "/" in the list matches nothing the walk gives
        {"/Users/u/Caf\u00e9/", true},  {"/Users/u/A\u030ar", true},  // decomposed form of the same letters
        {"/Users/u/a\u030aR", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(excluded.contains(c.path), c.excluded);
    }
    EXPECT_FALSE(ExcludedFolders().contains("/"));
}

// The threshold is inclusive and compared with allocated bytes, and each finding carries path,
// size and modification time.
TEST(LargeFileFinder, ReportsFilesFromTheAllocatedThreshold) {
    TempDir home;
    const auto big = file(home, "Downloads/big.iso", 40'000);
    const std::int64_t size = allocatedBytes(big);
    ASSERT_GE(size, 40'000);
    const auto empty = file(home, "empty.bin", 0);
    // A sparse file counts what it occupies, not its length.
    const auto sparse = home.path() / "sparse.img";
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The file is 1 GiB long, yet it occupies almost no blocks, so it stays below the threshold.
    ASSERT_EQ(::ftruncate(fd, 1 << 30), 0);
    ::close(fd);
    testing::setModified(sparse, now - 86'400);

    EXPECT_EQ(finder(home, size).find(at(now)),
              (std::vector<Found>{{big.string(), size, at(now - 86'400)}}));
    EXPECT_EQ(finder(home, size + 1).find(at(now)), std::vector<Found>{});
    // A threshold of 0 or below is 1: every file that occupies blocks, no empty or unallocated one.
    for (const std::int64_t minBytes : {0, -5}) {
        const LargeFileFinder any = finder(home, minBytes);
        // The threshold stored on the finder is the one already raised to 1.
        EXPECT_EQ(any.minBytes, 1);
        EXPECT_EQ(paths(any.find(at(now))), std::vector<std::string>{big.string()});
    }
    (void)empty;
}

// Thirty days is 2,592,000 s: a file exactly that old qualifies, while one second younger does
// not.
TEST(LargeFileFinder, MinimumAgeCountsWholeDaysBeforeNow) {
    TempDir home;
    const auto old = file(home, "old.bin", 8192, now - 30 * 86'400);
    const auto recent = file(home, "recent.bin", 8192, now - 30 * 86'400 + 1);
    const auto today = file(home, "today.bin", 8192, now);
    EXPECT_EQ(paths(finder(home, 1, 30).find(at(now))), std::vector<std::string>{old.string()});
    EXPECT_EQ(sorted(paths(finder(home, 1).find(at(now)))),
              sorted({old.string(), recent.string(), today.string()}));
}

// Library and Applications are skipped only directly inside the home folder. Hidden folders and
// files, build and dependency folders, .app and .photoslibrary bundles and excluded folders are
// skipped everywhere. "work" excludes Work but not Work2, and a listed path with a trailing "/"
// excludes nothing.
TEST(LargeFileFinder, KeepsOutOfManagedHiddenAndBundleFolders) {
    TempDir home;
    for (const char* skipped :
         {"Library/a.bin", "Applications/a.bin", ".Trash/a.bin", ".cache/a.bin",
          "p/node_modules/a.bin", "p/.build/a.bin", "p/Pods/a.bin", "p/DerivedData/a.bin",
          "p/.git/a.bin", "X.app/a.bin", "Photos.photoslibrary/a.bin", "p/.backup.img",
          "Work/a.bin", "Excluded Too/a.bin"}) {
        file(home, skipped, 8192);
    }
    const auto reported = {file(home, "Projects/Library/big.iso", 8192),
                           file(home, "Work2/a.bin", 8192),
                           file(home, "p/Applications/a.bin", 8192)};
    // A link to a big file is not reported; two hard links to one are, each in full.
    const auto linked = file(home, "p/one.bin", 8192);
    ASSERT_EQ(::link(linked.c_str(), (home.path() / "p/two.bin").c_str()), 0);
    home.link("p/link.bin", linked);

    const auto finds =
        finder(home, 1, {}, 300,
               {(home.path() / "work").string(), (home.path() / "Excluded Too/").string(),
                (home.path() / "excluded too").string()})
            .find(at(now));
    std::vector<std::string> expected{linked.string(), (home.path() / "p/two.bin").string()};
    for (const auto& path : reported) expected.push_back(path.string());
    EXPECT_EQ(sorted(paths(finds)), sorted(expected));
}

// Files are kept largest first, with ties left in walk order, and cut to the limit; a limit of 0
// or below gives nothing. The fixed seed keeps the file sizes the same on every run.
TEST(LargeFileFinder, KeepsTheLargestInWalkOrder) {
    TempDir home;
    std::mt19937 random(7);
    for (int i = 0; i < 60; ++i) {
        // Few distinct sizes, so that many finds tie.
        file(home, "f" + std::to_string(i % 5) + "/file" + std::to_string(i),
             4096 * (1 + random() % 4));
    }
    // What the finder must give: every file in walk order, sorted stably by size.
    std::vector<Found> all;
    FileWalker::walk(home.str(), [&](const FileWalker::Entry& entry) {
        if (!entry.isDirectory)
            all.push_back(Found{entry.path, entry.allocatedBytes, entry.modified});
        return FileWalker::Decision::descend;
    });
    std::stable_sort(all.begin(), all.end(),
                     [](const Found& a, const Found& b) { return a.sizeBytes > b.sizeBytes; });
    ASSERT_EQ(all.size(), 60u);
    for (const std::int64_t limit : {0, 1, 7, 59, 60, 300}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::vector<Found> expected(all.begin(),
                                          all.begin() + std::min<std::int64_t>(limit, 60));
        EXPECT_EQ(finder(home, 1, {}, limit).find(at(now)), expected);
    }
    EXPECT_EQ(finder(home, 1, {}, -1).find(at(now)), std::vector<Found>{});
}

// Only folders at depths 1 to 3 are passed to the callback. Hidden folders and anything inside
// Library are left out, though Library itself is passed, and so is node_modules, even though no
// files are reported from it.
TEST(LargeFileFinder, ReportsFoldersOfTheFirstThreeLevelsToTheCallback) {
    TempDir home;
    home.mkdir("Library/Caches");
    home.mkdir(".config/x");
    home.mkdir("a/b/c/d");
    home.mkdir("a/node_modules");
    std::vector<std::string> folders;
    finder(home, 1).find(at(now), [&](const std::string& path) { folders.push_back(path); });
    const std::string h = home.str();
    EXPECT_EQ(sorted(folders), (std::vector<std::string>{h + "/Library", h + "/a", h + "/a/b",
                                                         h + "/a/b/c", h + "/a/node_modules"}));
}

}  // namespace
}  // namespace tidora

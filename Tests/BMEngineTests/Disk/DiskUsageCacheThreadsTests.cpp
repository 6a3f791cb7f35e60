// The disk-usage cache: which folders may be measured, how indexes are shared between requests and
// over time, and how changes reach them. Builds walk on threads of their own, so all but the
// refusals are in DiskUsageCacheThreads.

#include "BMEngine/Disk/DiskUsageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BMEngineTests/TestSupport.h"
#include "BMProtocol/BMError.h"
#include "SafetyGuard/SafetyPolicy.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::Gate;
namespace fs = std::filesystem;

// A home folder with a/b/c/d nested folders holding files at each level (the deepest larger) and
// Downloads with one large file; a cache over it whose builds are counted and may be held.
struct UsageHome {
    // The cache captures this and home.string(), so it must stay declared after tmp, home, clock,
    // builds, entered and release: members are initialised in declaration order.
    testing::TempDir tmp;
    fs::path home = tmp.mkdir("home");
    testing::FakeClock clock;
    // Counts calls to the build function. It is atomic because builds run on threads of their own.
    std::atomic<int> builds = 0;
    // Each build opens entered once it starts, then blocks in release.wait(). The constructor
    // opens release unless holdFirstBuild is set, in which case a test holds the build until it
    // opens release itself.
    Gate entered;
    Gate release;
    DiskUsageCache cache{home.string(), SafetyGuard(SafetyPolicy::standard(home.string())),
                         clock.function(), [this](const std::string& root, int depth, Date now) {
                             ++builds;
                             entered.open();
                             release.wait();
                             // The last argument is the thread count, so each build walks on a
                             // single thread.
                             return DiskUsageIndex::build(root, depth, now, 1);
                         }};

    // Home holds 5 files. "a" holds 4 of them (50,000 bytes asked for), so Downloads with its
    // single 100,000-byte file sorts ahead of "a". Inside "a", b holds 40,000 against one's
    // 10,000.
    explicit UsageHome(bool holdFirstBuild = false) {
        file("a/one", 10'000);
        file("a/b/two", 10'000);
        file("a/b/c/three", 10'000);
        file("a/b/c/d/four", 20'000);
        file("Downloads/big.iso", 100'000);
        if (!holdFirstBuild) release.open();
    }
    fs::path file(const std::string& relative, std::size_t bytes) {
        return tmp.file("home/" + relative, bytes);
    }
    fs::path path(const std::string& relative) const { return home / relative; }
    // value_or gives nodes without a children list (files and protected folders) an empty name
    // list instead of throwing.
    static std::vector<std::string> childNames(const UsageNode& node) {
        std::vector<std::string> names;
        for (const UsageNode& child : node.children.value_or(std::vector<UsageNode>{}))
            names.push_back(child.name);
        return names;
    }
};

// Each refused path must throw BMError before any walk starts. "/" and the temp root lie outside
// home. The sibling "home-other" begins with home's name but is reported as missing. "~/escape" is
// a link leading out of home. An empty path yields a message with an empty name in front.
TEST(DiskUsageCache, MeasuresOnlyTheHomeFolderAndApplications) {
    UsageHome usage;
    usage.tmp.file("elsewhere/file", 10);
    // escape is a link from inside home to a folder outside it, so following it would leave the
    // home folder.
    usage.tmp.link("home/escape", usage.tmp.path() / "elsewhere");
    const std::string outside = "Disk usage is available for your home folder and /Applications";
    const struct {
        std::string path;
        BMError expected;
    } cases[] = {
        {"/", BMError(BMErrorCode::invalidRequest, outside)},
        {usage.tmp.str(), BMError(BMErrorCode::invalidRequest, outside)},
        {usage.home.string() + "-other",
         BMError(BMErrorCode::invalidRequest, usage.home.string() + "-other does not exist")},
        {"~/escape", BMError(BMErrorCode::invalidRequest, outside)},
        {"~/missing", BMError(BMErrorCode::invalidRequest, "~/missing does not exist")},
        {"", BMError(BMErrorCode::invalidRequest, " does not exist")},
        // Never cut at the NUL, which would leave the home folder.
        {std::string("~\0/nowhere", 10),
         BMError(BMErrorCode::invalidRequest, "A path cannot contain a NUL character")},
        {usage.home.string() + std::string("\0", 1),
         BMError(BMErrorCode::invalidRequest, "A path cannot contain a NUL character")},
    };
    // ADD_FAILURE only runs if usage() returns instead of throwing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            usage.cache.usage(c.path);
            ADD_FAILURE() << "answered";
        } catch (const BMError& error) {
            EXPECT_EQ(error, c.expected);
        }
    }
    // A refusal never reaches the build function.
    EXPECT_EQ(usage.builds, 0);
}

// Without any index, a noted change is dropped instead of being queued.
TEST(DiskUsageCache, ChangesWaitOnlyForAnIndex) {
    UsageHome usage;
    usage.cache.noteChanges({"/a"});
    EXPECT_TRUE(usage.cache.pendingChanges().empty());
}

// The first request builds one index rooted at home. The second request, written with a trailing
// slash, is answered from that same index, as builds stays 1 shows.
TEST(DiskUsageCacheThreads, AnswersAFolderWithItsChildrenLargestFirst) {
    UsageHome usage;
    const UsageNode top = usage.cache.usage("~");
    EXPECT_EQ(top.path, usage.home.string());
    EXPECT_EQ(top.name, "home");
    EXPECT_TRUE(top.isDirectory);
    EXPECT_EQ(top.fileCount, 5);
    const std::vector<std::string> names = UsageHome::childNames(top);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Downloads");

    const UsageNode a = usage.cache.usage("~/a/");
    EXPECT_EQ(a.path, usage.path("a").string());
    EXPECT_EQ(a.fileCount, 4);
    EXPECT_EQ(UsageHome::childNames(a), (std::vector<std::string>{"b", "one"}));
    EXPECT_EQ(usage.builds, 1);
}

// All requests run at the same clock time, so both indexes share one build time. That is what lets
// a single advance make both of them stale together.
TEST(DiskUsageCacheThreads, AnIndexAnswersTwoLevelsDownForTenMinutes) {
    UsageHome usage;
    usage.cache.usage("~");
    usage.cache.usage("~/a");
    usage.cache.usage(usage.path("a/b").string());
    EXPECT_EQ(usage.builds, 1);

    // Three levels below the indexed folder is beyond what its index can answer with children.
    const UsageNode c = usage.cache.usage("~/a/b/c");
    // a/b/c lies three levels below home, so a second build is needed.
    EXPECT_EQ(usage.builds, 2);
    EXPECT_EQ(UsageHome::childNames(c), (std::vector<std::string>{"d", "three"}));
    EXPECT_EQ(usage.cache.indexCount(), 2u);

    // 600 after building, the indexes still answer. One more unit (601) makes them too old, and
    // the request for ~/a rebuilds.
    usage.clock.advance(600);
    usage.cache.usage("~/a");
    EXPECT_EQ(usage.builds, 2);
    usage.clock.advance(1);
    usage.cache.usage("~/a");
    EXPECT_EQ(usage.builds, 3);
    // Both old indexes went; the new one is rooted at the folder asked for.
    EXPECT_EQ(usage.cache.indexCount(), 1u);
}

// A change noted while an index exists is queued. The next request applies it to the index without
// calling the build function, so builds stays 1 while the two removed files leave the totals.
TEST(DiskUsageCacheThreads, ChangedPathsAreTakenUpByTheNextRequestWithoutANewWalk) {
    UsageHome usage;
    // junk holds two files, one of them a level deeper (y/z), so removing junk takes away both
    // files.
    usage.file("Library/Caches/junk/x", 10'000);
    usage.file("Library/Caches/junk/y/z", 10'000);
    const UsageNode before = usage.cache.usage("~");
    fs::remove_all(usage.path("Library/Caches/junk"));
    usage.cache.noteChanges({usage.path("Library/Caches/junk").string()});
    EXPECT_EQ(usage.cache.pendingChanges(),
              std::vector<std::string>{usage.path("Library/Caches/junk").string()});

    const UsageNode after = usage.cache.usage("~");
    EXPECT_EQ(after.fileCount, before.fileCount - 2);
    EXPECT_LT(after.sizeBytes, before.sizeBytes);
    // junk was the only entry in Caches, so after the refresh Caches lists no children.
    EXPECT_TRUE(UsageHome::childNames(usage.cache.usage("~/Library/Caches")).empty());
    EXPECT_TRUE(usage.cache.pendingChanges().empty());
    EXPECT_EQ(usage.builds, 1);
}

// The first build is held. The second request falls in the region of the running build, and the
// test expects it to wait for that build and not start its own.
TEST(DiskUsageCacheThreads, RequestsForTheRegionOfARunningBuildWaitForIt) {
    UsageHome usage(true);
    UsageNode top;
    UsageNode below;
    std::thread first([&] { top = usage.cache.usage("~"); });
    // Waiting for entered makes sure the first build is running before the second request arrives.
    usage.entered.wait();
    std::thread second([&] { below = usage.cache.usage("~/a/b"); });
    // Releasing only after the second request is waiting keeps it from arriving after the build is
    // done, which would also pass without checking the wait.
    usage.cache.waitUntilWaiting(1);
    usage.release.open();
    first.join();
    second.join();

    EXPECT_EQ(usage.builds, 1);
    EXPECT_EQ(top.fileCount, 5);
    EXPECT_EQ(below.path, usage.path("a/b").string());
    // a/b holds two, three and four, all taken from the one index built at home.
    EXPECT_EQ(below.fileCount, 3);
    EXPECT_EQ(usage.cache.indexCount(), 1u);
}

// The walk's own exception comes out of usage() unchanged, no index is kept, and the next request
// builds again.
TEST(DiskUsageCache, AFailedBuildFailsItsRequestAndIsNotKept) {
    testing::TempDir tmp;
    const std::string home = tmp.mkdir("home").string();
    testing::FakeClock clock;
    int attempts = 0;
    DiskUsageCache cache(home, SafetyGuard(SafetyPolicy::standard(home)), clock.function(),
                         [&](const std::string& root, int depth, Date now) {
                             // Only the first call throws. The second builds normally.
                             if (++attempts == 1) throw std::runtime_error("walk failed");
                             return DiskUsageIndex::build(root, depth, now, 1);
                         });
    EXPECT_THROW(cache.usage("~"), std::runtime_error);
    EXPECT_EQ(cache.indexCount(), 0u);
    EXPECT_EQ(cache.usage("~").path, home);
    EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace tidora

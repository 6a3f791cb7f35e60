// Disk usage through the engine: which folders may be measured, how indexes are shared between
// requests and over time, and how changes reach them. Builds and refreshes walk on threads of
// their own, so all but the refusals are in EngineUsageThreads.

#include <gtest/gtest.h>

#include <thread>

#include "EngineServicesSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct UsageHome : ServicesHome {
    std::unique_ptr<Engine> engine = ServicesHome::engine();
    std::shared_ptr<std::atomic<int>> builds = std::make_shared<std::atomic<int>>(0);
    Gate entered;
    Gate release;

    // a/b/c/d nested folders with files at each level (the deepest larger); Downloads with one large
    // file.
    explicit UsageHome(bool holdFirstBuild = false) {
        file("a/one", 10'000);
        file("a/b/two", 10'000);
        file("a/b/c/three", 10'000);
        file("a/b/c/d/four", 20'000);
        file("Downloads/big.iso", 100'000);
        if (!holdFirstBuild) release.open();
        EngineServicesTestAccess::countBuilds(*engine, builds, [this] {
            entered.open();
            release.wait();
        });
    }
    std::vector<std::string> childNames(const UsageNode& node) {
        std::vector<std::string> names;
        for (const UsageNode& child : node.children.value_or(std::vector<UsageNode>{})) names.push_back(child.name);
        return names;
    }
};

TEST(EngineUsage, MeasuresOnlyTheHomeFolderAndApplications) {
    UsageHome home;
    home.tmp().file("elsewhere/file", 10);
    home.tmp().link("home/escape", home.tmp().path() / "elsewhere");
    const std::string outside = "Disk usage is available for your home folder and /Applications";
    const struct {
        std::string path;
        BMError expected;
    } cases[] = {
        {"/", BMError(BMErrorCode::invalidRequest, outside)},
        {home.tmp().str(), BMError(BMErrorCode::invalidRequest, outside)},
        {home.home().string() + "-other", BMError(BMErrorCode::invalidRequest,
                                                  home.home().string() + "-other does not exist")},
        {"~/escape", BMError(BMErrorCode::invalidRequest, outside)},
        {"~/missing", BMError(BMErrorCode::invalidRequest, "~/missing does not exist")},
        {"", BMError(BMErrorCode::invalidRequest, " does not exist")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorOf([&] { home.engine->diskUsage(c.path); }), c.expected);
    }
    EXPECT_EQ(*home.builds, 0);
}

TEST(EngineUsageThreads, AnswersAFolderWithItsChildrenLargestFirst) {
    UsageHome home;
    const UsageNode top = home.engine->diskUsage("~");
    EXPECT_EQ(top.path, home.home().string());
    EXPECT_EQ(top.name, "home");
    EXPECT_TRUE(top.isDirectory);
    EXPECT_EQ(top.fileCount, 5);
    const std::vector<std::string> names = home.childNames(top);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Downloads");

    const UsageNode a = home.engine->diskUsage("~/a/");
    EXPECT_EQ(a.path, home.path("a").string());
    EXPECT_EQ(a.fileCount, 4);
    EXPECT_EQ(home.childNames(a), (std::vector<std::string>{"b", "one"}));
    EXPECT_EQ(*home.builds, 1);
}

TEST(EngineUsageThreads, AnIndexAnswersTwoLevelsDownForTenMinutes) {
    UsageHome home;
    home.engine->diskUsage("~");
    home.engine->diskUsage("~/a");
    home.engine->diskUsage(home.path("a/b").string());
    EXPECT_EQ(*home.builds, 1);

    // Three levels below the indexed folder is beyond what its index can answer with children.
    const UsageNode c = home.engine->diskUsage("~/a/b/c");
    EXPECT_EQ(*home.builds, 2);
    EXPECT_EQ(home.childNames(c), (std::vector<std::string>{"d", "three"}));
    EXPECT_EQ(EngineServicesTestAccess::usageIndexCount(*home.engine), 2u);

    home.clock.advance(600);
    home.engine->diskUsage("~/a");
    EXPECT_EQ(*home.builds, 2);
    home.clock.advance(1);
    home.engine->diskUsage("~/a");
    EXPECT_EQ(*home.builds, 3);
    // Both old indexes went; the new one is rooted at the folder asked for.
    EXPECT_EQ(EngineServicesTestAccess::usageIndexCount(*home.engine), 1u);
}

TEST(EngineUsageThreads, ACleanIsAccountedForByTheNextRequestWithoutANewWalk) {
    UsageHome home;
    home.file("Library/Caches/junk/x", 10'000);
    home.file("Library/Caches/junk/y/z", 10'000);
    const UsageNode before = home.engine->diskUsage("~");
    const PlanItem item = home.planItem("Library/Caches/junk", ItemAction::delete_);
    const CleanPlan plan = EngineTestAccess::storePlan(*home.engine, {item});
    ASSERT_EQ(home.engine->clean(request(plan.id, {item.id}), app).items.at(0).status, ItemStatus::done);
    EXPECT_EQ(EngineTestAccess::usageChanges(*home.engine), std::vector<std::string>{item.path});

    const UsageNode after = home.engine->diskUsage("~");
    EXPECT_EQ(after.fileCount, before.fileCount - 2);
    EXPECT_LT(after.sizeBytes, before.sizeBytes);
    EXPECT_TRUE(home.childNames(home.engine->diskUsage("~/Library/Caches")).empty());
    EXPECT_TRUE(EngineTestAccess::usageChanges(*home.engine).empty());
    EXPECT_EQ(*home.builds, 1);
}

TEST(EngineUsageThreads, RequestsForTheRegionOfARunningBuildWaitForIt) {
    UsageHome home(true);
    UsageNode top;
    UsageNode below;
    std::thread first([&] { top = home.engine->diskUsage("~"); });
    home.entered.wait();
    std::thread second([&] { below = home.engine->diskUsage("~/a/b"); });
    // Give the second request time to find the build under way; either way it must not walk.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    home.release.open();
    first.join();
    second.join();

    EXPECT_EQ(*home.builds, 1);
    EXPECT_EQ(top.fileCount, 5);
    EXPECT_EQ(below.path, home.path("a/b").string());
    EXPECT_EQ(below.fileCount, 3);
    EXPECT_EQ(EngineServicesTestAccess::usageIndexCount(*home.engine), 1u);
}

}  // namespace
}  // namespace tidora

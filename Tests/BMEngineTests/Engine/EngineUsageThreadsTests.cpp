// Disk usage through the engine: cleans note what they changed for the disk-usage indexes, which
// the next request takes up without a new walk. (The cache itself: DiskUsageCacheThreads.)

#include <gtest/gtest.h>

#include <atomic>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;

TEST(EngineUsageThreads, ACleanIsAccountedForByTheNextRequestWithoutANewWalk) {
    EngineHome home;
    auto builds = std::make_shared<std::atomic<int>>(0);
    home.buildUsageIndex = [builds](const std::string& root, int depth, Date now) {
        ++*builds;
        return DiskUsageIndex::build(root, depth, now, 1);
    };
    auto engine = home.engine();
    home.file("Library/Caches/junk/x", 10'000);
    home.file("Library/Caches/junk/y/z", 10'000);
    const UsageNode before = engine->diskUsage().usage("~");
    const PlanItem item = home.planItem("Library/Caches/junk", ItemAction::delete_);
    const CleanPlan plan = home.storePlan(*engine, {item});
    ASSERT_EQ(engine->cleaning().clean(request(plan.id, {item.id}), app).items.at(0).status,
              ItemStatus::done);
    EXPECT_EQ(engine->diskUsage().pendingChanges(), std::vector<std::string>{item.path});

    const UsageNode after = engine->diskUsage().usage("~");
    EXPECT_EQ(after.fileCount, before.fileCount - 2);
    EXPECT_LT(after.sizeBytes, before.sizeBytes);
    EXPECT_TRUE(engine->diskUsage().pendingChanges().empty());
    EXPECT_EQ(*builds, 1);
}

}  // namespace
}  // namespace tidora

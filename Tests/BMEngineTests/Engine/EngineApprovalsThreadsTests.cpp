// Approval requests met from two threads: a reader held until the user's decision comes in, and
// a second approval while the first one's clean still runs.

#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(EngineApprovalsThreads, AHeldReaderGetsTheDecisionAsItComes) {
    EngineHome home;
    auto engine = home.engine();
    home.file("Library/Caches/a", 10);
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/a")});
    const ApprovalRequest filed =
        engine->approvals().requestApproval(request(plan.id, {plan.items[0].id}), {}, {}, cli);

    ApprovalRequest read;
    const std::int64_t reads = home.clock.reads();
    std::thread reader([&] { read = engine->approvals().approval(filed.id, 60); });
    // The reader reads the clock while it holds the engine, just before it waits for a change with
    // the engine released; the decision, which needs the engine, comes in while it waits. Had the
    // reader kept the engine, it would have seen the request still pending after its 60 s.
    home.clock.waitForReads(reads + 1);
    const ApprovalRequest denied = engine->approvals().resolveApproval(filed.id, false);
    reader.join();
    EXPECT_EQ(read, denied);
}

TEST(EngineApprovalsThreads, ASecondApprovalWhileTheCleanRunsFindsItPendingAndRunsNothing) {
    EngineHome home;
    auto held = std::make_shared<HeldCloud>();
    home.cloud = held;
    auto engine = home.engine();
    home.file("Downloads/film.mov", 10);
    PlanItem film = home.planItem("Downloads/film.mov", ItemAction::cloud);
    film.category = CleanCategory::userFiles;
    film.regenerable = false;
    const CleanPlan plan = home.storePlan(*engine, {film});
    const ApprovalRequest filed =
        engine->approvals().requestApproval(request(plan.id, {film.id}), {}, {}, cli);

    ApprovalRequest first;
    std::thread approving([&] { first = engine->approvals().resolveApproval(filed.id, true); });
    held->entered.wait();
    const ApprovalRequest second = engine->approvals().resolveApproval(filed.id, true);
    EXPECT_EQ(second.status, ApprovalStatus::pending);
    EXPECT_EQ(second.result, std::nullopt);
    held->release.open();
    approving.join();

    EXPECT_EQ(first.status, ApprovalStatus::completed);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->items.at(0).storedPath, "cloud:held");
    EXPECT_EQ(engine->approvals().approval(filed.id, 0), first);
    EXPECT_EQ(engine->cleaning().history(10).size(), 1u);
}

}  // namespace
}  // namespace tidora

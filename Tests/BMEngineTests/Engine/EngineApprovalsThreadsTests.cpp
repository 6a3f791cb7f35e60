// Approval requests met from two threads: a reader held until the user's decision comes in, and
// a second approval while the first one's clean still runs.

#include <gtest/gtest.h>

#include <chrono>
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
    const ApprovalRequest filed = engine->requestApproval(request(plan.id, {plan.items[0].id}), {}, {}, cli);

    ApprovalRequest read;
    const auto started = std::chrono::steady_clock::now();
    std::thread reader([&] { read = engine->approval(filed.id, 60); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Served while the reader waits.
    const ApprovalRequest denied = engine->resolveApproval(filed.id, false);
    reader.join();
    EXPECT_EQ(read, denied);
    // Far from the 60 s the reader was willing to wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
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
    const ApprovalRequest filed = engine->requestApproval(request(plan.id, {film.id}), {}, {}, cli);

    ApprovalRequest first;
    std::thread approving([&] { first = engine->resolveApproval(filed.id, true); });
    held->entered.wait();
    const ApprovalRequest second = engine->resolveApproval(filed.id, true);
    EXPECT_EQ(second.status, ApprovalStatus::pending);
    EXPECT_EQ(second.result, std::nullopt);
    held->release.open();
    approving.join();

    EXPECT_EQ(first.status, ApprovalStatus::completed);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->items.at(0).storedPath, "cloud:held");
    EXPECT_EQ(engine->approval(filed.id, 0), first);
    EXPECT_EQ(engine->history(10).size(), 1u);
}

}  // namespace
}  // namespace tidora

// Cleans that other requests meet half-way: progress queries and a second clean of the same plan
// while an upload to the cloud drive holds the first one.

#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct HeldHome : EngineHome {
    std::shared_ptr<HeldCloud> held = std::make_shared<HeldCloud>();
    std::unique_ptr<Engine> engine;
    CleanPlan plan;

    // a (quarantine), film (to the cloud drive, held), b (quarantine); 100 bytes each.
    HeldHome() {
        cloud = held;
        engine = EngineHome::engine();
        file("Library/Caches/a", 10);
        file("Library/Caches/b", 10);
        file("Downloads/film.dmg", 10);
        PlanItem film = planItem("Downloads/film.dmg", ItemAction::cloud);
        film.category = CleanCategory::installers;
        film.regenerable = false;
        plan =
            storePlan(*engine, {planItem("Library/Caches/a"), film, planItem("Library/Caches/b")});
    }
    std::string id(std::size_t index) const { return plan.items.at(index).id; }
    // The application's clean with the user's confirmation (the upload needs it).
    CleanRequest confirmed(std::vector<std::string> ids) const {
        return request(plan.id, std::move(ids), CleanMode::automatic, false, true);
    }
};

TEST(EngineCleanThreads, ProgressIsAnsweredInTheMiddleOfAClean) {
    HeldHome home;
    OperationSummary summary;
    std::thread cleaning([&] {
        summary = home.engine->cleaning().clean(
            home.confirmed({home.id(0), home.id(1), home.id(2)}), app);
    });
    home.held->entered.wait();

    const CleanProgress progress = home.engine->cleaning().cleanProgress(home.plan.id);
    EXPECT_TRUE(progress.active);
    EXPECT_EQ(progress.totalItems, 3);
    EXPECT_EQ(progress.totalBytes, 300);
    EXPECT_EQ(progress.finished,
              (std::vector<CleanProgress::Finished>{{home.id(0), ItemStatus::done}}));
    EXPECT_EQ(progress.finishedBytes, 100);
    EXPECT_EQ(progress.currentItemID, home.id(1));
    EXPECT_EQ(progress.currentBytes, 10);
    EXPECT_EQ(progress.startedAt, home.clock.now());
    // The first item is recorded already.
    EXPECT_EQ(
        home.engine->cleaning().operation(home.engine->cleaning().history(1).at(0).id).items.size(),
        1u);

    home.held->release.open();
    cleaning.join();
    ASSERT_EQ(summary.items.size(), 3u);
    EXPECT_EQ(summary.items[1].status, ItemStatus::done);
    EXPECT_EQ(summary.items[1].storedPath, "cloud:held");
    EXPECT_FALSE(fs::exists(home.path("Downloads/film.dmg")));
    EXPECT_EQ(summary.doneCount, 3);
    EXPECT_EQ(home.engine->cleaning().cleanProgress(home.plan.id), idle(home.plan.id));
    EXPECT_EQ(home.engine->cleaning().operation(summary.id),
              OperationSummary::make(summary.id, summary.createdAt, app, home.plan.id, false,
                                     summary.items));
}

TEST(EngineCleanThreads, TheLaterEndOfTwoCleansKeepsTheOthersWork) {
    HeldHome home;
    std::thread first([&] {
        home.engine->cleaning().clean(home.confirmed({home.id(0), home.id(1)}), app);
    });
    home.held->entered.wait();

    // A second clean of the same plan runs to its end while the first one waits.
    const OperationSummary second =
        home.engine->cleaning().clean(home.confirmed({home.id(2)}), app);
    EXPECT_EQ(second.doneCount, 1);
    EXPECT_EQ(home.engine->plans().plan(home.plan.id).items.size(), 2u);

    home.held->release.open();
    first.join();
    EXPECT_TRUE(home.engine->plans().plan(home.plan.id).items.empty()) << "b stays cleaned";
    EXPECT_EQ(home.engine->cleaning().history(10).size(), 2u);
}

}  // namespace
}  // namespace tidora

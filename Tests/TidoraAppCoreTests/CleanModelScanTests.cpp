/*
 * Tests the clean model's scan road, using the fixture's recording agent and fake clock. A scan
 * sends startScan and then polls scanProgress every 250 ms until a finished answer names a plan.
 * That plan is fetched with getPlan, and the model enters review with the plan's preselected
 * items. A rescan sends the shown plan's id and the chosen categories, then merges the old
 * selection and action overrides into the new plan; if the base plan is gone, it quietly becomes a
 * full scan. Failures must return to the phase the scan started from, keep plan and selection, and
 * show the failure's text; other tests cover derived item lists and clean status.
 */
#include <gtest/gtest.h>

#include "BMProtocol/CleaningRule.h"
#include "CleanModelFixture.h"

namespace tidora::testing {
namespace {

using Phase = app::CleanRoad::Phase;
using IDs = app::CleanRoad::IDs;

// Plan p1: two logs (one pre-selected), two trash items (none pre-selected).
CleanPlan twoCategoryPlan(const std::string& id = "p1", bool secondLogSelected = false) {
    // The sizes 100, 200, 300 and 400 make byte sums show which items were counted: log1 alone
    // gives 100, and log2 with trash2 gives 600.
    return plan(id,
                {planItem("log1", "/h/Library/Logs/a", 100, CleanCategory::logs, true),
                 planItem("log2", "/h/Library/Logs/b", 200, CleanCategory::logs, secondLogSelected),
                 planItem("trash1", "/h/.Trash/a", 300, CleanCategory::trash, false),
                 planItem("trash2", "/h/.Trash/b", 400, CleanCategory::trash, false)});
}

using CleanModelScan = CleanModelFixture;

TEST_F(CleanModelScan, PollsEveryQuarterSecondThenTakesThePlanAndItsPreselection) {
    const int readsBefore = capacityReads;
    start(model.road().scan());
    ASSERT_EQ(agent.pending(), std::vector<std::string>{"startScan"});
    // Even a plain scan sends options, here only the minimum size of 1 byte, with a 30 second
    // timeout.
    EXPECT_EQ(agent.requests().back().json, R"({"startScan":{"options":{"minSizeBytes":1}}})");
    EXPECT_EQ(agent.requests().back().timeout, 30);
    EXPECT_EQ(*model.road().phase(), Phase::scanning);

    // The first answer is still running, so the model polls; at 249 ms nothing is asked yet, and
    // at 250 ms exactly one scanProgress goes out.
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(false));
    advance(249ms);
    EXPECT_TRUE(agent.pending().empty());
    advance(1ms);
    ASSERT_EQ(agent.pending(), std::vector<std::string>{"scanProgress"});
    agent.reply<BMResult::ScanProgress>("scanProgress", scanProgress(false));
    advance(250ms);
    // A finished answer with a plan id makes the model ask for that plan at once, without waiting
    // another 250 ms.
    agent.reply<BMResult::ScanProgress>("scanProgress", scanProgress(true, "p1"));
    ASSERT_EQ(agent.pending(), std::vector<std::string>{"getPlan"});
    EXPECT_EQ(agent.requests().back().json, R"({"getPlan":{"planID":"p1"}})");
    agent.reply<BMResult::Plan>("getPlan", twoCategoryPlan());

    EXPECT_EQ(*model.road().phase(), Phase::reviewing);
    // The selection is rebuilt from the plan's preselection, so only log1, and no action overrides
    // are carried over.
    EXPECT_EQ(*model.road().selection(), IDs{"log1"});
    EXPECT_TRUE(model.road().actionOverrides()->empty());
    EXPECT_TRUE(model.road().progress()->value().finished);
    EXPECT_EQ(capacityReads, readsBefore + 1);
    // Only log1's 100 bytes count, because the selection holds only log1.
    EXPECT_EQ(model.road().selectedBytes(), 100);
}

// Only the first call reaches the agent: a rescan or a second scan while the first runs sends no
// request.
TEST_F(CleanModelScan, ASecondScanWhileScanningAsksNothing) {
    start(model.road().scan());
    start(model.road().rescan({CleanCategory::logs}));
    start(model.road().scan());
    EXPECT_EQ(agent.methods(), std::vector<std::string>{"startScan"});
}

TEST_F(CleanModelScan, RescanKeepsOtherCategoriesAndTakesTheAgentsChoiceForTheRescanned) {
    scanTo(twoCategoryPlan());
    // The user picks log1 and trash1, so the merge below has one user choice in each category.
    model.road().selection().set({"log1", "trash1"});
    const auto& items = model.road().plan()->value().items;
    model.road().setAction(ItemAction::trash, items[0]);  // log1: rescanned, dropped
    model.road().setAction(ItemAction::trash, items[2]);  // trash1: kept
    model.road().setAction(ItemAction::trash, items[3]);  // trash2: gone from the new plan, dropped

    // Only logs are rescanned, so trash keeps the user's choices and logs take the agent's
    // preselection.
    start(model.road().rescan({CleanCategory::logs}));
    const auto options = agent.argument<BMMethod::StartScan>("startScan").options;
    EXPECT_EQ(options.basePlanID, "p1");
    EXPECT_EQ(options.categories, std::vector<CleanCategory>{CleanCategory::logs});
    EXPECT_EQ(*model.road().rescanning(), std::set<CleanCategory>{CleanCategory::logs});

    // A first answer that is already finished: the plan is fetched at once.
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "p2"));
    // The new plan preselects both logs and drops trash2 with pop_back, so the merge must handle a
    // missing item.
    CleanPlan next = twoCategoryPlan("p2", true);
    next.items.pop_back();
    agent.reply<BMResult::Plan>(
        "getPlan", CleanPlan::make("p2", next.createdAt, next.expiresAt, 1, next.items, {}));

    // Logs come from the agent (log1 and log2 preselected in p2), trash from the user (trash1);
    // trash2 no longer exists.
    EXPECT_EQ(*model.road().selection(), (IDs{"log1", "log2", "trash1"}));
    // log1's override is dropped because logs were rescanned, and trash2's because it is gone;
    // only trash1's survives.
    EXPECT_EQ(*model.road().actionOverrides(),
              (std::map<std::string, ItemAction>{{"trash1", ItemAction::trash}}));
    EXPECT_TRUE(model.road().rescanning()->empty());
}

TEST_F(CleanModelScan, ARescanWhoseBasePlanIsGoneBecomesAFullScanWithoutAWord) {
    // Both codes mean the base plan is gone, and each round starts again from a fresh scan of p1
    // through scanTo.
    for (const BMErrorCode code : {BMErrorCode::planExpired, BMErrorCode::planNotFound}) {
        SCOPED_TRACE(code.raw());
        scanTo(twoCategoryPlan());
        model.road().selection().set({"trash2"});
        model.road().setAction(ItemAction::trash, model.road().plan()->value().items[2]);
        start(model.road().rescan({CleanCategory::logs}));
        // Failing startScan this way makes the model send a second startScan with default options
        // and no categories, and no error is shown.
        agent.fail("startScan", BMError(code, "Plan p1 expired — run a new scan."));
        EXPECT_TRUE(model.road().rescanning()->empty());
        const auto retried = agent.argument<BMMethod::StartScan>("startScan").options;
        EXPECT_EQ(retried, app::CleanRoad::defaultScanOptions());
        agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "p3"));
        agent.reply<BMResult::Plan>("getPlan", twoCategoryPlan("p3"));
        EXPECT_EQ(*model.errorMessage(), std::nullopt);
        // The full scan replaces the user's trash2 choice and its override with p3's own
        // preselection, which is log1.
        EXPECT_EQ(*model.road().selection(), IDs{"log1"});
        EXPECT_TRUE(model.road().actionOverrides()->empty());
    }
}

// With no plan to base it on, the rescan sends default options and records no rescanned
// categories.
TEST_F(CleanModelScan, ARescanWithoutPlanOrCategoriesIsAFullScan) {
    start(model.road().rescan({CleanCategory::logs}));
    EXPECT_EQ(agent.argument<BMMethod::StartScan>("startScan").options,
              app::CleanRoad::defaultScanOptions());
    EXPECT_TRUE(model.road().rescanning()->empty());
}

TEST_F(CleanModelScan, FailuresShowTheirTextAndGoBackToThePhaseTheyCameFrom) {
    struct Case {
        const char* name;
        bool withPlan;
        bool fromFinished;
        Phase expected;
    };
    // Each case is a starting state and the phase a failed scan must return to: idle before any
    // plan, finished after a clean, reviewing with a plan.
    const Case cases[] = {{"first scan", false, false, Phase::idle},
                          {"after a clean", true, true, Phase::finished},
                          {"during review", true, false, Phase::reviewing}};
    // How a scan fails, and the text shown.
    struct Failure {
        std::function<void(RecordingAgentApi&)> fail;
        std::string message;
    };
    // Four ways a scan fails: startScan times out, the scan finishes with an error text, it
    // finishes without a plan id, or getPlan fails. Each failure brings its own expected message.
    const Failure failures[] = {
        {[](RecordingAgentApi& api) {
             api.fail("startScan",
                      BMError(BMErrorCode::timeout, "The agent did not answer within 30s"));
         },
         "The agent did not answer within 30s"},
        {[](RecordingAgentApi& api) {
             api.reply<BMResult::ScanProgress>("startScan",
                                               scanProgress(true, std::nullopt, "disk gone"));
         },
         "disk gone"},
        {[](RecordingAgentApi& api) {
             api.reply<BMResult::ScanProgress>("startScan", scanProgress(true));
         },
         "The scan finished without results"},
        {[](RecordingAgentApi& api) {
             api.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "gone"));
             api.fail("getPlan", BMError(BMErrorCode::planNotFound, "Plan gone not found."));
         },
         "Plan gone not found."},
    };
    // Twelve runs in all. Each run builds its own agent and model, so no replies or state leak
    // between runs; only the executor is shared.
    for (const Case& c : cases) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(c.name) + ": " + failure.message);
            RecordingAgentApi api;
            app::CleanModel fresh(executor, api, [] { return std::nullopt; });
            if (c.withPlan) {
                executor.spawn(fresh.road().scan());
                settle();
                api.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "p1"));
                api.reply<BMResult::Plan>("getPlan", twoCategoryPlan());
                // Drives a full clean to the finished phase by answering every request the ended
                // clean sends, with the 700 ms and 2000 ms waits those requests need.
                if (c.fromFinished) {
                    executor.spawn(fresh.road().clean(CleanMode::automatic));
                    settle();
                    api.reply<BMResult::Operation>(
                        "clean", cleaned("op1", "p1", {{"log1", ItemStatus::done}}));
                    advance(700ms);
                    api.reply<BMResult::Plan>("getPlan", twoCategoryPlan());
                    api.reply<BMResult::History>("history", {});
                    api.reply<BMResult::Quarantine>("listQuarantine", {});
                    settle();
                    api.reply<BMResult::PurgeStatus>("purgeStatus", PurgeStatus{});
                    advance(2000ms);
                    ASSERT_EQ(*fresh.road().phase(), Phase::finished);
                }
            }
            // Captured so the failed scan can be shown to leave the plan and selection exactly as
            // they were.
            const auto planBefore = *fresh.road().plan();
            const auto selectionBefore = *fresh.road().selection();
            executor.spawn(fresh.road().scan());
            settle();
            failure.fail(api);
            EXPECT_EQ(*fresh.road().phase(), c.expected);
            EXPECT_EQ(*fresh.errorMessage(), failure.message);
            EXPECT_EQ(*fresh.road().plan(), planBefore);
            EXPECT_EQ(*fresh.road().selection(), selectionBefore);
            EXPECT_TRUE(fresh.road().rescanning()->empty());
        }
    }
}

TEST_F(CleanModelScan, AFailedPollEndsTheScanWithoutRetry) {
    start(model.road().scan());
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(false));
    advance(250ms);
    agent.fail("scanProgress",
               BMError(BMErrorCode::planNotFound, "No scan s1 (scans are kept for an hour)"));
    // Waiting four more poll periods shows that a failed poll is not retried: nothing is pending
    // and the phase is back to idle.
    advance(1000ms);
    EXPECT_EQ(*model.errorMessage(), "No scan s1 (scans are kept for an hour)");
    EXPECT_EQ(*model.road().phase(), Phase::idle);
    EXPECT_TRUE(agent.pending().empty());
}

TEST_F(CleanModelScan, DerivedListsFollowPlanSelectionFiltersAndTheRunningClean) {
    CleanPlan mixed = twoCategoryPlan();
    // log2 and trash2 need confirmation, so the safety filter splits each category into one safe
    // item and one to review.
    mixed.items[1].autonomy = Autonomy::confirm;
    mixed.items[3].autonomy = Autonomy::confirm;
    scanTo(mixed);
    const auto ids = [](const std::vector<const PlanItem*>& items) {
        std::vector<std::string> out;
        for (const PlanItem* item : items) out.push_back(item->id);
        return out;
    };
    model.road().safetyFilter().set(app::SafetyFilter::safe);
    // The safe filter keeps only items that need no confirmation: log1 and trash1, in plan order.
    EXPECT_EQ(ids(model.road().visibleItems()), (std::vector<std::string>{"log1", "trash1"}));
    model.road().safetyFilter().set(app::SafetyFilter::review);
    model.road().categoryFilter().set(CleanCategory::trash);
    EXPECT_EQ(ids(model.road().visibleItems()), std::vector<std::string>{"trash2"});
    // The filter can also be read back from its display text.
    EXPECT_EQ(app::SafetyFilter::fromRaw("Needs review"), app::SafetyFilter::review);

    // An id that is not in the plan is ignored, and selected items come back in plan order, not in
    // selection order.
    model.road().selection().set({"trash2", "log2", "not-in-plan"});
    EXPECT_EQ(ids(model.road().selectedItems()), (std::vector<std::string>{"log2", "trash2"}));
    // log2's 200 plus trash2's 400 give 600; per category, logs give 200 and a category with no
    // items gives 0.
    EXPECT_EQ(model.road().selectedBytes(), 600);
    EXPECT_EQ(model.road().selectedBytes(CleanCategory::logs), 200);
    EXPECT_EQ(model.road().selectedBytes(CleanCategory::appCaches), 0);

    // While cleaning: the queued items not yet cleaned, whatever the filters say.
    start(model.road().clean(CleanMode::automatic));
    // During a clean the filters set above (review, trash) no longer apply: both selected items
    // are shown.
    EXPECT_EQ(ids(model.road().visibleItems()), (std::vector<std::string>{"log2", "trash2"}));
    advance(250ms);
    agent.reply<BMResult::CleanProgress>(
        "cleanProgress",
        cleanProgress("p1", true, {{"trash2", ItemStatus::done}, {"log2", ItemStatus::failed}}));
    // trash2 is done and leaves the list; log2 failed and stays, with the failed status.
    EXPECT_EQ(ids(model.road().visibleItems()), std::vector<std::string>{"log2"});
    EXPECT_EQ(model.road().cleanStatus("log2"), ItemStatus::failed);
    // log1 was not selected, so the clean has no status for it.
    EXPECT_EQ(model.road().cleanStatus("log1"), std::nullopt);
}

TEST_F(CleanModelScan, CleanStatusTakesTheLatestEntryOfAnItem) {
    scanTo(twoCategoryPlan());
    start(model.road().clean(CleanMode::automatic));
    advance(250ms);
    // log1 is listed twice; the later entry, done, wins over the earlier failed one.
    agent.reply<BMResult::CleanProgress>(
        "cleanProgress",
        cleanProgress("p1", true, {{"log1", ItemStatus::failed}, {"log1", ItemStatus::done}}));
    EXPECT_EQ(model.road().cleanStatus("log1"), ItemStatus::done);
}

TEST_F(CleanModelScan, ReviewRemainingNeedsAPlan) {
    // Without a plan there is nothing to review, so the phase stays idle.
    model.road().reviewRemaining();
    EXPECT_EQ(*model.road().phase(), Phase::idle);
    scanTo(twoCategoryPlan());
    // log1 was preselected, so toggling it empties the selection.
    model.road().toggle(model.road().plan()->value().items[0]);
    EXPECT_TRUE(model.road().selection()->empty());
}

}  // namespace
}  // namespace tidora::testing

/*
 * Drives a CleanModel through the fixture's recording agent. Each test starts a model task,
 * answers or fails the calls it queued by method name, and moves the fake clock to check what the
 * model sends and shows. A clean runs from a scan into reviewing, sends the clean request and
 * polls progress every quarter second. After the reply and 700 ms it reads the plan, then history,
 * then quarantine, then follows a purge. Other tests cover exclusions and preferences that prune
 * the plan, settings saves that queue behind each other, and the scheduled clean's once-a-second
 * follow-up.
 */
#include <gtest/gtest.h>

#include "CleanModelFixture.h"

namespace tidora::testing {
namespace {

using Phase = app::CleanRoad::Phase;
using IDs = app::CleanRoad::IDs;

// Five items over three categories, all pre-selected.
CleanPlan fiveItemPlan(const std::string& id = "p1") {
    // Sizes sum to 1500. a and b are the two appCaches items, c is the only logs item, and d and e
    // are trash; the filter, override and byte checks below rely on this layout.
    return plan(id, {planItem("a", "/h/Library/Caches/a", 100, CleanCategory::appCaches),
                     planItem("b", "/h/Library/Caches/b", 200, CleanCategory::appCaches),
                     planItem("c", "/h/Library/Logs/c", 300, CleanCategory::logs),
                     planItem("d", "/h/.Trash/d", 400, CleanCategory::trash),
                     planItem("e", "/h/.Trash/e", 500, CleanCategory::trash)});
}

// Adds one helper that walks a finished clean through its follow-up reads, so that later steps
// begin from an idle model.
class CleanModelClean : public CleanModelFixture {
protected:
    // Answers what follows a successful clean: the refreshed plan, history, quarantine and a
    // purge follow-up that finds nothing running.
    void answerFollowUps(const CleanPlan& refreshed) {
        // The plan is read only 700 ms after the clean's reply, as the finished-clean test checks
        // with 699 ms and then 1 ms.
        advance(700ms);
        // Replies go in the order the model asks for them: plan, then history, then quarantine.
        agent.reply<BMResult::Plan>("getPlan", refreshed);
        agent.reply<BMResult::History>("history", {});
        agent.reply<BMResult::Quarantine>("listQuarantine", {});
        settle();
        // Until the purge follow-up ends, clean progress stays shown and a new followPurge returns
        // at once, so each clean is wound down here.
        endPurgeFollowUp();
    }
};

TEST_F(CleanModelClean,
       SendsOnlyPlanItemsOfTheSelectionWithWhatTheReviewListShowedAndTheirOverrides) {
    scanTo(fiveItemPlan());
    const auto& items = model.road().plan()->value().items;
    // Reading visibleItems under each filter is what marks items as shown. The logs filter shows c
    // and the appCaches filter then shows a and b; d is never read, so it stays out of
    // reviewedItemIDs.
    model.road().categoryFilter().set(CleanCategory::logs);
    (void)model.road().visibleItems();
    model.road().categoryFilter().set(CleanCategory::appCaches);
    (void)model.road().visibleItems();
    // "gone" is not in the plan and is dropped, so the request carries only b and e, in plan
    // order.
    model.road().selection().set({"b", "e", "gone"});
    // items[1] is b and items[3] is d. d is not selected, so only b's override reaches the
    // request.
    model.road().setAction(ItemAction::trash, items[1]);
    model.road().setAction(ItemAction::trash, items[3]);

    start(model.road().clean(CleanMode::automatic));
    const CleanRequest request = agent.argument<BMMethod::Clean>("clean").request;
    EXPECT_EQ(request.planID, "p1");
    EXPECT_EQ(request.itemIDs, (std::vector<std::string>{"b", "e"}));
    EXPECT_EQ(request.mode, CleanMode::automatic);
    EXPECT_FALSE(request.dryRun);
    EXPECT_TRUE(request.userConfirmed);
    // Shown: a, b (caches) and c (logs); selected: b and e; d was never in front of the user.
    EXPECT_EQ(request.reviewedItemIDs, (std::vector<std::string>{"a", "b", "c", "e"}));
    EXPECT_EQ(request.actionOverrides,
              (std::map<std::string, ItemAction>{{"b", ItemAction::trash}}));
    // 1800 seconds is the clean timeout when no item has a cloud action; the next test gets 21600
    // with one.
    EXPECT_EQ(agent.oldest("clean").timeout, 1800);
    EXPECT_EQ(*model.road().phase(), Phase::cleaning);
    EXPECT_EQ(*model.road().cleanQueue(), (IDs{"b", "e"}));
    // 700 is b's 200 plus e's 500, so only queued items count toward the total.
    EXPECT_EQ(model.road().cleanProgress()->value().totalBytes, 700);
}

TEST_F(CleanModelClean, ACloudOverrideWaitsSixHours) {
    scanTo(fiveItemPlan());
    // items[0] is a, which is pre-selected, so the cloud action applies to an item that is sent
    // and the timeout rises to six hours.
    model.road().setAction(ItemAction::cloud, model.road().plan()->value().items[0]);
    start(model.road().clean(CleanMode::automatic));
    EXPECT_EQ(agent.oldest("clean").timeout, 21600);
}

TEST_F(CleanModelClean, NothingIsSentWithoutAPlanOrWithoutSelectedPlanItems) {
    // No scan has run yet, so there is no plan and this clean sends nothing.
    start(model.road().clean(CleanMode::automatic));
    scanTo(fiveItemPlan());
    // An empty selection sends nothing, and neither does a selection that holds only IDs missing
    // from the plan.
    model.road().selection().set({});
    start(model.road().clean(CleanMode::automatic));
    model.road().selection().set({"not-in-plan"});
    start(model.road().clean(CleanMode::automatic));
    EXPECT_EQ(agent.pendingCount("clean"), 0u);
    // None of the three attempts leaves reviewing.
    EXPECT_EQ(*model.road().phase(), Phase::reviewing);
}

TEST_F(CleanModelClean, ScanAndCleanExcludeEachOther) {
    scanTo(fiveItemPlan());
    start(model.road().clean(CleanMode::automatic));
    // The clean is still out, so this scan sends no startScan.
    start(model.road().scan());
    EXPECT_EQ(agent.pendingCount("startScan"), 0u);

    // A second model with its own recorder checks the other direction. Its scan is sent, and the
    // clean that follows while the scan is out adds nothing.
    RecordingAgentApi api;
    app::CleanModel other(executor, api, [] { return std::nullopt; });
    executor.spawn(other.road().scan());
    settle();
    executor.spawn(other.road().clean(CleanMode::automatic));
    settle();
    EXPECT_EQ(api.methods(), std::vector<std::string>{"startScan"});
}

TEST_F(CleanModelClean, ProgressShowsOnlyActiveReadingsAndOnlyDoneItemsLeaveTheList) {
    scanTo(fiveItemPlan());
    start(model.road().clean(CleanMode::automatic));
    // Progress is active and carries startedAt as soon as the clean starts, before any poll has
    // answered.
    const CleanProgress starting = **model.road().cleanProgress();
    EXPECT_TRUE(starting.active);
    EXPECT_TRUE(starting.startedAt.has_value());
    // A reading marked inactive is ignored and leaves the starting progress exactly as it was.
    agent.reply<BMResult::CleanProgress>("cleanProgress", cleanProgress("p1", false));
    EXPECT_EQ(**model.road().cleanProgress(), starting);

    advance(250ms);
    // Only done items enter cleanedIDs; b failed and stays in the list.
    agent.reply<BMResult::CleanProgress>(
        "cleanProgress",
        cleanProgress("p1", true, {{"a", ItemStatus::done}, {"b", ItemStatus::failed}}));
    EXPECT_EQ(*model.road().cleanedIDs(), IDs{"a"});
    // A failed poll changes nothing; the next comes a quarter second later.
    advance(250ms);
    agent.fail("cleanProgress", BMError(BMErrorCode::timeout, "late"));
    EXPECT_EQ(*model.road().cleanedIDs(), IDs{"a"});
    advance(250ms);
    // The failed poll did not stop the follower: one more is pending a quarter second later.
    EXPECT_EQ(agent.pendingCount("cleanProgress"), 1u);
}

TEST_F(CleanModelClean, AFinishedCleanStaysShownThenRefreshesPlanHistoryAndQuarantineInOrder) {
    scanTo(fiveItemPlan());
    // Overrides on a and e. After the refresh only e is still in the plan, so only e's override
    // survives.
    model.road().setAction(ItemAction::trash, model.road().plan()->value().items[0]);
    model.road().setAction(ItemAction::trash, model.road().plan()->value().items[4]);
    start(model.road().clean(CleanMode::automatic));
    const Date startedAt = *model.road().cleanProgress()->value().startedAt;
    const int readsBefore = capacityReads;
    const OperationSummary operation = cleaned("op1", "p1",
                                               {{"a", ItemStatus::done},
                                                {"b", ItemStatus::done},
                                                {"c", ItemStatus::skipped},
                                                {"d", ItemStatus::done},
                                                {"e", ItemStatus::done}});
    // The clean's own reply ends it: progress turns inactive and lists all five items. c, which
    // was skipped, is left out of cleanedIDs.
    agent.reply<BMResult::Operation>("clean", operation);

    const CleanProgress finished = **model.road().cleanProgress();
    EXPECT_FALSE(finished.active);
    EXPECT_EQ(finished.finished.size(), 5u);
    // startedAt is carried over from the start, not reset by the reply.
    EXPECT_EQ(finished.finishedBytes, finished.totalBytes);
    EXPECT_EQ(finished.startedAt, startedAt);
    EXPECT_EQ(*model.road().cleanedIDs(), (IDs{"a", "b", "d", "e"}));
    // One millisecond short of the 700 ms wait, no plan read has gone out.
    advance(699ms);
    EXPECT_EQ(agent.pendingCount("getPlan"), 0u);
    advance(1ms);
    // The refreshed plan keeps only c and e.
    agent.reply<BMResult::Plan>(
        "getPlan", plan("p1", {planItem("c", "/h/Library/Logs/c", 300, CleanCategory::logs),
                               planItem("e", "/h/.Trash/e", 500, CleanCategory::trash)}));
    EXPECT_EQ(*model.road().phase(), Phase::finished);
    EXPECT_EQ(*model.lastOperation(), operation);
    // The selection is emptied once the refreshed plan arrives.
    EXPECT_TRUE(model.road().selection()->empty());
    EXPECT_EQ(*model.road().actionOverrides(),
              (std::map<std::string, ItemAction>{{"e", ItemAction::trash}}));
    // The disk capacity is read exactly once while the clean finishes.
    EXPECT_EQ(capacityReads, readsBefore + 1);
    // History is asked for at most 50 operations.
    EXPECT_EQ(agent.argument<BMMethod::History>("history").limit, 50);
    agent.reply<BMResult::History>("history", {operation});
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    EXPECT_TRUE(model.road().cleanProgress()->has_value())
        << "shown until the purge follow-up ends";
    endPurgeFollowUp();
    const auto methods = agent.methods();
    // These are the last six calls recorded, and they show the follow-up order after the clean and
    // its single progress poll.
    const std::vector<std::string> tail(methods.end() - 6, methods.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"clean", "cleanProgress", "getPlan", "history",
                                              "listQuarantine", "purgeStatus"}));
    // Progress, the queue and the cleaned IDs are cleared only after the purge follow-up ends.
    EXPECT_EQ(*model.road().cleanProgress(), std::nullopt);
    EXPECT_TRUE(model.road().cleanQueue()->empty());
    EXPECT_TRUE(model.road().cleanedIDs()->empty());
}

TEST_F(CleanModelClean, AnEmptyOrMissingPlanAfterTheCleanLeavesNoPlan) {
    // The refreshed plan comes back empty in one pass and fails with planExpired in the other.
    // Both leave no plan and show no error.
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "empty");
        scanTo(fiveItemPlan());
        start(model.road().clean(CleanMode::automatic));
        agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"a", ItemStatus::done}}));
        advance(700ms);
        if (missing)
            agent.fail("getPlan",
                       BMError(BMErrorCode::planExpired, "Plan p1 expired — run a new scan."));
        else
            agent.reply<BMResult::Plan>("getPlan", plan("p1", {}));
        EXPECT_EQ(*model.road().plan(), std::nullopt);
        EXPECT_EQ(*model.errorMessage(), std::nullopt);
        agent.reply<BMResult::History>("history", {});
        agent.reply<BMResult::Quarantine>("listQuarantine", {});
        settle();
        // Each pass winds the follow-up down, so the next scanTo starts from an idle model.
        endPurgeFollowUp();
    }
}

TEST_F(CleanModelClean, ARefusedCleanShowsTheAgentsMessageAndKeepsTheSelection) {
    // Each of the three refusals is handled alike, and the agent's message is shown as it was
    // sent.
    for (const BMErrorCode code :
         {BMErrorCode::confirmationRequired, BMErrorCode::notPermitted, BMErrorCode::timeout}) {
        SCOPED_TRACE(code.raw());
        scanTo(fiveItemPlan());
        model.road().selection().set({"a", "c"});
        start(model.road().clean(CleanMode::automatic));
        agent.fail("clean", BMError(code, "refused: " + std::string(code.raw())));
        EXPECT_EQ(*model.errorMessage(), "refused: " + std::string(code.raw()));
        // On a refusal the model returns to reviewing, keeps the user's selection, and clears
        // progress and the queue.
        EXPECT_EQ(*model.road().phase(), Phase::reviewing);
        EXPECT_EQ(*model.road().selection(), (IDs{"a", "c"}));
        EXPECT_EQ(*model.road().cleanProgress(), std::nullopt);
        EXPECT_TRUE(model.road().cleanQueue()->empty());
        // The follower has stopped: a reading that arrives now changes nothing.
        agent.reply<BMResult::CleanProgress>("cleanProgress",
                                             cleanProgress("p1", true, {{"a", ItemStatus::done}}));
        EXPECT_EQ(*model.road().cleanProgress(), std::nullopt);
        // A full second passes with no further poll, so the follower has really stopped.
        advance(1000ms);
        EXPECT_EQ(agent.pendingCount("cleanProgress"), 0u);
    }
}

TEST_F(CleanModelClean, UndoReplacesTheLastOperationOnlyWhenItIsTheSame) {
    scanTo(fiveItemPlan());
    start(model.road().clean(CleanMode::automatic));
    agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"a", ItemStatus::done}}));
    answerFollowUps(fiveItemPlan());

    // An undo for an unrelated ID leaves op1 as the last operation, while an undo of op1 replaces
    // it with the undo's result. Each undo also reads capacity once and refreshes history and
    // quarantine.
    for (const std::string id : {"other", "op1"}) {
        SCOPED_TRACE(id);
        const int readsBefore = capacityReads;
        start(model.history().undo(id));
        EXPECT_EQ(agent.argument<BMMethod::Undo>("undo").operationID, id);
        // 600 seconds is the undo timeout.
        EXPECT_EQ(agent.oldest("undo").timeout, 600);
        agent.reply<BMResult::Operation>(
            "undo", cleaned("undo-" + id, "p1", {{"a", ItemStatus::restored}}));
        EXPECT_EQ(model.lastOperation()->value().id, id == "op1" ? "undo-op1" : "op1");
        EXPECT_EQ(capacityReads, readsBefore + 1);
        agent.reply<BMResult::History>("history", {});
        agent.reply<BMResult::Quarantine>("listQuarantine", {});
        settle();
        endPurgeFollowUp();
    }
    // A failed undo shows the agent's message and triggers no history refresh.
    start(model.history().undo("op1"));
    agent.fail("undo", BMError(BMErrorCode::nothingToRestore, "Nothing to restore"));
    EXPECT_EQ(*model.errorMessage(), "Nothing to restore");
    EXPECT_EQ(agent.pendingCount("history"), 0u);
}

TEST_F(CleanModelClean, AFinishedCleansFollowUpLeavesACleanStartedMeanwhileAlone) {
    scanTo(fiveItemPlan());
    start(model.road().clean(CleanMode::automatic));
    agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"a", ItemStatus::done}}));
    advance(700ms);
    agent.reply<BMResult::Plan>(
        "getPlan", plan("p1", {planItem("c", "/h/Library/Logs/c", 300, CleanCategory::logs)}));
    ASSERT_EQ(*model.road().phase(), Phase::finished);

    // While the first clean's history and quarantine reads are out, a second clean starts.
    model.road().selection().set({"c"});
    // The first clean is finished, but its history and quarantine reads are still outstanding when
    // this second clean starts.
    start(model.road().clean(CleanMode::automatic));
    ASSERT_EQ(agent.pendingCount("clean"), 1u);
    agent.reply<BMResult::History>("history", {});
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    endPurgeFollowUp();

    // Ending the first clean's follow-up must not reset the second clean's phase, progress or
    // queue.
    EXPECT_EQ(*model.road().phase(), Phase::cleaning);
    ASSERT_TRUE(model.road().cleanProgress()->has_value());
    EXPECT_TRUE(model.road().cleanProgress()->value().active);
    EXPECT_EQ(*model.road().cleanQueue(), IDs{"c"});
}

TEST_F(CleanModelClean, ExcludingAFolderPrunesPlanAndSelectionInOneChange) {
    scanTo(fiveItemPlan());
    int planChanges = 0;
    int selectionChanges = 0;
    // The counters record each notification, to prove the plan and selection each change once.
    const app::Subscription a = model.road().plan().observe([&] { ++planChanges; });
    const app::Subscription b = model.road().selection().observe([&] { ++selectionChanges; });

    start(model.road().exclude("/h/Library/Caches"));
    // The request carries the model's current cleaning settings with only the new folder added to
    // excludedFolders.
    EXPECT_EQ(
        agent.oldest("setCleaningSettings").json,
        R"({"setCleaningSettings":{"_0":{"excludedFolders":["/h/Library/Caches"],"quarantineDays":7,)"
        R"("quarantineReviewItems":false,"schedule":"off","staleProjectDays":30}}})");
    CleaningSettings stored;
    // The stored reply excludes both Caches and .Trash, so pruning follows the reply rather than
    // the request: a, b, d and e leave and only c stays.
    stored.excludedFolders = {"/h/Library/Caches", "/h/.Trash"};
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", stored);
    // Gone before the follow-up reads answer, so no clean started meanwhile can send them.
    EXPECT_EQ(model.road().plan()->value().items.size(), 1u);
    EXPECT_EQ(*model.road().selection(), IDs{"c"});
    // A failed scheduleStatus read in the follow-up is ignored and sets no error message.
    agent.fail("scheduleStatus", BMError(BMErrorCode::timeout, "ignored"));
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    endPurgeFollowUp();

    std::vector<std::string> left;
    for (const PlanItem& item : model.road().plan()->value().items) left.push_back(item.id);
    EXPECT_EQ(left, std::vector<std::string>{"c"});
    EXPECT_EQ(*model.road().selection(), IDs{"c"});
    // The plan's total is recomputed to c's 300.
    EXPECT_EQ(model.road().plan()->value().totalBytes, 300);
    EXPECT_EQ(planChanges, 1);
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
}

TEST_F(CleanModelClean, ARefusedExclusionShowsWhyAndPrunesByTheSettingsThatStand) {
    scanTo(fiveItemPlan());
    CleaningSettings stored;
    // Lowercase ".trash" against the plan's "/h/.Trash" paths checks that matching ignores case.
    stored.excludedFolders = {"/h/.trash"};
    model.settings().current().set(stored);
    start(model.road().exclude("/h/Library/Caches"));
    agent.fail("setCleaningSettings",
               BMError(BMErrorCode::invalidRequest, "At most 200 excluded folders"));
    // The refused save shows the agent's message and leaves the current settings untouched.
    EXPECT_EQ(*model.errorMessage(), "At most 200 excluded folders");
    EXPECT_EQ(*model.settings().current(), stored);
    // Pruning still runs by the standing settings, so d and e leave while a, b and c remain.
    EXPECT_EQ(model.road().plan()->value().items.size(), 3u)
        << "the Trash items leave; case is ignored";
    // A refused save sends no follow-up reads.
    EXPECT_TRUE(agent.pending().empty());
}

TEST_F(CleanModelClean, SettingsSavesQueueAndBuildOnTheLatestReply) {
    start(model.road().exclude("/one"));
    start(model.road().exclude("/two"));
    // Only one save is out at a time; the second waits until the first is answered.
    EXPECT_EQ(agent.pendingCount("setCleaningSettings"), 1u) << "the second waits for the first";
    CleaningSettings first;
    first.excludedFolders = {"/one-normalised"};
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", first);
    settle();
    EXPECT_EQ(
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value.excludedFolders,
        (std::vector<std::string>{"/one-normalised", "/two"}));
}

TEST_F(CleanModelClean, RulesFromAnItem) {
    scanTo(fiveItemPlan());
    model.road().selection().set({"a"});
    PlanItem b = model.road().plan()->value().items[1];
    // An "always" rule on b while only a is selected marks b selected, gives it the rule's reason,
    // and sets a preference learning note with confidence 1.0.
    start(model.road().setPreference(PreferenceAction::always, b));
    EXPECT_EQ(agent.argument<BMMethod::SetPreference>("setPreference").path, "/h/Library/Caches/b");
    agent.reply<BMResult::Preference>("setPreference", UserPreference{});
    const PlanItem& marked = model.road().plan()->value().items[1];
    EXPECT_TRUE(marked.selected);
    EXPECT_EQ(marked.reason, "Your rule: always clean this.");
    EXPECT_EQ(marked.learning->source, LearningNote::Source::preference);
    EXPECT_EQ(marked.learning->confidence, 1.0);
    EXPECT_EQ(*model.road().selection(), (IDs{"a", "b"}));

    start(
        model.road().setPreference(PreferenceAction::never, model.road().plan()->value().items[0]));
    agent.reply<BMResult::Preference>("setPreference", UserPreference{});
    // A "never" rule on a removes a from the plan, leaving 4 items, and from the selection.
    EXPECT_EQ(model.road().plan()->value().items.size(), 4u);
    EXPECT_EQ(*model.road().selection(), IDs{"b"});

    // An "always" rule for an item the plan no longer holds selects nothing.
    PlanItem gone = b;
    gone.id = "gone";
    start(model.road().setPreference(PreferenceAction::always, gone));
    agent.reply<BMResult::Preference>("setPreference", UserPreference{});
    EXPECT_EQ(*model.road().selection(), IDs{"b"});

    // A refused rule shows the agent's message.
    start(model.road().setPreference(PreferenceAction::always, b));
    agent.fail("setPreference",
               BMError(BMErrorCode::invalidRequest, "Tidora never cleans this path"));
    EXPECT_EQ(*model.errorMessage(), "Tidora never cleans this path");
}

TEST_F(CleanModelClean, SettingAnActionBackToItsDefaultRemovesTheOverride) {
    scanTo(fiveItemPlan());
    const PlanItem& item = model.road().plan()->value().items[0];
    model.road().setAction(ItemAction::quarantine, item);
    EXPECT_EQ(model.road().action(item), ItemAction::quarantine);
    // Setting the item's default action again drops the override, so the map is empty rather than
    // holding a default entry.
    model.road().setAction(item.defaultAction, item);
    EXPECT_TRUE(model.road().actionOverrides()->empty());
    EXPECT_EQ(model.road().action(item), item.defaultAction);
}

// A schedule status that differs from the default only in whether the scheduled clean is running.
ScheduleStatus schedule(bool running) {
    ScheduleStatus status;
    status.running = running;
    return status;
}

TEST_F(CleanModelClean, TheAutomaticCleanIsFollowedEverySecondThenEverythingIsReadAgain) {
    start(model.settings().runScheduledCleanNow());
    agent.reply<BMResult::ScheduleStatus>("runScheduledClean", schedule(true));
    // The first status poll goes out a full second after the reply, not before.
    advance(999ms);
    EXPECT_EQ(agent.pendingCount("scheduleStatus"), 0u);
    advance(1ms);
    // A failed poll does not stop the follower; another comes a second later.
    agent.fail("scheduleStatus", BMError(BMErrorCode::timeout, "slow"));
    advance(1000ms);
    // Once the status reports not running, following stops and the history read is the only call
    // left pending, with no error shown.
    agent.reply<BMResult::ScheduleStatus>("scheduleStatus", schedule(false));
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"history"});
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
}

TEST_F(CleanModelClean, TheAutomaticCleanStopsBeingFollowedAfterThirtyFailedPollsInARow) {
    start(model.settings().runScheduledCleanNow());
    agent.reply<BMResult::ScheduleStatus>("runScheduledClean", schedule(true));
    // Thirty failures in a row end the follow-up. The schedule is then marked not running, the
    // last failure's message is shown, and history is read.
    for (int i = 1; i <= 30; ++i) {
        advance(1000ms);
        agent.fail("scheduleStatus",
                   BMError(BMErrorCode::agentUnavailable, "gone " + std::to_string(i)));
    }
    EXPECT_FALSE(model.settings().schedule()->value().running);
    EXPECT_EQ(*model.errorMessage(), "gone 30");
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"history"});
}

TEST_F(CleanModelClean, AnAutomaticCleanThatIsNotRunningGoesStraightToTheReads) {
    start(model.settings().runScheduledCleanNow());
    // A reply that is not running skips polling and goes straight to the history read.
    agent.reply<BMResult::ScheduleStatus>("runScheduledClean", schedule(false));
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"history"});
    // A separate model checks a refused run: its message is shown and nothing else is sent.
    RecordingAgentApi api;
    app::CleanModel other(executor, api, [] { return std::nullopt; });
    executor.spawn(other.settings().runScheduledCleanNow());
    settle();
    api.fail("runScheduledClean", BMError(BMErrorCode::notPermitted, "no"));
    EXPECT_EQ(*other.errorMessage(), "no");
    EXPECT_TRUE(api.pending().empty());
}

}  // namespace
}  // namespace tidora::testing

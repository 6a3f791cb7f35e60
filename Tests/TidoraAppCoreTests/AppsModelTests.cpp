/*
 * Tests for the applications model and its texts: loading the list of installed apps, searching
 * and sorting what is visible, loading an uninstall plan whenever the selected path changes,
 * uninstalling through a clean request, undoing, and quitting through a fake workspace. Selection
 * drives plan loading, so tests set selectedPath and then settle to let the model react before
 * they answer the agent. Answers that arrive late are checked against the current selection: a
 * plan is applied only for the app still selected, while an uninstall's result is applied to its
 * own app. A set of paths decides which bundles the model sees as present after an undo.
 */
#include "TidoraAppCore/AppsModel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "Support/FakeWorkspace.h"
#include "TidoraAppCore/AppsTexts.h"

namespace tidora::testing {
namespace {

using app::AppsModel;

// Builds an app under "/Applications/<name>.app" that can be uninstalled. The bundle identifier
// and the size are absent unless they are given.
InstalledApp installed(const std::string& name, std::optional<std::string> bundleID = std::nullopt,
                       std::optional<std::int64_t> size = std::nullopt) {
    InstalledApp app;
    app.name = name;
    app.bundleID = std::move(bundleID);
    app.path = "/Applications/" + name + ".app";
    app.sizeBytes = size;
    app.canUninstall = true;
    return app;
}

// An operation with the bundle trashed at the given status and one cache item quarantined as done.
// The tests use the bundle's status to decide whether the app leaves the list.
OperationSummary uninstalled(const std::string& id, const std::string& bundlePath,
                             ItemStatus status) {
    return operation(
        id, false,
        {operationItem(bundlePath, 5'000, ItemAction::trash, status),
         operationItem("/home/u/Library/Caches/x", 100, ItemAction::quarantine, ItemStatus::done)});
}

// Keeps the list order, so comparing names also checks the sort.
std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app.name);
    return out;
}

class AppsModelTest : public ModelFixture {
protected:
    void loadApps(std::vector<InstalledApp> apps) {
        start(model.load());
        agent.reply<BMResult::Apps>("listApps", std::move(apps));
    }
    // Selects the application at `path` and lets its plan load start.
    void select(const std::string& path) {
        model.selectedPath().set(path);
        settle();
    }
    // Selects A and answers its plan with one bundle item and one data item, both ticked.
    void selectWithPlan(const InstalledApp& app, const std::string& planID = "u1") {
        select(app.path);
        // The final false leaves the data item out of the agent's preselection, so the selection
        // starts as just {"bundle"} at 5000 bytes.
        agent.reply<BMResult::Plan>("uninstallPlan",
                                    plan(planID, {planItem("bundle", app.path, 5'000),
                                                  planItem("data", "/home/u/Library/x", 100,
                                                           CleanCategory::appLeftovers, false)}));
    }

    FakeWorkspace workspace;
    std::set<std::string> existing;
    // The model's existence check answers from `existing`, so a test decides whether a restored
    // bundle counts as present.
    AppsModel model{executor, agent, workspace,
                    [this](const std::string& path) { return existing.contains(path); }};
    const InstalledApp editor = installed("Editor", "com.example.editor", 300);
    // The lowercase name and the missing identifier on zeta are what the case-insensitive search
    // and the identifier fallback are tested against.
    const InstalledApp browser = installed("browser", "org.example.Browser", 200);
    const InstalledApp zeta = installed("Zeta", std::nullopt, std::nullopt);
};

TEST_F(AppsModelTest, LoadAsksForSizesWithoutAppleAppsAndKeepsTheListOnFailure) {
    start(model.load());
    EXPECT_TRUE(*model.isLoading());
    const auto& request = agent.oldest("listApps");
    // The listApps request uses a timeout of 300 and asks for sizes but not Apple's own apps.
    EXPECT_EQ(request.timeout, 300);
    EXPECT_EQ(request.json,
              R"({"listApps":{"options":{"includeApple":false,"includeSizes":true}}})");
    agent.reply<BMResult::Apps>("listApps", {browser, editor});
    EXPECT_FALSE(*model.isLoading());
    // The list keeps the agent's order and is not re-sorted by name.
    EXPECT_EQ(names(*model.apps()), (std::vector<std::string>{"browser", "Editor"}));

    // A failed reload keeps the two apps already shown, shows the agent's message and stops
    // loading.
    start(model.load());
    agent.fail("listApps", BMError(BMErrorCode::timeout, "The agent did not answer in time."));
    EXPECT_EQ(model.apps()->size(), 2U);
    EXPECT_EQ(*model.errorMessage(), "The agent did not answer in time.");
    EXPECT_FALSE(*model.isLoading());
}

TEST_F(AppsModelTest, SearchTrimsBlanksIgnoresCaseAndFallsBackToTheBundleIdentifier) {
    loadApps({browser, editor, zeta});
    const struct {
        const char* search;
        std::vector<std::string> shown;
    } cases[] = {
        {"   ", {"browser", "Editor", "Zeta"}},
        {" \tEDIT \t", {"Editor"}},
        {"org.example", {"browser"}},  // not in a name: the identifier
        {"example", {"browser", "Editor"}},
        {"e", {"browser", "Editor", "Zeta"}},
        {"nothing", {}},
        {"\nedit", {}},  // a line break is not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        model.search().set(c.search);
        EXPECT_EQ(names(model.visibleApps()), c.shown);
    }
}

TEST_F(AppsModelTest, SortsBySizeAndLastUseWithMissingValuesStably) {
    InstalledApp old = installed("Old", "o", 300);
    old.lastUsed = Date::fromSecondsSince1970(1'000);
    InstalledApp recent = installed("Recent", "r", 0);
    recent.lastUsed = Date::fromSecondsSince1970(2'000);
    loadApps({zeta, old, editor, recent, browser});

    // Sizes in load order are 200 (Zeta… no: Zeta none), 300 (Old), 300 (Editor), 0 (Recent), 200
    // (browser). The expected order is largest first, the 300 tie kept in load order, and the app
    // with no size placed before the zero-size one.
    model.sort().set(AppsModel::Sort::size);
    EXPECT_EQ(names(model.visibleApps()),
              (std::vector<std::string>{"Old", "Editor", "browser", "Zeta", "Recent"}));
    // Old and Recent are the only ones used, at 1000 and 2000. The three with no last use come
    // first in load order, then the rest from oldest to most recent.
    model.sort().set(AppsModel::Sort::lastUsed);
    EXPECT_EQ(names(model.visibleApps()),
              (std::vector<std::string>{"Zeta", "Editor", "browser", "Old", "Recent"}));
    // The name sort gives back the agent's load order unchanged.
    model.sort().set(AppsModel::Sort::name);
    EXPECT_EQ(names(model.visibleApps()),
              (std::vector<std::string>{"Zeta", "Old", "Editor", "Recent", "browser"}));
}

TEST_F(AppsModelTest, SelectingLoadsThePlanWithTheAgentsPreselection) {
    loadApps({browser, editor});
    select(editor.path);
    EXPECT_TRUE(*model.isLoadingPlan());
    EXPECT_EQ(agent.oldest("uninstallPlan").timeout, 300);
    EXPECT_EQ(agent.argument<BMMethod::UninstallPlan>("uninstallPlan").app, editor.path);
    // The plan arrives with the bundle preselected and the data item not, which gives a selection
    // of {"bundle"} at 5000 bytes.
    agent.reply<BMResult::Plan>(
        "uninstallPlan",
        plan("u1", {planItem("bundle", editor.path, 5'000),
                    planItem("data", "/d", 100, CleanCategory::appLeftovers, false)}));
    EXPECT_FALSE(*model.isLoadingPlan());
    EXPECT_EQ(*model.selection(), (AppsModel::IDs{"bundle"}));
    EXPECT_EQ(model.selectedBytes(), 5'000);
    // Ticking the 100-byte data item raises the selected total from 5000 to 5100.
    model.toggle((*model.plan())->items[1]);
    EXPECT_EQ(model.selectedBytes(), 5'100);

    // The same path again starts nothing.
    select(editor.path);
    // Two requests means the list load plus one plan load: re-selecting the same path sends
    // nothing.
    EXPECT_EQ(agent.requests().size(), 2U);
}

TEST_F(AppsModelTest, AnApplicationThatCannotBeUninstalledGetsNoPlanRequest) {
    InstalledApp locked = editor;
    locked.canUninstall = false;
    loadApps({locked});
    // canUninstall false stops the plan request before it is sent, and the body shows the blocked
    // state.
    select(locked.path);
    EXPECT_EQ(agent.pendingCount("uninstallPlan"), 0U);
    EXPECT_FALSE(*model.isLoadingPlan());
    EXPECT_FALSE(model.plan()->has_value());
    EXPECT_EQ(app::AppsTexts::body(model, locked), app::AppsTexts::Body::blocked);
}

TEST_F(AppsModelTest, OverlappingPlanLoadsApplyOnlyTheSelectedOnesAnswerInEitherOrder) {
    loadApps({browser, editor});
    const CleanPlan browserPlan = plan("ub", {planItem("b", browser.path, 1)});
    const CleanPlan editorPlan = plan("ue", {planItem("e", editor.path, 2)});
    for (const bool olderAnswersFirst : {true, false}) {
        SCOPED_TRACE(olderAnswersFirst);
        // Each round starts with nothing selected, so selecting browser counts as a change again.
        model.selectedPath().set(std::nullopt);
        settle();
        select(browser.path);
        select(editor.path);
        if (olderAnswersFirst) {
            agent.reply<BMResult::Plan>("uninstallPlan", browserPlan);
            // The plan for browser, the earlier selection, is dropped on arrival because editor is
            // now selected.
            EXPECT_TRUE(model.plan()->has_value() == false);
            agent.reply<BMResult::Plan>("uninstallPlan", editorPlan);
        } else {
            // Answers editor's later request before browser's, to show that an older reply
            // arriving last does not overwrite the newer plan.
            agent.replyNewest<BMResult::Plan>("uninstallPlan", editorPlan);
            agent.reply<BMResult::Plan>("uninstallPlan", browserPlan);
        }
        ASSERT_TRUE(model.plan()->has_value());
        EXPECT_EQ((*model.plan())->id, "ue");
        EXPECT_FALSE(*model.isLoadingPlan());
    }
}

TEST_F(AppsModelTest, AFailedPlanOfAnEarlierSelectionShowsWhileTheLaterPlanStays) {
    loadApps({browser, editor});
    select(browser.path);
    select(editor.path);
    agent.replyNewest<BMResult::Plan>("uninstallPlan", plan("ue", {planItem("e", editor.path, 2)}));
    // The earlier selection's failure still sets the error message, even though its plan would
    // have been dropped.
    agent.fail("uninstallPlan", BMError(BMErrorCode::appNotFound, "Browser is gone."));
    EXPECT_EQ(*model.errorMessage(), "Browser is gone.");
    ASSERT_TRUE(model.plan()->has_value());
    EXPECT_EQ((*model.plan())->id, "ue") << "the selected application's plan stays";
    EXPECT_FALSE(*model.isLoadingPlan());
}

TEST_F(AppsModelTest, UninstallCleansTheTicksAutomaticallyAndDropsTheRemovedBundle) {
    loadApps({browser, editor});
    selectWithPlan(editor);
    // Ticks the data item, so both IDs are sent.
    model.toggle((*model.plan())->items[1]);
    start(model.uninstall());
    EXPECT_TRUE(*model.isUninstalling());
    const auto& request = agent.oldest("clean");
    EXPECT_EQ(request.timeout, 1'800);
    EXPECT_EQ(
        request.json,
        R"({"clean":{"request":{"dryRun":false,"itemIDs":["bundle","data"],"mode":"automatic","planID":"u1","userConfirmed":true}}})");
    agent.reply<BMResult::Operation>("clean", uninstalled("op1", editor.path, ItemStatus::done));

    EXPECT_FALSE(*model.isUninstalling());
    // A bundle item reported done removes the app from both the full list and the visible list.
    EXPECT_EQ(names(*model.apps()), (std::vector<std::string>{"browser"}));
    EXPECT_EQ(names(model.visibleApps()), (std::vector<std::string>{"browser"}));
    // detailApp still finds the removed app while it stays selected, and the body shows the result
    // instead of a plan.
    EXPECT_EQ(model.detailApp()->path, editor.path) << "still shown while selected";
    EXPECT_EQ((*model.lastOperation())->id, "op1");
    EXPECT_FALSE(model.plan()->has_value());
    EXPECT_EQ(app::AppsTexts::body(model, *model.detailApp()), app::AppsTexts::Body::result);

    select(browser.path);
    agent.reply<BMResult::Plan>("uninstallPlan", plan("ub", {}));
    // Once another app has been selected in between, the removed app's path no longer resolves to
    // any app.
    select(editor.path);
    EXPECT_FALSE(model.detailApp().has_value()) << "gone for good once another was selected";
}

TEST_F(AppsModelTest, UninstallWithoutTicksSendsNothingAndASkippedBundleStaysListed) {
    loadApps({editor});
    selectWithPlan(editor);
    // Unticking the only preselected item leaves nothing to send, so uninstall starts no clean
    // request.
    model.toggle((*model.plan())->items[0]);
    start(model.uninstall());
    EXPECT_EQ(agent.pendingCount("clean"), 0U);

    model.toggle((*model.plan())->items[1]);
    start(model.uninstall());
    // The bundle is skipped, so the app stays listed, but the outcome is still kept.
    agent.reply<BMResult::Operation>("clean", uninstalled("op1", editor.path, ItemStatus::skipped));
    EXPECT_EQ(model.apps()->size(), 1U);
    EXPECT_TRUE(model.lastOperation()->has_value());
}

TEST_F(AppsModelTest, AFailedUninstallKeepsThePlanAndTicks) {
    loadApps({editor});
    selectWithPlan(editor);
    start(model.uninstall());
    // A failed clean keeps the plan and the ticks, so the user can try again.
    agent.fail("clean", BMError(BMErrorCode::planExpired, "The plan has expired."));
    EXPECT_EQ(*model.errorMessage(), "The plan has expired.");
    EXPECT_TRUE(model.plan()->has_value());
    EXPECT_EQ(*model.selection(), (AppsModel::IDs{"bundle"}));
    EXPECT_FALSE(*model.isUninstalling());
}

TEST_F(AppsModelTest, AnUninstallsAnswerAppliesToItsApplicationWhateverIsSelectedThen) {
    loadApps({browser, editor});
    selectWithPlan(editor);
    start(model.uninstall());
    // The selection moves to browser and its plan is answered before editor's clean result
    // arrives.
    select(browser.path);
    agent.reply<BMResult::Plan>("uninstallPlan", plan("ub", {planItem("b", browser.path, 1)}));
    agent.reply<BMResult::Operation>("clean", uninstalled("op1", editor.path, ItemStatus::done));

    EXPECT_EQ(names(*model.apps()), (std::vector<std::string>{"browser"}))
        << "the uninstalled one leaves";
    EXPECT_FALSE(model.lastOperation()->has_value())
        << "no outcome shown for the other application";
    ASSERT_TRUE(model.plan()->has_value());
    EXPECT_EQ((*model.plan())->id, "ub") << "the selected application's plan stays";
    EXPECT_EQ(model.detailApp()->path, browser.path);
}

// The accented name sits between browser and Editor only because of the load order. An app that
// comes back returns to its original place in the agent's list, not to a sorted position.
TEST_F(AppsModelTest, UndoPutsTheApplicationBackInTheAgentsOrderOnlyWhenItsBundleIsBack) {
    const InstalledApp accents = installed("\u00c9clair", "com.example.eclair", 1);
    for (const bool bundleBack : {false, true}) {
        SCOPED_TRACE(bundleBack);
        loadApps({browser, accents, editor, zeta});
        // Each round starts unselected, so selectWithPlan is a change and loads a plan.
        model.selectedPath().set(std::nullopt);
        settle();
        selectWithPlan(editor);
        start(model.uninstall());
        agent.reply<BMResult::Operation>("clean",
                                         uninstalled("op1", editor.path, ItemStatus::done));
        // A present bundle path is the only thing that decides whether the app is restored.
        if (bundleBack) existing.insert(editor.path);
        start(model.undo());
        EXPECT_EQ(agent.argument<BMMethod::Undo>("undo").operationID, "op1");
        // The undo request names the uninstall's operation ID and uses a timeout of 600.
        EXPECT_EQ(agent.oldest("undo").timeout, 600);
        agent.reply<BMResult::Operation>("undo", operation("op2", false, {}));
        if (bundleBack) {
            EXPECT_EQ(names(*model.apps()),
                      (std::vector<std::string>{"browser", "\u00c9clair", "Editor", "Zeta"}));
            EXPECT_FALSE(model.removedApp()->has_value());
            // Editor is still selected, so restoring it starts a fresh plan load, which is
            // answered to empty the queue.
            EXPECT_EQ(agent.pendingCount("uninstallPlan"), 1U)
                << "a fresh plan for the restored application";
            agent.reply<BMResult::Plan>("uninstallPlan", plan("u2", {}));
        } else {
            EXPECT_EQ(names(*model.apps()),
                      (std::vector<std::string>{"browser", "\u00c9clair", "Zeta"}));
            EXPECT_TRUE(model.removedApp()->has_value());
            EXPECT_EQ(agent.pendingCount("uninstallPlan"), 0U);
        }
        // Whether the app was restored or not, a successful undo clears the outcome.
        EXPECT_FALSE(model.lastOperation()->has_value());
    }
}

TEST_F(AppsModelTest, AFailedUndoKeepsTheOutcome) {
    loadApps({editor});
    selectWithPlan(editor);
    start(model.uninstall());
    agent.reply<BMResult::Operation>("clean", uninstalled("op1", editor.path, ItemStatus::done));
    start(model.undo());
    agent.fail("undo", BMError(BMErrorCode::nothingToRestore, "Nothing to restore."));
    EXPECT_EQ(*model.errorMessage(), "Nothing to restore.");
    // After a failed undo the outcome stays, so undo can be tried again, and no plan is requested.
    EXPECT_TRUE(model.lastOperation()->has_value());
    EXPECT_EQ(agent.pendingCount("uninstallPlan"), 0U);
}

TEST_F(AppsModelTest, QuitOfAnApplicationThatNeverQuitsWaitsNineteenTimesAndKeepsItRunning) {
    InstalledApp running = editor;
    running.isRunning = true;
    loadApps({running});
    selectWithPlan(running);
    workspace.run("com.example.editor", running.path);
    workspace.run("com.example.editor", "/elsewhere/Editor.app");
    workspace.run("com.example.other", "/Applications/Other.app");
    workspace.refuseToQuit();

    const app::TaskHandle quitting = start(model.quit(running));
    // Both instances with the bundle identifier are terminated, whatever their path. The instance
    // with another identifier is not.
    EXPECT_EQ(workspace.terminated(), (std::vector<pid_t>{1000, 1001}))
        << "every instance, wherever it lies";
    // The test name counts nineteen waits. Together they have not ended at 4749 ms and have ended
    // by 4750 ms, with no timer left.
    advance(4'749ms);
    EXPECT_FALSE(quitting.isDone());
    advance(1ms);
    EXPECT_EQ(executor.pendingTimers(), 0U);
    // An app that never quits stays marked running, and no error is shown for it.
    EXPECT_TRUE((*model.apps())[0].isRunning);
    EXPECT_FALSE(model.errorMessage()->has_value());
    EXPECT_FALSE(model.plan()->has_value());
    // The quit cleared the plan and asked for a new one. The quit task ends only after that plan
    // is answered.
    agent.reply<BMResult::Plan>("uninstallPlan", plan("u2", {}));
    EXPECT_TRUE(quitting.isDone());
}

TEST_F(AppsModelTest, QuitOfAnApplicationThatQuitsAtOnceWaitsNotAtAll) {
    InstalledApp running = editor;
    running.isRunning = true;
    loadApps({running});
    workspace.run("com.example.editor", running.path);
    const app::TaskHandle quitting = start(model.quit(running));
    // An app that is gone at the first check sets no timer and is marked as not running at once.
    EXPECT_EQ(executor.pendingTimers(), 0U);
    EXPECT_FALSE((*model.apps())[0].isRunning);
    EXPECT_TRUE(quitting.isDone()) << "nothing selected: no plan to fetch";

    start(model.quit(zeta));
    // Zeta has no bundle identifier, so quitting it terminates nothing more than the single
    // instance from the first quit.
    EXPECT_EQ(workspace.terminated().size(), 1U) << "no bundle identifier: nothing asked";
}

TEST(AppsTexts, RowAndHeaderTexts) {
    InstalledApp app = installed("Editor", "com.example.editor", 1'500'000);
    const Date now = Date::fromSecondsSince1970(1'750'000'000);
    // Without a last-use date the text reads "Last use unknown"; a running app reads "In use"
    // instead.
    EXPECT_EQ(app::AppsTexts::lastUsedText(app, now), "Last use unknown");
    EXPECT_EQ(app::AppsTexts::sizeText(app), "1.5 MB");
    EXPECT_EQ(app::AppsTexts::informationLine(app), "com.example.editor");
    app.version = "2.1";
    app.isAppStore = true;
    EXPECT_EQ(app::AppsTexts::informationLine(app), "Version 2.1, com.example.editor, App Store");
    app.isRunning = true;
    EXPECT_EQ(app::AppsTexts::lastUsedText(app, now), "In use");
    EXPECT_EQ(app::AppsTexts::quitTitle(app), "Quit Editor");

    const InstalledApp bare = installed("Bare");
    EXPECT_EQ(app::AppsTexts::informationLine(bare), "");
    EXPECT_EQ(app::AppsTexts::sizeText(bare), "\u2014");
    EXPECT_EQ(app::AppsTexts::blockerText(bare), "This app cannot be uninstalled.");
    // 2000 bytes are shown as "2 KB", and the 7 is the number of days named in the quarantine
    // text.
    EXPECT_EQ(app::AppsTexts::confirmationMessage(app, 2'000, 7),
              "Editor goes to the Trash. Its data (2 KB selected in total) is kept in quarantine "
              "for 7 days, so you can undo.");

    OperationSummary done = uninstalled("op", "/A.app", ItemStatus::done);
    // Both items of the operation are done, so two are counted as removed and there are no
    // problems.
    EXPECT_EQ(app::AppsTexts::removedText(done), "Removed 2 item(s).");
    EXPECT_FALSE(app::AppsTexts::problemsText(done).has_value());
    done = uninstalled("op", "/A.app", ItemStatus::failed);
    // With the bundle failed, one item fails and none is skipped; the done cache item is not
    // counted in this text.
    EXPECT_EQ(app::AppsTexts::problemsText(done), "0 skipped, 1 failed \u2014 see History.");
}

TEST_F(AppsModelTest, UninstallIsOfferedOnlyWithTicksForAnApplicationNotRunning) {
    loadApps({editor});
    selectWithPlan(editor);
    EXPECT_TRUE(app::AppsTexts::canStartUninstall(model, editor));
    EXPECT_EQ(app::AppsTexts::selectionSummary(model), "5 KB in 1 selected items");
    InstalledApp running = editor;
    running.isRunning = true;
    // A running app cannot be uninstalled, even with items ticked.
    EXPECT_FALSE(app::AppsTexts::canStartUninstall(model, running));
    model.toggle((*model.plan())->items[0]);
    EXPECT_FALSE(app::AppsTexts::canStartUninstall(model, editor));
    // With nothing ticked, the size reads "Zero KB".
    EXPECT_EQ(app::AppsTexts::selectionSummary(model), "Zero KB in 0 selected items");
}

}  // namespace
}  // namespace tidora::testing

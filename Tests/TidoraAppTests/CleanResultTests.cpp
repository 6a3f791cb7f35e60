/*
 * Tests the views that report a running or finished clean: the sidebar's compact progress, the
 * full progress view with its elapsed clock, the purge banner and the result panel, all reading
 * the shared clean-up model. The fixture takes one fixed four-item plan through a clean by
 * answering the recording agent's requests and advancing the manual executor, whose timers drive
 * the model's polls and delays. startClean must run before progressTo or finishClean. panelAfter
 * chains both of these before building a result panel over the shared screen context. Sizes are
 * shown in decimal units, so 1,000 bytes read as 1 KB and 1,500,000 bytes as 1.5 MB.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "ScreenFixture.h"
#include "TidoraApp/CleanProgressView.h"
#include "TidoraApp/CleanResultView.h"
#include "TidoraApp/CleanUpView.h"
#include "TidoraApp/DesktopReveal.h"
#include "TidoraApp/PurgeBanner.h"
#include "TidoraApp/ReviewModel.h"

namespace tidora::testing {
namespace {

using Style = app::CleanProgressView::Style;

// Returns an empty string when no label has that name, so a missing label fails the comparison
// rather than crashing the test.
QString text(const QObject* root, const char* name) {
    auto* label = find<QLabel>(root, name);
    return label ? label->text() : QString();
}

// False both for a missing widget and for one that exists but is hidden.
bool shown(const QObject* root, const char* name) {
    auto* widget = find<QWidget>(root, name);
    return widget && widget->isVisible();
}

// Items of each action, the last with a name that looks like markup.
CleanPlan fourItemPlan() {
    // The markup-like name belongs to the 4,000-byte item m. The plan totals 1,000 + 1,000 + 2,000
    // + 4,000 = 8,000 bytes, the total that the progress helpers report.
    PlanItem marked = planItem("m", "/h/Library/Caches/m", 4'000);
    marked.name = "<b>x</b>";
    return plan("p1", {planItem("a", "/h/Library/Caches/a", 1'000),
                       planItem("b", "/h/Library/Caches/b", 1'000),
                       planItem("c", "/h/Library/Caches/c", 2'000), marked});
}

class CleanViews : public ScreenFixture {
protected:
    // Starts a clean of every item of the plan, c to quarantine.
    void startClean() {
        scanTo(fourItemPlan());
        // Item c is items[2] of the plan. Setting its action before the clean starts makes the
        // result carry a quarantined item.
        clean.road().setAction(ItemAction::quarantine, clean.road().plan()->value().items[2]);
        // Selecting all four IDs makes the clean cover the whole 8,000-byte plan.
        clean.road().selection().set({"a", "b", "c", "m"});
        start(clean.road().clean(CleanMode::automatic));
    }

    // The agent's progress, shown by the model's next poll.
    void progressTo(std::vector<CleanProgress::Finished> finished,
                    std::optional<std::string> current, std::int64_t finishedBytes) {
        // The totals match fourItemPlan, so the shown percentage is finishedBytes out of 8,000.
        CleanProgress progress;
        progress.planID = "p1";
        progress.active = true;
        progress.totalItems = 4;
        progress.totalBytes = 8'000;
        progress.finished = std::move(finished);
        progress.finishedBytes = finishedBytes;
        progress.currentItemID = std::move(current);
        // Reuses the start time the model already holds, so a poll does not reset the elapsed
        // clock.
        progress.startedAt = clean.road().cleanProgress()->value().startedAt;
        agent.reply<BMResult::CleanProgress>("cleanProgress", progress);
        // Advancing 250 ms lets the model's poll timer fire and read the reply queued above.
        executor.advance(250ms);
        settle();
    }

    // Ends the running clean with `operation`; the refreshed plan holds `remaining`.
    void finishClean(const OperationSummary& operation, std::vector<PlanItem> remaining = {}) {
        // Replies come in the order the model asks after a clean: the operation, then after 700 ms
        // the refreshed plan, history and quarantine, then the purge status, followed by two more
        // seconds on the executor clock.
        agent.reply<BMResult::Operation>("clean", operation);
        executor.advance(700ms);
        agent.reply<BMResult::Plan>("getPlan", plan("p1", std::move(remaining)));
        agent.reply<BMResult::History>("history", {operation});
        agent.reply<BMResult::Quarantine>("listQuarantine", {});
        settle();
        agent.reply<BMResult::PurgeStatus>("purgeStatus", PurgeStatus{});
        executor.advance(2000ms);
        settle();
    }

    // The panel, shown, after a clean that ended in `operation`.
    std::unique_ptr<app::CleanResultView> panelAfter(const OperationSummary& operation,
                                                     std::vector<PlanItem> remaining = {}) {
        startClean();
        finishClean(operation, std::move(remaining));
        // Built after the clean has ended, so the panel reads the finished operation when it first
        // appears.
        auto panel = std::make_unique<app::CleanResultView>(context, nullptr);
        panel->resize(720, 480);
        panel->show();
        settle();
        return panel;
    }

    // A purge status, as the model's follow-up reads it.
    void purgeIs(PurgeStatus status) {
        // Starts a purge follow-up only if no purgeStatus request is waiting, so repeated calls
        // feed the same follow-up rather than starting another.
        if (agent.pendingCount("purgeStatus") == 0) start(clean.quarantine().followPurge());
        agent.reply<BMResult::PurgeStatus>("purgeStatus", status);
        settle();
    }

    // Declared before context, so it is constructed first; context takes it as an argument and
    // needs it to exist by then.
    app::WindowState windowState;
    app::ScreenContext context{models, windowState, executor};
};

// Sets itemID so the record names its plan item. A purge of this operation's quarantine refers to
// items by operation and item ID, such as op1 and c below.
OperationItem item(const std::string& id, std::int64_t size, ItemAction action, ItemStatus status) {
    OperationItem record = operationItem("/h/Library/Caches/" + id, size, action, status);
    record.itemID = id;
    return record;
}

// Every result has the ID op1 and the plan p1, so undo and purge requests can be checked for op1.
OperationSummary resultOf(std::vector<OperationItem> items) {
    return OperationSummary::make("op1", Date::fromSecondsSince1970(1'750'000'000),
                                  {ClientKind::app, "Tidora.app", "0.1.0"}, "p1", false,
                                  std::move(items));
}

// Deleted, quarantined, trashed, and two left alone.
OperationSummary mixedResult() {
    // Freed counts only done deletions: 2,000,000 bytes, shown as 2 MB. The quarantined 1,500,000
    // and the trashed 3,000 bytes are reported separately, and the skipped and failed items are
    // the two left alone.
    OperationSummary operation =
        resultOf({item("a", 2'000'000, ItemAction::delete_, ItemStatus::done),
                  item("c", 1'500'000, ItemAction::quarantine, ItemStatus::done),
                  item("b", 3'000, ItemAction::trash, ItemStatus::done),
                  item("m", 10, ItemAction::delete_, ItemStatus::skipped),
                  item("x", 10, ItemAction::delete_, ItemStatus::failed)});
    operation.restorable = true;
    return operation;
}

TEST_F(CleanViews, TheSidebarFooterShowsTheCompactProgressWhileCleaning) {
    app::MainWindow* window = openWindow();
    startClean();
    // While a clean runs, the sidebar footer's stack switches to its cleaning page.
    EXPECT_EQ(find<QStackedWidget>(window, "sidebarFooter")->currentWidget()->objectName(),
              "footerCleaning");
    // Before any poll nothing is finished, so the caption reads 0% and 0 of 4 items.
    EXPECT_EQ(text(window, "cleanProgress.caption"), "Cleaning 0% \u00b7 0 of 4 items");
    // One done item plus the current one gives 2 of 4 items. 1,000 of 8,000 bytes is 12.5%, shown
    // as 13% and as 125 on a bar scaled to 1,000.
    progressTo({{"a", ItemStatus::done}}, "b", 1'000);
    EXPECT_EQ(text(window, "cleanProgress.caption"), "Cleaning 13% \u00b7 2 of 4 items");
    EXPECT_EQ(find<QProgressBar>(window, "cleanProgress.bar")->value(), 125);
    snapshot(window, "clean-progress-compact");
}

TEST_F(CleanViews, TheFullProgressNamesTheItemCountsAndProblems) {
    startClean();
    app::CleanProgressView view(clean, executor, Style::full, nullptr);
    view.resize(640, 120);
    view.show();
    EXPECT_EQ(text(&view, "cleanProgress.title"), "Cleaning");
    EXPECT_EQ(text(&view, "cleanProgress.percent"), "0%");
    EXPECT_EQ(find<QLabel>(&view, "cleanProgress.current")->accessibleName(), "Starting\u2026");
    // The problem line stays hidden until an item fails.
    EXPECT_FALSE(shown(&view, "cleanProgress.problem"));

    // Three finished items plus the current m make 4 of 4 items. 4,000 of 8,000 bytes is 50%, and
    // the failed b is the one item not cleaned.
    progressTo({{"a", ItemStatus::done}, {"b", ItemStatus::failed}, {"c", ItemStatus::done}}, "m",
               4'000);
    EXPECT_EQ(text(&view, "cleanProgress.percent"), "50%");
    EXPECT_EQ(text(&view, "cleanProgress.counts"), "4 of 4 items \u00b7 4 KB of 8 KB");
    // The name is data: shown as written, never as markup.
    auto* current = find<QLabel>(&view, "cleanProgress.current");
    EXPECT_EQ(current->textFormat(), Qt::PlainText);
    EXPECT_EQ(current->accessibleName(), "Deleting <b>x</b>\u2026");
    EXPECT_TRUE(shown(&view, "cleanProgress.problem"));
    EXPECT_EQ(text(&view, "cleanProgress.problem"), "1 not cleaned");
    EXPECT_EQ(find<QProgressBar>(&view, "cleanProgress.bar")->value(), 500);
    snapshot(&view, "clean-progress-full");

    progressTo({{"a", ItemStatus::done},
                {"b", ItemStatus::done},
                {"c", ItemStatus::done},
                {"m", ItemStatus::done}},
               std::nullopt, 8'000);
    // With no current item, the current label reads Done.
    EXPECT_EQ(current->accessibleName(), "Done");
}

TEST_F(CleanViews, TheElapsedTimeTicksEverySecondOnlyWhileShown) {
    startClean();
    const Date startedAt = *clean.road().cleanProgress()->value().startedAt;
    // 65 seconds after the start, the clock reads 1:05.
    Date now = startedAt.addingSeconds(65);
    app::CleanProgressView view(clean, executor, Style::full, nullptr);
    view.setWallClock([&now] { return now; });
    view.show();
    settle();
    EXPECT_EQ(text(&view, "cleanProgress.elapsed"), "1:05");

    // The wall clock moves to 66.5 s, but the label waits for the next whole-second tick, which
    // comes 1,000 ms after the last update.
    now = startedAt.addingSeconds(66.5);
    executor.advance(999ms);
    EXPECT_EQ(text(&view, "cleanProgress.elapsed"), "1:05");
    executor.advance(1ms);
    EXPECT_EQ(text(&view, "cleanProgress.elapsed"), "1:06");

    // While hidden, the view lets ticks pass without updating. Showing it again recomputes at
    // once, so 70 s gives 1:10.
    view.hide();
    now = startedAt.addingSeconds(70);
    executor.advance(3s);
    EXPECT_EQ(text(&view, "cleanProgress.elapsed"), "1:06") << "no ticks while hidden";
    view.show();
    EXPECT_EQ(text(&view, "cleanProgress.elapsed"), "1:10");
}

TEST_F(CleanViews, TheCompactViewHasNoClockToTick) {
    startClean();
    // The compact style has no elapsed clock, so showing it adds no timer to the executor.
    const std::size_t timers = executor.pendingTimers();
    app::CleanProgressView view(clean, executor, Style::compact, nullptr);
    view.show();
    EXPECT_EQ(executor.pendingTimers(), timers);
}

TEST_F(CleanViews, ThePurgeBannerFollowsThePurgeAndGoesWithIt) {
    QWidget host;
    auto* banner = new app::PurgeBanner(clean, &host);
    host.show();
    // The banner stays hidden while no purge is active.
    EXPECT_FALSE(banner->isVisible()) << "no purge, no banner";

    // Each case's bar value is removedBytes over totalBytes on a scale of 1,000. A zero total
    // gives 0, 1 MB of 4 MB gives 250, and 9 KB of 1 KB is capped at 1,000.
    const struct {
        PurgeStatus status;
        const char* text;
        int bar;
    } running[] = {
        {{.active = true, .totalBytes = 0, .removedBytes = 0},
         "Freeing Zero KB\u2026 Zero KB done",
         0},
        {{.active = true, .totalBytes = 4'000'000, .removedBytes = 1'000'000},
         "Freeing 4 MB\u2026 1 MB done",
         250},
        {{.active = true, .totalBytes = 1'000, .removedBytes = 9'000},
         "Freeing 1 KB\u2026 9 KB done",
         1000},
    };
    for (const auto& c : running) {
        SCOPED_TRACE(c.text);
        purgeIs(c.status);
        executor.advance(400ms);
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(text(banner, "purgeBanner.text"), c.text);
        EXPECT_EQ(find<QProgressBar>(banner, "purgeBanner.bar")->value(), c.bar);
        EXPECT_TRUE(shown(banner, "purgeBanner.spinner"));
        EXPECT_FALSE(shown(banner, "purgeBanner.mark"));
    }
    snapshot(banner, "purge-banner-running");

    // When the purge ends, the banner names the removed bytes, swaps the spinner for a mark and
    // hides the bar.
    purgeIs({.active = false, .totalBytes = 1'000, .removedBytes = 9'000});
    EXPECT_EQ(text(banner, "purgeBanner.text"), "Freed 9 KB");
    EXPECT_TRUE(shown(banner, "purgeBanner.mark"));
    EXPECT_FALSE(shown(banner, "purgeBanner.spinner"));
    EXPECT_FALSE(shown(banner, "purgeBanner.bar"));
    snapshot(banner, "purge-banner-freed");
    // Two seconds after the purge ends, the banner hides itself.
    executor.advance(2s);
    EXPECT_FALSE(banner->isVisible());
}

// With no finished operation, the panel's content stays hidden.
TEST_F(CleanViews, TheResultPanelShowsNothingWithoutAnOperation) {
    app::CleanResultView panel(context, nullptr);
    panel.show();
    EXPECT_FALSE(shown(&panel, "cleanResult.content"));
}

TEST_F(CleanViews, TheResultPanelReportsEveryOutcome) {
    const auto panel = panelAfter(mixedResult());
    EXPECT_EQ(text(panel.get(), "cleanResult.headline"), "Freed 2 MB");
    EXPECT_TRUE(shown(panel.get(), "cleanResult.mark"));
    EXPECT_TRUE(shown(panel.get(), "cleanResult.quarantineBox"));
    EXPECT_EQ(text(panel.get(), "cleanResult.quarantineLine"),
              "1.5 MB is in quarantine and still takes space on your disk.");
    EXPECT_TRUE(
        text(panel.get(), "cleanResult.restoreLine").startsWith("You can restore it until "));
    // Free now names the quarantined 1.5 MB, the only freed-later part that still takes disk
    // space.
    EXPECT_EQ(find<QPushButton>(panel.get(), "cleanResult.free")->text(), "Free 1.5 MB now");
    EXPECT_TRUE(find<QPushButton>(panel.get(), "cleanResult.free")->isEnabled());
    EXPECT_EQ(text(panel.get(), "cleanResult.trash"),
              "3 KB went to the Trash. The space is freed when you empty the Trash.");
    EXPECT_EQ(text(panel.get(), "cleanResult.leftAlone"),
              "2 item(s) were left as they were. History shows why.");
    EXPECT_TRUE(shown(panel.get(), "cleanResult.undo"));
    EXPECT_TRUE(shown(panel.get(), "cleanResult.scanAgain"));
    // Review is hidden because the refreshed plan is empty, and in that case Scan again is a plain
    // button.
    EXPECT_FALSE(shown(panel.get(), "cleanResult.review"));
    snapshot(panel.get(), "clean-result");
}

TEST_F(CleanViews, TheResultPanelOffersReviewAndUndoWhenTheyApply) {
    // A single skipped item frees nothing, yet the operation is still restorable, so Undo shows.
    OperationSummary quiet = resultOf({item("a", 10, ItemAction::trash, ItemStatus::skipped)});
    quiet.restorable = true;
    // One item, z, remains in the refreshed plan, so Review offers it and Scan again turns into a
    // menu.
    const auto panel = panelAfter(quiet, {planItem("z", "/h/z", 5)});
    EXPECT_EQ(text(panel.get(), "cleanResult.headline"), "Nothing freed yet");
    EXPECT_FALSE(shown(panel.get(), "cleanResult.quarantineBox"));
    EXPECT_FALSE(shown(panel.get(), "cleanResult.trash"));
    EXPECT_TRUE(shown(panel.get(), "cleanResult.undo"));
    EXPECT_EQ(find<QPushButton>(panel.get(), "cleanResult.review")->text(),
              "Review 1 remaining items");
    EXPECT_TRUE(shown(panel.get(), "cleanResult.scanAgainMenu"));
    EXPECT_FALSE(shown(panel.get(), "cleanResult.scanAgain"));
    snapshot(panel.get(), "clean-result-review");

    find<QPushButton>(panel.get(), "cleanResult.undo")->click();
    settle();
    // Undo sends the operation's ID, op1.
    EXPECT_EQ(agent.argument<BMMethod::Undo>("undo").operationID, "op1");
    find<QPushButton>(panel.get(), "cleanResult.review")->click();
    // Review switches the clean-up road back to its reviewing phase.
    EXPECT_EQ(*clean.road().phase(), app::CleanRoad::Phase::reviewing);
}

TEST_F(CleanViews, FreeNowAsksFirstAndPurgesTheOperationsQuarantinedItems) {
    const auto panel = panelAfter(mixedResult());
    auto* free = find<QPushButton>(panel.get(), "cleanResult.free");

    free->click();
    QMessageBox* dialog = panel->freeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Delete 1.5 MB for good?");
    EXPECT_EQ(dialog->informativeText(),
              "These items leave quarantine and cannot be restored afterwards.");
    EXPECT_EQ(find<QPushButton>(dialog, "cleanResult.freeConfirm")->text(), "Free 1.5 MB");
    snapshot(dialog, "clean-result-free-dialog");
    // Cancelling the dialog sends no purge request.
    find<QPushButton>(dialog, "cleanResult.freeCancel")->click();
    settle();
    EXPECT_EQ(agent.pendingCount("purgeQuarantined"), 0u) << "Cancel changes nothing";

    free->click();
    find<QPushButton>(panel->freeDialog(), "cleanResult.freeConfirm")->click();
    settle();
    // Confirming purges only the operation's quarantined item, named by operation op1 and item c;
    // the button stays disabled until the request answers.
    EXPECT_EQ(agent.argument<BMMethod::PurgeQuarantined>("purgeQuarantined").items,
              (std::vector<QuarantineReference>{{"op1", "c"}}));
    EXPECT_FALSE(free->isEnabled()) << "disabled while the purge request runs";
    agent.reply<BMResult::Quarantine>("purgeQuarantined", {});
    // The operation read again: its quarantined item is gone for good, and counts as freed.
    OperationSummary purged = mixedResult();
    // Item 1 is c. Marking it purged and rebuilding the summary with make recomputes the totals,
    // so the headline counts 2 MB + 1.5 MB = 3.5 MB freed and the quarantine box goes away.
    purged.items[1].status = ItemStatus::purged;
    purged = OperationSummary::make(purged.id, purged.createdAt, purged.actor, purged.planID, false,
                                    purged.items);
    agent.reply<BMResult::Operation>("getOperation", purged);
    settle();
    EXPECT_EQ(text(panel.get(), "cleanResult.headline"), "Freed 3.5 MB");
    EXPECT_FALSE(shown(panel.get(), "cleanResult.quarantineBox"));
}

TEST_F(CleanViews, EachAppearanceReloadsTheQuarantineAndFollowsThePurge) {
    const auto panel = panelAfter(mixedResult());
    // The panel's appearance reloads the quarantine. When that reload fails, the agent's message
    // becomes the model's error.
    agent.fail("listQuarantine",
               BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
    settle();
    EXPECT_EQ(*clean.errorMessage(), "Cannot reach the Tidora agent");
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1u)
        << "the purge is followed after a failed reload too";
    // 500 of 2,000 bytes removed; an amount below 1,000 bytes is shown in bytes.
    agent.reply<BMResult::PurgeStatus>(
        "purgeStatus", PurgeStatus{.active = true, .totalBytes = 2'000, .removedBytes = 500});
    settle();
    EXPECT_TRUE(shown(panel.get(), "purgeBanner"));
    EXPECT_EQ(text(panel.get(), "purgeBanner.text"), "Freeing 2 KB\u2026 500 bytes done");
    snapshot(panel.get(), "clean-result-purging");
}

TEST_F(CleanViews, TheCleanUpScreenHostsTheViewsAndRevealsThroughThePort) {
    app::MainWindow* window = openWindow();
    window->resize(1100, 760);
    window->state().screen().set(app::Screen::cleanUp);
    settle();
    auto* screen = dynamic_cast<app::CleanUpView*>(window->currentScreen());
    ASSERT_NE(screen, nullptr);
    startClean();
    EXPECT_EQ(text(window, "cleanProgress.percent"), "0%");

    finishClean(mixedResult(), {planItem("z", "/h/Library/Caches/z", 5)});
    EXPECT_EQ(text(window, "cleanResult.headline"), "Freed 2 MB");
    // After the clean, reviewing what remains fills the review model with one section holding z.
    clean.road().reviewRemaining();
    settle();
    const QModelIndex section = screen->reviewModel().index(0, 0);
    // Row 0 of section 0 is z. The first entry of its menu reveals the path through the fixture's
    // reveal port, which records it.
    std::unique_ptr<QMenu> menu(screen->rowMenu(screen->reviewModel().index(0, 0, section)));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().value(0)->text(), "Show in Finder");
    menu->actions().value(0)->trigger();
    EXPECT_EQ(reveal.revealed, std::vector<std::string>{"/h/Library/Caches/z"});
}

TEST_F(CleanViews, TheOverviewShowsTheSameProgressAndResult) {
    app::MainWindow* window = openWindow();
    window->resize(1100, 760);
    window->state().screen().set(app::Screen::overview);
    settle();
    startClean();
    EXPECT_TRUE(shown(window, "cleanProgress.percent"));
    EXPECT_EQ(text(window, "cleanProgress.percent"), "0%");
    snapshot(window, "overview-cleaning");

    finishClean(mixedResult());
    EXPECT_TRUE(shown(window, "cleanResult.headline"));
    EXPECT_EQ(text(window, "cleanResult.headline"), "Freed 2 MB");
    snapshot(window, "overview-finished");
}

// The fallback address is the folder that holds the file, given as a file URL in which UTF-8
// bytes, spaces and # are percent-encoded; é becomes %C3%A9.
TEST(DesktopRevealAddress, TheFallbackOpensTheFolderThatHoldsTheFile) {
    EXPECT_EQ(app::DesktopReveal::folderAddress("/home/me/Library/Caches/a b"),
              "file:///home/me/Library/Caches");
    EXPECT_EQ(app::DesktopReveal::folderAddress("/home/me/caf\u00e9 #1/x"),
              "file:///home/me/caf%C3%A9%20%231");
}

}  // namespace
}  // namespace tidora::testing

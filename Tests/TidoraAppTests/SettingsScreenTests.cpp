/*
 * Exercises SettingsView, built directly on the fixture's clean and approval models. show answers
 * the view's four reads: cleaning settings, schedule status, pending approvals and automation
 * settings. The tests then check that pickers and labels follow the values the agent holds, and
 * that a change is sent but shown only once the agent accepts it; a refusal keeps the old value.
 * answerFollowUps supplies the reads that an accepted cleaning-settings save sets off. The
 * excluded-folders sheet is checked for its rows, its remove buttons, its folder panel and how its
 * saves queue up.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "Input.h"
#include "ScreenFixture.h"
#include "Support/TempDir.h"
#include "TintChecks.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/ExcludedFoldersSheet.h"
#include "TidoraApp/SegmentedControl.h"
#include "TidoraApp/SettingsView.h"

namespace tidora::testing {
namespace {

QStringList itemsOf(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

class SettingsScreen : public ScreenFixture {
protected:
    ~SettingsScreen() override { view.reset(); }

    // Shows the screen and answers its reads with `settings`.
    app::SettingsView* show(const CleaningSettings& settings,
                            std::optional<ScheduleStatus> status = std::nullopt,
                            AutomationSettings automation = AutomationSettings::default_) {
        // The view has no parent; the unique_ptr owns it as a top-level widget.
        view = std::make_unique<app::SettingsView>(clean, approvals, appearance, executor, nullptr);
        view->resize(760, 900);
        view->show();
        settle();
        agent.reply<BMResult::CleaningSettings>("getCleaningSettings", settings);
        // Without a status the scheduleStatus read fails with a timeout. The screen must still
        // come up when the schedule state is unknown.
        if (status) {
            agent.reply<BMResult::ScheduleStatus>("scheduleStatus", *status);
        } else {
            agent.fail("scheduleStatus", BMError(BMErrorCode::timeout, "late"));
        }
        agent.reply<BMResult::Approvals>("pendingApprovals", {});
        agent.reply<BMResult::AutomationSettings>("getAutomationSettings", automation);
        settle();
        return view.get();
    }
    // Answers the reads that follow an accepted cleaning-settings save.
    void answerFollowUps() {
        agent.reply<BMResult::ScheduleStatus>("scheduleStatus", ScheduleStatus{});
        agent.reply<BMResult::Quarantine>("listQuarantine", {});
        // listQuarantine is answered and settled before purgeStatus is answered.
        settle();
        agent.reply<BMResult::PurgeStatus>("purgeStatus", PurgeStatus{});
        // The virtual clock moves two seconds before the last settle, so work timed on it runs.
        executor.advance(2000ms);
        settle();
    }

    app::AppearanceSetting appearance;
    std::unique_ptr<app::SettingsView> view;
};

TEST_F(SettingsScreen, ShowsTheStoredValuesWithPeriodsThePickersDoNotOffer) {
    CleaningSettings settings;
    settings.quarantineDays = 60;
    settings.staleProjectDays = 365;
    settings.excludedFolders = {"/a", "/b", "/c", "/d", "/e"};
    app::SettingsView* screen = show(settings);
    auto* days = find<QComboBox>(screen, "settings.quarantineDays");
    // A stored value that no preset matches is added as its own entry: 60 days follows "1 month".
    // 365 matches the "1 year" preset, so nothing is added.
    EXPECT_EQ(itemsOf(days), (QStringList{"3 days", "1 week", "2 weeks", "1 month", "60 days"}));
    EXPECT_EQ(days->currentText(), "60 days");
    auto* stale = find<QComboBox>(screen, "settings.staleDays");
    EXPECT_EQ(itemsOf(stale),
              (QStringList{"2 weeks", "1 month", "3 months", "6 months", "1 year"}));
    EXPECT_EQ(stale->currentText(), "1 year");
    // The button counts the five excluded folders.
    EXPECT_EQ(find<QPushButton>(screen, "settings.excluded")->text(), "5 folders");
    EXPECT_EQ(find<QLabel>(screen, "settings.scheduleCaption")->text(),
              "Cleans Safe items in the background, even when Tidora is closed.");
    // The default schedule is off, so no last-run row is shown.
    EXPECT_FALSE(find<QWidget>(screen, "settings.lastRun")->isVisible()) << "the schedule is off";
    EXPECT_TRUE(find<QPushButton>(screen, "settings.level.with_approval")->isChecked());
    snapshot(screen, "settings");
}

TEST_F(SettingsScreen, APickerShowsTheAgentsAnswerAndARefusalTheOldValue) {
    // The default settings show "1 week" in the quarantine picker.
    app::SettingsView* screen = show(CleaningSettings{});
    auto* days = find<QComboBox>(screen, "settings.quarantineDays");
    days->setCurrentIndex(0);
    // The combo was moved to index 0 by code, yet the view shows the stored value again while the
    // save is pending.
    Q_EMIT days->activated(0);
    settle();
    EXPECT_EQ(
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value.quarantineDays,
        3);
    EXPECT_EQ(days->currentText(), "1 week") << "nothing changes before the agent answers";
    // A refusal leaves "1 week" in place and passes the agent's message to the clean model's
    // error.
    agent.fail("setCleaningSettings",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    settle();
    EXPECT_EQ(days->currentText(), "1 week");
    EXPECT_EQ(*clean.errorMessage(), "History database is unavailable");

    // Index 3 is "1 month". The agent stores 30 days, and that is what shows.
    Q_EMIT days->activated(3);
    settle();
    CleaningSettings stored;
    stored.quarantineDays = 30;
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", stored);
    answerFollowUps();
    EXPECT_EQ(days->currentText(), "1 month");
}

TEST_F(SettingsScreen, TheScheduleRowAndRunNow) {
    CleaningSettings daily;
    daily.schedule = CleanSchedule::daily;
    ScheduleStatus status;
    status.schedule = CleanSchedule::daily;
    status.lastRunAt = Date::fromSecondsSince1970(1'750'000'000);
    status.lastError = "The disk went away";
    // A daily schedule with a last run and an error makes the last-run row show the error after
    // "did not finish:".
    app::SettingsView* screen = show(daily, status);
    EXPECT_TRUE(find<QWidget>(screen, "settings.lastRun")->isVisible());
    EXPECT_TRUE(find<QLabel>(screen, "settings.lastRunText")
                    ->text()
                    .endsWith(" did not finish: The disk went away"));
    auto* runNow = find<QPushButton>(screen, "settings.runNow");
    EXPECT_TRUE(runNow->isEnabled());
    snapshot(screen, "settings-schedule");
    // Run now goes through a confirmation box. Only its clean button sends the single
    // runScheduledClean request.
    mouseClick(runNow, Qt::LeftButton);
    settle();
    auto* confirm = find<QMessageBox>(screen, "settings.runNowConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Clean Safe items now?");
    mouseClick(find<QPushButton>(confirm, "settings.cleanNow"), Qt::LeftButton);
    settle();
    EXPECT_EQ(agent.pendingCount("runScheduledClean"), 1u);
}

TEST_F(SettingsScreen, ALevelIsSavedWithTheLimitAndTheCheckAsTheAgentHoldsThem) {
    const AutomationSettings held{.level = AutomationLevel::withApproval,
                                  .maxBytesWithoutApproval = 50'000'000'000,
                                  .requireAuthentication = false};
    app::SettingsView* screen = show(CleaningSettings{}, std::nullopt, held);
    // Choosing another level sends the level together with the 50,000,000,000-byte limit the agent
    // holds. Any other field goes out at its default.
    mouseClick(find<QPushButton>(screen, "settings.level.safe_only"), Qt::LeftButton);
    settle();
    EXPECT_EQ(agent.argument<BMMethod::SetAutomationSettings>("setAutomationSettings").value,
              (AutomationSettings{.level = AutomationLevel::safeOnly,
                                  .maxBytesWithoutApproval = 50'000'000'000}));
    // The old segment stays checked until the agent answers.
    EXPECT_TRUE(find<QPushButton>(screen, "settings.level.with_approval")->isChecked())
        << "until the agent answers";
    agent.reply<BMResult::AutomationSettings>(
        "setAutomationSettings", AutomationSettings{.level = AutomationLevel::safeOnly,
                                                    .maxBytesWithoutApproval = 50'000'000'000});
    settle();
    EXPECT_TRUE(find<QPushButton>(screen, "settings.level.safe_only")->isChecked());
    // 50,000,000,000 bytes is shown as "50 GB".
    EXPECT_EQ(find<QLabel>(screen, "settings.automationExplanation")->text(),
              "Assistants can clean regenerable caches on their own (up to 50 GB at a time). "
              "Anything else is refused.");
}

TEST_F(SettingsScreen, TheExcludedFoldersSheet) {
    TempDir dir;
    CleaningSettings settings;
    // One folder exists on disk and one does not.
    settings.excludedFolders = {dir.path().string(), "/nowhere/gone"};
    app::SettingsView* screen = show(settings);
    app::ExcludedFoldersSheet* sheet = screen->showExcluded();
    settle();
    EXPECT_EQ(sheet->size(), QSize(520, 420));
    auto* list = find<QListWidget>(sheet, "excluded.list");
    ASSERT_EQ(list->count(), 2);
    // Only the folder that does not exist gets the not-found label.
    EXPECT_EQ(sheet->findChildren<QLabel*>("excluded.notFound").size(), 1)
        << "only the missing folder";
    const auto removes = sheet->findChildren<QToolButton*>("excluded.remove");
    ASSERT_EQ(removes.size(), 2);
    // The second remove button is named after the last part of its path.
    EXPECT_EQ(removes[1]->accessibleName(), "Remove gone");
    EXPECT_EQ(removes[1]->toolTip(), "<qt>Scan gone again</qt>");
    snapshot(sheet, "settings-excluded");

    mouseClick(removes[1], Qt::LeftButton);
    settle();
    // Removing a row sends the list without it.
    EXPECT_EQ(
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value.excludedFolders,
        std::vector<std::string>{dir.path().string()});
    CleaningSettings stored;
    // The stored reply has no excluded folders, so the list shows a single placeholder row.
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", stored);
    answerFollowUps();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "Nothing excluded");

    QFileDialog* panel = sheet->openPanel();
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Exclude");
    EXPECT_EQ(find<QLabel>(panel, "excluded.panelMessage")->text(),
              "Tidora will not scan or clean anything inside the folders you choose.");
    // The non-native panel's file views must allow picking several folders at once.
    for (QAbstractItemView* files : panel->findChildren<QAbstractItemView*>()) {
        if (files->objectName() == "listView" || files->objectName() == "treeView") {
            EXPECT_EQ(files->selectionMode(), QAbstractItemView::ExtendedSelection);
        }
    }
    panel->reject();
    settle();
    // Two folders are added after the panel is dismissed. Only one save is pending afterwards.
    sheet->addFolders({"/x/one", "/x/two"});
    settle();
    EXPECT_EQ(agent.pendingCount("setCleaningSettings"), 1u) << "one after another";
}

TEST_F(SettingsScreen, TheChosenSegmentStandsOutInBothAppearances) {
    app::SettingsView* screen = show(CleaningSettings{});
    for (const char* picker : {"settings.appearance", "settings.level"}) {
        SCOPED_TRACE(picker);
        auto* segments = find<app::SegmentedControl>(screen, picker);
        const int chosen = segments->chosen();
        ASSERT_GE(chosen, 0);
        expectProminent(segments->segment(chosen));
        // Each picker is taken to have three segments. Every segment but the chosen one must not
        // be drawn in the accent tint in either scheme.
        for (int other = 0; other < 3; ++other) {
            if (other == chosen) continue;
            inBothSchemes([&](app::ColorScheme scheme) {
                EXPECT_FALSE(drawnInTint(segments->segment(other), app::Palette::accent, scheme));
            });
        }
    }
    snapshot(screen, "settings-segments");
}

}  // namespace
}  // namespace tidora::testing

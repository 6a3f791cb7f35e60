/*
 * Tests the settings presenter. Its pure text helpers cover durations, picker choices, summaries,
 * schedule captions, last-run lines and automation explanations. Its save and load tasks run
 * against a recording agent. Each save test starts a presenter task and answers the agent's calls
 * in turn. It then checks the order of methods called, the values sent and what the model holds
 * afterwards.
 */
#include <string>
#include <vector>

#include "CleanModelFixture.h"
#include "Support/ScopedEnv.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/SettingsPresenter.h"
#include "TidoraClient/Format.h"

namespace tidora::testing {
namespace {

namespace Settings = app::SettingsPresenter;

// Default status except for the schedule.
ScheduleStatus schedule(CleanSchedule value) {
    ScheduleStatus status;
    status.schedule = value;
    return status;
}

// Whole weeks, months and years get their unit, but 60 days is expected as days, not as 2 months.
TEST(SettingsTexts, Durations) {
    const struct {
        std::int64_t days;
        const char* text;
    } cases[] = {
        {1, "1 day"},    {2, "2 days"},   {3, "3 days"},    {7, "1 week"},     {14, "2 weeks"},
        {30, "1 month"}, {60, "60 days"}, {90, "3 months"}, {180, "6 months"}, {365, "1 year"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(Settings::duration(c.days), c.text);
    }
}

TEST(SettingsTexts, ChoicesKeepAStoredPeriodThePickersDoNotOffer) {
    // A stored value the picker lacks is inserted in order, so 60 goes at the end and 1 at the
    // front. A value already listed leaves the list as it is.
    EXPECT_EQ(Settings::choices(CleaningSettings::quarantineDayChoices, 7),
              (std::vector<std::int64_t>{3, 7, 14, 30}));
    EXPECT_EQ(Settings::choices(CleaningSettings::quarantineDayChoices, 60),
              (std::vector<std::int64_t>{3, 7, 14, 30, 60}));
    EXPECT_EQ(Settings::choices(CleaningSettings::staleProjectDayChoices, 365),
              (std::vector<std::int64_t>{14, 30, 90, 180, 365}));
    EXPECT_EQ(Settings::choices(CleaningSettings::quarantineDayChoices, 1),
              (std::vector<std::int64_t>{1, 3, 7, 14, 30}));
}

TEST(SettingsTexts, SummariesAndTitles) {
    EXPECT_EQ(Settings::excludedSummary(0), "None");
    EXPECT_EQ(Settings::excludedSummary(1), "1 folder");
    EXPECT_EQ(Settings::excludedSummary(5), "5 folders");
    EXPECT_EQ(Settings::scheduleTitle(CleanSchedule::weekly), "Every week");
    EXPECT_EQ(Settings::levelTitle(AutomationLevel::withApproval), "Ask me for everything else");
}

TEST(SettingsTexts, ScheduleCaption) {
    // A fixed locale keeps Format::dateTime output stable for the comparisons.
    const ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    const Date now = Date::fromSecondsSince1970(1'750'000'000);
    CleaningSettings daily;
    daily.schedule = CleanSchedule::daily;
    ScheduleStatus status = schedule(CleanSchedule::daily);
    EXPECT_EQ(Settings::scheduleCaption(CleaningSettings{}, status, now),
              "Cleans Safe items in the background, even when Tidora is closed.");
    // Without a status the caption stops after its first sentence.
    EXPECT_EQ(Settings::scheduleCaption(daily, std::nullopt, now),
              "Cleans Safe items in the background.");
    // A next run already in the past reads as within 15 minutes. A future one is shown through
    // Format::dateTime.
    status.nextRunAt = now.addingSeconds(-60);
    EXPECT_EQ(Settings::scheduleCaption(daily, status, now),
              "Cleans Safe items in the background. Next: within 15 minutes.");
    status.nextRunAt = now.addingSeconds(86'400);
    EXPECT_EQ(Settings::scheduleCaption(daily, status, now),
              "Cleans Safe items in the background. Next: " +
                  client::Format::dateTime(*status.nextRunAt) + ".");
    // A running clean replaces the whole caption.
    status.running = true;
    EXPECT_EQ(Settings::scheduleCaption(daily, status, now), "Cleaning Safe items now\u2026");
}

TEST(SettingsTexts, LastRun) {
    const Date when = Date::fromSecondsSince1970(1'750'000'000);
    const std::string w = client::Format::dateTime(when);
    EXPECT_EQ(Settings::lastRunText(std::nullopt), "Has not run yet.");
    ScheduleStatus status = schedule(CleanSchedule::daily);
    status.lastRunAt = when;
    status.lastFreedBytes = 2'000'000;
    // Freed bytes with zero items still read as nothing to clean.
    EXPECT_EQ(Settings::lastRunText(status), "Last run " + w + ": nothing to clean.");
    status.lastItemCount = 1;
    EXPECT_EQ(Settings::lastRunText(status), "Last run " + w + ": freed 2 MB, 1 item.");
    status.lastItemCount = 4;
    EXPECT_EQ(Settings::lastRunText(status), "Last run " + w + ": freed 2 MB, 4 items.");
    // An error replaces the freed summary with the failure text.
    status.lastError = "The disk went away";
    EXPECT_EQ(Settings::lastRunText(status),
              "Last run " + w + " did not finish: The disk went away");
    EXPECT_TRUE(Settings::lastRunFailed(status));
    ScheduleStatus running = schedule(CleanSchedule::daily);
    running.running = true;
    // Running now is refused while the schedule is running or a scan is under way, and allowed
    // while reviewing.
    EXPECT_FALSE(Settings::canRunNow(running, app::CleanRoad::Phase::idle));
    EXPECT_FALSE(Settings::canRunNow(std::nullopt, app::CleanRoad::Phase::scanning));
    EXPECT_TRUE(Settings::canRunNow(std::nullopt, app::CleanRoad::Phase::reviewing));
}

TEST(SettingsTexts, AutomationExplanation) {
    AutomationSettings settings{.level = AutomationLevel::safeOnly,
                                .maxBytesWithoutApproval = 50'000'000'000};
    // 50,000,000,000 bytes is shown as 50 GB.
    EXPECT_EQ(Settings::automationExplanation(settings),
              "Assistants can clean regenerable caches on their own (up to 50 GB at a time). "
              "Anything else is refused.");
    settings.level = AutomationLevel::readOnly;
    EXPECT_EQ(Settings::automationExplanation(settings),
              "Assistants can scan and explain, but cannot clean, undo or change rules.");
}

class SettingsSaves : public CleanModelFixture {
protected:
    // Refuses every evaluation. The approval model is built with an empty callback.
    struct NoAuth final : app::DeviceOwnerAuth {
        app::Task<Outcome> evaluate(std::string) override {
            co_return Outcome{.approved = false, .error = std::nullopt};
        }
    } auth;
    app::ApprovalModel approvals{agent, auth, [] {}};
};

// One save is followed by a schedule status read, a quarantine list and a purge status request, in
// that order. The model then holds the value from the stored reply.
TEST_F(SettingsSaves, ASaveIsFollowedByTheScheduleTheQuarantineAndThePurge) {
    start(Settings::setQuarantineDays(model, 3));
    EXPECT_EQ(
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value.quarantineDays,
        3);
    CleaningSettings stored;
    stored.quarantineDays = 3;
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", stored);
    agent.reply<BMResult::ScheduleStatus>("scheduleStatus", ScheduleStatus{});
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    endPurgeFollowUp();
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"setCleaningSettings", "scheduleStatus",
                                                         "listQuarantine", "purgeStatus"}));
    EXPECT_EQ(model.settings().current()->quarantineDays, 3);
}

// The refused save leaves the schedule off, records the error and asks the agent for nothing
// further.
TEST_F(SettingsSaves, ARefusedSaveKeepsTheOldValueAndStops) {
    start(Settings::setSchedule(model, CleanSchedule::weekly));
    agent.fail("setCleaningSettings",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    EXPECT_EQ(model.settings().current()->schedule, CleanSchedule::off);
    EXPECT_EQ(*model.errorMessage(), "History database is unavailable");
    EXPECT_TRUE(agent.pending().empty()) << "no quarantine read, no purge followed";
}

TEST_F(SettingsSaves, TwoQuickChangesBothSurvive) {
    start(Settings::setQuarantineDays(model, 14));
    start(Settings::setStaleProjectDays(model, 90));
    // The second change waits until the first save has replied.
    EXPECT_EQ(agent.pendingCount("setCleaningSettings"), 1u);
    CleaningSettings first;
    first.quarantineDays = 14;
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", first);
    settle();
    const CleaningSettings second =
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value;
    // The second save is built from the first reply, so it carries both the 14 and the 90.
    EXPECT_EQ(second.quarantineDays, 14) << "built on the first reply";
    EXPECT_EQ(second.staleProjectDays, 90);
}

TEST_F(SettingsSaves, RemovingAFolderDropsEveryExactlyEqualEntry) {
    CleaningSettings held;
    held.excludedFolders = {"/h/A", "/h/a", "/h/A"};
    model.settings().current().set(held);
    start(Settings::removeExcluded(model, "/h/A"));
    // The match is exact and case-sensitive: both "/h/A" entries go and "/h/a" stays.
    EXPECT_EQ(
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value.excludedFolders,
        std::vector<std::string>{"/h/a"});
}

TEST_F(SettingsSaves, ChosenFoldersAreExcludedOneAfterAnother) {
    start(Settings::excludeAll(model, {"/h/one", "/h/two"}));
    // Only one folder save is pending at a time. The second is built on the stored reply holding
    // "/h/one".
    EXPECT_EQ(agent.pendingCount("setCleaningSettings"), 1u);
    CleaningSettings stored;
    stored.excludedFolders = {"/h/one"};
    agent.reply<BMResult::CleaningSettings>("setCleaningSettings", stored);
    agent.reply<BMResult::ScheduleStatus>("scheduleStatus", ScheduleStatus{});
    agent.reply<BMResult::Quarantine>("listQuarantine", {});
    settle();
    endPurgeFollowUp();
    EXPECT_EQ(
        agent.argument<BMMethod::SetCleaningSettings>("setCleaningSettings").value.excludedFolders,
        (std::vector<std::string>{"/h/one", "/h/two"}));
}

TEST_F(SettingsSaves, AutomationSavesSendTheOtherFieldsAsTheAgentHoldsThem) {
    approvals.settings().set(AutomationSettings{.level = AutomationLevel::withApproval,
                                                .maxBytesWithoutApproval = 50'000'000'000,
                                                .requireAuthentication = true});
    start(Settings::setLevel(approvals, AutomationLevel::safeOnly));
    const AutomationSettings sent =
        agent.argument<BMMethod::SetAutomationSettings>("setAutomationSettings").value;
    // The fields that were not changed are sent as the approval model holds them.
    EXPECT_EQ(sent, (AutomationSettings{.level = AutomationLevel::safeOnly,
                                        .maxBytesWithoutApproval = 50'000'000'000,
                                        .requireAuthentication = true}));
    agent.fail("setAutomationSettings",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    // On failure the level reverts to withApproval and the error lands on the approval model.
    EXPECT_EQ(approvals.settings()->level, AutomationLevel::withApproval);
    EXPECT_EQ(*approvals.errorMessage(), "History database is unavailable");
}

TEST_F(SettingsSaves, LoadingReadsSettingsScheduleAndApprovalsAndIgnoresAFailedSettingsRead) {
    start(Settings::load(model, approvals));
    agent.fail("getCleaningSettings", BMError(BMErrorCode::timeout, "late"));
    agent.reply<BMResult::ScheduleStatus>("scheduleStatus", schedule(CleanSchedule::daily));
    agent.reply<BMResult::Approvals>("pendingApprovals", {});
    agent.reply<BMResult::AutomationSettings>("getAutomationSettings",
                                              AutomationSettings::default_);
    // A failed settings read leaves no error message, and the schedule status read in the same
    // load is still stored.
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.settings().schedule()->value().schedule, CleanSchedule::daily);
}

}  // namespace
}  // namespace tidora::testing

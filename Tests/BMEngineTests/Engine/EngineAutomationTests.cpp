// The automation policy: what clients other than the application may clean and change.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Fixture for the policy tests. It holds an engine over a home with four 10-byte cache files and a
// stored plan whose items 0 to 3 are q, t, d and confirm. Item 3 (400 planned bytes) needs the
// user's confirmation. Tests address the items by their position in the plan through id().
struct PolicyHome : EngineHome {
    // Members are set up after the EngineHome base, so the engine already exists when the
    // constructor body stores the plan through it.
    std::unique_ptr<Engine> engine = EngineHome::engine();
    CleanPlan plan;

    // Three files of 100, 200 and 300 planned bytes: quarantined, trashed and deleted by default.
    PolicyHome() {
        // Each file on disk is 10 bytes. The byte limit is checked against the sizes passed to
        // planItem, so the totals in the messages come from the plan, not the disk.
        for (const char* name : {"q", "t", "d", "confirm"})
            file(std::string("Library/Caches/") + name, 10);
        plan = storePlan(
            *engine,
            {planItem("Library/Caches/q", ItemAction::quarantine, Autonomy::auto_, 100),
             planItem("Library/Caches/t", ItemAction::trash, Autonomy::auto_, 200),
             planItem("Library/Caches/d", ItemAction::delete_, Autonomy::auto_, 300),
             planItem("Library/Caches/confirm", ItemAction::quarantine, Autonomy::confirm, 400)});
    }
    // at() throws for an index past the plan's four items instead of reading past the vector.
    std::string id(std::size_t index) const { return plan.items.at(index).id; }
    // Replaces the stored automation settings. The limit is in bytes and is compared with the
    // planned total of a clean.
    void settings(AutomationLevel level, std::int64_t limit) {
        engine->settings().setAutomationSettings(AutomationSettings{level, limit, true});
    }
};

// Collects each item's action in summary order, so a test can compare the actions a clean chose as
// one vector.
std::vector<ItemAction> actions(const OperationSummary& summary) {
    std::vector<ItemAction> result;
    for (const OperationItem& item : summary.items) result.push_back(item.action);
    return result;
}

// At readOnly, a dry run (fourth request argument true) still answers wouldClean. A real clean and
// an undo are refused with notPermitted, and the refusal text names the action.
TEST(EngineAutomation, ReadOnlyAllowsDryRunsOnly) {
    PolicyHome home;
    home.settings(AutomationLevel::readOnly, 50'000'000'000);
    EXPECT_EQ(
        home.engine->cleaning()
            .cleanForClient(request(home.plan.id, {home.id(0)}, CleanMode::automatic, true), cli)
            .items.at(0)
            .status,
        ItemStatus::wouldClean);
    // The same item without the dry-run flag is refused outright, before anything is moved or
    // recorded.
    const BMError refused = errorOf(
        [&] { home.engine->cleaning().cleanForClient(request(home.plan.id, {home.id(0)}), cli); });
    EXPECT_EQ(refused, BMError(BMErrorCode::notPermitted,
                               "Automation is set to read only, so cleaning is not allowed. "
                               "The user can change this in Tidora \u203a Settings."));
    // requireWritable puts its argument into the refusal text, here "undo".
    EXPECT_EQ(errorOf([&] { home.engine->settings().requireWritable("undo"); }).message,
              "Automation is set to read only, so undo is not allowed. The user can change this in "
              "Tidora \u203a "
              "Settings.");
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/q")));
    // An empty history shows that neither the dry run nor the refusal wrote an operation row.
    EXPECT_TRUE(home.engine->cleaning().history(5).empty());
}

// At safeOnly a clean runs when its total is at most the limit. With a total of 300, a limit of
// 300 runs, 299 is refused and shown as "299 bytes", and 0 is refused and shown as "Zero KB".
TEST(EngineAutomation, TheByteLimitIncludesAnEqualTotal) {
    const struct {
        std::int64_t limit;
        bool runs;
        const char* shownLimit;
    } cases[] = {{300, true, ""}, {299, false, "299 bytes"}, {0, false, "Zero KB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        PolicyHome home;
        home.settings(AutomationLevel::safeOnly, c.limit);
        // Repeated ids and ids of no item add nothing to the total of 100 + 200.
        const CleanRequest both = request(home.plan.id, {home.id(0), home.id(1), home.id(0)});
        if (c.runs) {
            // A doneCount of 2 from three ids shows the repeated id of item 0 is cleaned once.
            EXPECT_EQ(home.engine->cleaning().cleanForClient(both, cli).doneCount, 2);
            continue;
        }
        // The refusal is confirmationRequired, not notPermitted, and the message reports 300 bytes
        // rather than 400, so the repeat was not counted twice.
        EXPECT_EQ(errorOf([&] { home.engine->cleaning().cleanForClient(both, cli); }),
                  BMError(BMErrorCode::confirmationRequired,
                          "This clean (300 bytes) is above the " + std::string(c.shownLimit) +
                              " limit for automation. Request approval instead."));
        EXPECT_TRUE(fs::exists(home.path("Library/Caches/q")));
    }
}

// The fifth request argument claims the user confirmed. From cli that claim is refused for the
// confirm-autonomy item at both levels, while the same request from app cleans it.
TEST(EngineAutomation, AClientCannotConfirmForTheUser) {
    PolicyHome home;
    for (const AutomationLevel level : {AutomationLevel::safeOnly, AutomationLevel::withApproval}) {
        home.settings(level, 50'000'000'000);
        const CleanRequest confirmed =
            request(home.plan.id, {home.id(3)}, CleanMode::automatic, false, true);
        EXPECT_EQ(errorOf([&] { home.engine->cleaning().cleanForClient(confirmed, cli); }).code,
                  BMErrorCode::confirmationRequired);
    }
    // The file still being present shows neither refused attempt moved it before refusing.
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/confirm")));
    // The application's own confirmation counts.
    EXPECT_EQ(
        home.engine->cleaning()
            .clean(request(home.plan.id, {home.id(3)}, CleanMode::automatic, false, true), app)
            .doneCount,
        1);
}

// safeOverrides drops an override that would turn a safer planned action into a deletion (item 0:
// quarantine to delete). It keeps one that is safer (item 1: trash to quarantine) and one that
// matches the plan (item 2: delete).
TEST(EngineAutomation, OverridesAndModeDeleteNeverTurnASaferActionIntoADeletion) {
    PolicyHome home;
    const std::vector<std::string> ids{home.id(0), home.id(1), home.id(2)};
    CleanRequest overridden = request(home.plan.id, ids, CleanMode::automatic, true);
    overridden.actionOverrides =
        std::map<std::string, ItemAction>{{home.id(0), ItemAction::delete_},
                                          {home.id(1), ItemAction::quarantine},
                                          {home.id(2), ItemAction::delete_}};
    EXPECT_EQ(home.engine->cleaning().safeOverrides(overridden),
              (std::map<std::string, ItemAction>{{home.id(1), ItemAction::quarantine},
                                                 {home.id(2), ItemAction::delete_}}));
    // The client's dry run applies only the kept overrides: quarantine, quarantine, delete.
    EXPECT_EQ(actions(home.engine->cleaning().cleanForClient(overridden, cli)),
              (std::vector<ItemAction>{ItemAction::quarantine, ItemAction::quarantine,
                                       ItemAction::delete_}));

    // Mode delete deletes only what is deleted by default; the application's clean is not filtered.
    const CleanRequest deleting = request(home.plan.id, ids, CleanMode::delete_, true);
    // For cli, CleanMode::delete_ leaves each planned action as it is. For app (next check), all
    // three become delete. Both are dry runs, so the files stay for the real clean below.
    EXPECT_EQ(
        actions(home.engine->cleaning().cleanForClient(deleting, cli)),
        (std::vector<ItemAction>{ItemAction::quarantine, ItemAction::trash, ItemAction::delete_}));
    EXPECT_EQ(
        actions(home.engine->cleaning().clean(deleting, app)),
        (std::vector<ItemAction>{ItemAction::delete_, ItemAction::delete_, ItemAction::delete_}));

    // A real clean in mode delete keeps the quarantined file restorable.
    const OperationSummary real = home.engine->cleaning().cleanForClient(
        request(home.plan.id, {home.id(0)}, CleanMode::delete_), cli);
    // Even a real client clean in delete mode quarantines item 0, so the summary stays restorable.
    EXPECT_EQ(real.items.at(0).action, ItemAction::quarantine);
    EXPECT_TRUE(real.restorable);

    // Without overrides the plan is not even looked up; with them its errors pass through.
    EXPECT_EQ(home.engine->cleaning().safeOverrides(request("unknown", ids)), std::nullopt);
    CleanRequest unknown = overridden;
    unknown.planID = "unknown";
    // The same unknown plan with overrides set makes the client clean fail with planNotFound.
    EXPECT_EQ(errorOf([&] { home.engine->cleaning().cleanForClient(unknown, cli); }).code,
              BMErrorCode::planNotFound);
}

// With History::none, the settings read as their defaults and requireWritable does not refuse.
// Saving settings fails with storageUnavailable.
TEST(EngineAutomation, WithoutAHistoryDatabaseTheDefaultsHold) {
    EngineHome home(History::none);
    auto engine = home.engine();
    EXPECT_EQ(engine->settings().automationSettings(), AutomationSettings::default_);
    EXPECT_NO_THROW(engine->settings().requireWritable("changing rules"));
    EXPECT_EQ(
        errorOf([&] { engine->settings().setAutomationSettings(AutomationSettings::default_); }),
        BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
}

}  // namespace
}  // namespace tidora

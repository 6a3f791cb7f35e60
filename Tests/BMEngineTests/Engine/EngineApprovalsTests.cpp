// Approval requests: filing (checks, titles, texts, items), expiry and how long decided requests
// stay readable, and decisions, with the stored clean run once as the requesting client.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Test home that owns one engine and files approval requests through it. The base class supplies
// the clock, the files, the plans and the `presentedIDs` record.
struct ApprovalHome : EngineHome {
    // Built once in the constructor, so settings changed by a test and requests filed later all go
    // through this same engine.
    std::unique_ptr<Engine> engine;

    // The history kind is passed to the base. `History::none` gives an engine with no history
    // database, which makes approved cleans fail.
    explicit ApprovalHome(History history = History::memory) : EngineHome(history) {
        engine = EngineHome::engine();
    }
    // A plan of quarantined cache files a, b, c, ... of 100 bytes each.
    CleanPlan cachePlan(int count, Autonomy autonomy = Autonomy::auto_) {
        std::vector<PlanItem> items;
        // Names run upward from 'a', so a count above 26 gives names that are not letters.
        for (int i = 0; i < count; ++i) {
            const std::string relative =
                "Library/Caches/" + std::string(1, static_cast<char>('a' + i));
            file(relative, 10);
            items.push_back(planItem(relative, ItemAction::quarantine, autonomy));
        }
        // The plan is stored in the engine, because approvals find a plan only by its id in the
        // engine's store.
        return storePlan(*engine, items);
    }
    // Item ids in plan order, used to select every item of a plan.
    static std::vector<std::string> ids(const CleanPlan& plan) {
        std::vector<std::string> result;
        for (const PlanItem& item : plan.items) result.push_back(item.id);
        return result;
    }
    // Files a request for every item of the plan as the `cli` requester. A `nullopt` title or note
    // lets the engine choose, while a given value, even an empty one, is kept.
    ApprovalRequest file(const CleanPlan& plan, std::optional<std::string> title = std::nullopt,
                         std::optional<std::string> note = std::nullopt) {
        return engine->approvals().requestApproval(request(plan.id, ids(plan)), title, note, cli);
    }
    using EngineHome::file;
};

TEST(EngineApprovals, TitlesNameTheUninstallOrCountTheItems) {
    ApprovalHome home;
    // One item gives the singular "item".
    EXPECT_EQ(home.file(home.cachePlan(1)).title, "Clean 1 item");
    EXPECT_EQ(home.file(home.cachePlan(5)).title, "Clean 5 items");

    // An item in the applications category with a name gives the whole request an "Uninstall
    // <name>" title, even though the plan also holds a cache item.
    PlanItem bundle = home.planItem("Applications/Notes.app", ItemAction::trash);
    bundle.category = CleanCategory::applications;
    bundle.name = "Notes";
    const CleanPlan uninstall =
        home.storePlan(*home.engine, {home.planItem("Library/Caches/notes"), bundle});
    EXPECT_EQ(home.file(uninstall).title, "Uninstall Notes");
    // A title given, even an empty one, is kept.
    EXPECT_EQ(home.file(uninstall, std::string()).title, "");
}

TEST(EngineApprovals, TextsAreSanitisedAndCut) {
    ApprovalHome home;
    const CleanPlan plan = home.cachePlan(1);
    // A 121-character title is cut to 120 characters plus an ellipsis. A 500-character note is
    // kept whole.
    const ApprovalRequest filed = home.file(plan, std::string(121, 't'), std::string(500, 'n'));
    EXPECT_EQ(filed.title, std::string(120, 't') + "\u2026");
    EXPECT_EQ(filed.note, std::string(500, 'n'));

    // The newline, the tab and the U+202E direction override are removed with no space put in
    // their place. The note loses its trailing newline.
    const ApprovalRequest cleaned = home.file(plan, "Clean\n\tnow\u202E", std::string("why\n"));
    EXPECT_EQ(cleaned.title, "Cleannow");
    EXPECT_EQ(cleaned.note, "why");
    // An empty note stays an empty string, distinct from the `nullopt` that an omitted note gives
    // on the next line.
    EXPECT_EQ(home.file(plan, std::nullopt, std::string()).note, "");
    EXPECT_EQ(home.file(plan).note, std::nullopt);
}

TEST(EngineApprovals, FilingKeepsTheRequestAndApprovalRunsItAsTheClient) {
    ApprovalHome home;
    home.file("Library/Caches/review", 10);
    home.file("Library/Caches/plain", 10);
    const PlanItem review =
        home.planItem("Library/Caches/review", ItemAction::quarantine, Autonomy::confirm, 300);
    const PlanItem plain =
        home.planItem("Library/Caches/plain", ItemAction::quarantine, Autonomy::auto_, 50);
    const CleanPlan plan = home.storePlan(*home.engine, {review, plain});

    // The review id is listed twice, but the filed items hold it once, so duplicates collapse.
    // Order follows first appearance.
    CleanRequest asked = request(plan.id, {review.id, plain.id, review.id});
    asked.reviewedItemIDs = std::vector<std::string>{review.id};
    // A deletion the item would not get anyway is dropped; another action is kept.
    asked.actionOverrides = std::map<std::string, ItemAction>{{plain.id, ItemAction::delete_},
                                                              {review.id, ItemAction::trash}};
    const ApprovalRequest filed =
        home.engine->approvals().requestApproval(asked, std::nullopt, std::nullopt, cli);

    EXPECT_TRUE(isShortID(filed.id));
    EXPECT_EQ(filed.status, ApprovalStatus::pending);
    EXPECT_EQ(filed.requester, cli);
    EXPECT_EQ(filed.createdAt, home.clock.now());
    // The default lifetime of a request is 600 seconds from filing.
    EXPECT_EQ(filed.expiresAt, home.clock.now().addingSeconds(600));
    // Each item carries its id, the last path component as its name, its path, its size and the
    // action left after the overrides. The review item takes the trash override, and the plain
    // item keeps quarantine.
    EXPECT_EQ(filed.items, (std::vector<ApprovalItem>{
                               {review.id, "review", review.path, 300, ItemAction::trash},
                               {plain.id, "plain", plain.path, 50, ItemAction::quarantine}}));
    // 300 + 50 bytes.
    EXPECT_EQ(filed.totalBytes, 350);
    EXPECT_EQ(filed.title, "Clean 2 items");
    // Filing presents the request to the user exactly once.
    EXPECT_EQ(home.presentedIDs(), std::vector<std::string>{filed.id});
    EXPECT_EQ(home.engine->approvals().pendingApprovals(), std::vector<ApprovalRequest>{filed});
    // A wait of 0 answers at once with the stored request.
    EXPECT_EQ(home.engine->approvals().approval(filed.id, 0), filed);

    // Approval runs the clean immediately, on the caller's thread, with the requester as actor.
    const ApprovalRequest decided = home.engine->approvals().resolveApproval(filed.id, true);
    EXPECT_EQ(decided.status, ApprovalStatus::completed);
    ASSERT_TRUE(decided.result);
    EXPECT_EQ(decided.result->actor, cli);
    ASSERT_EQ(decided.result->items.size(), 2u);
    // The item needing confirmation is cleaned: the approval stands for the confirmation.
    EXPECT_EQ(decided.result->items[0].status, ItemStatus::done);
    EXPECT_EQ(decided.result->items[0].action, ItemAction::trash);
    EXPECT_EQ(decided.result->items[1].action, ItemAction::quarantine);
    EXPECT_FALSE(fs::exists(home.path("Library/Caches/review")));
    // The trash action moves the file into the home's freedesktop-style Trash folder.
    EXPECT_TRUE(fs::exists(home.path(".local/share/Trash/files/review")));
    EXPECT_EQ(home.engine->cleaning().operation(decided.result->id).actor, cli);
    EXPECT_TRUE(home.engine->approvals().pendingApprovals().empty());

    // Approving again runs nothing and answers the request as the first decision left it.
    EXPECT_EQ(home.engine->approvals().resolveApproval(filed.id, true), decided);
    // One operation in history shows that the second approval did not clean again.
    EXPECT_EQ(home.engine->cleaning().history(10).size(), 1u);
}

TEST(EngineApprovals, ModeDeleteDeletesOnlyWhatIsDeletedByDefault) {
    ApprovalHome home;
    home.file("Library/Caches/kept", 10);
    home.file("Library/Logs/old.log", 10);
    const PlanItem kept =
        home.planItem("Library/Caches/kept", ItemAction::quarantine, Autonomy::auto_, 50);
    const PlanItem log =
        home.planItem("Library/Logs/old.log", ItemAction::delete_, Autonomy::auto_, 20);
    const CleanPlan plan = home.storePlan(*home.engine, {kept, log});

    CleanRequest asked = request(plan.id, {kept.id, log.id});
    // Delete mode changes nothing for the quarantined item. Only the log, whose default action is
    // already delete, is deleted.
    asked.mode = CleanMode::delete_;
    const ApprovalRequest filed =
        home.engine->approvals().requestApproval(asked, std::nullopt, std::nullopt, cli);
    EXPECT_EQ(filed.items,
              (std::vector<ApprovalItem>{{kept.id, "kept", kept.path, 50, ItemAction::quarantine},
                                         {log.id, "old.log", log.path, 20, ItemAction::delete_}}));
    const ApprovalRequest decided = home.engine->approvals().resolveApproval(filed.id, true);
    ASSERT_TRUE(decided.result);
    ASSERT_EQ(decided.result->items.size(), 2u);
    EXPECT_EQ(decided.result->items[0].action, ItemAction::quarantine);
    EXPECT_EQ(decided.result->items[0].status, ItemStatus::done);
    EXPECT_EQ(decided.result->items[1].action, ItemAction::delete_);
}

TEST(EngineApprovals, FilingIsRefusedBeforeAnythingIsStored) {
    ApprovalHome home;
    const CleanPlan plan = home.cachePlan(1);
    // A dry-run request, used both where the automation level must refuse first and where dry runs
    // themselves are refused.
    CleanRequest dryRun = request(plan.id, ApprovalHome::ids(plan), CleanMode::automatic, true);
    const struct {
        AutomationLevel level;
        CleanRequest request;
        BMError expected;
    } cases[] = {
        {AutomationLevel::readOnly, dryRun,
         BMError(BMErrorCode::notPermitted,
                 "Automation is set to 'Read only', which does not allow approval requests. "
                 "The user can change this in Tidora \u203a Settings.")},
        {AutomationLevel::safeOnly, request(plan.id, ApprovalHome::ids(plan)),
         BMError(BMErrorCode::notPermitted,
                 "Automation is set to 'Safe items only', which does not allow approval "
                 "requests. The user can change this in Tidora \u203a Settings.")},
        {AutomationLevel::withApproval, dryRun,
         BMError(BMErrorCode::invalidRequest, "Dry runs do not need approval")},
        {AutomationLevel::withApproval, request("nothere", {"x"}),
         BMError(BMErrorCode::planNotFound,
                 "Plan nothere not found. Plans live for 30 minutes in the agent \u2014 run a new "
                 "scan.")},
        {AutomationLevel::withApproval, request(plan.id, {}),
         BMError(BMErrorCode::invalidRequest, "No items selected")},
        {AutomationLevel::withApproval, request(plan.id, {"feedfeedfeed"}),
         BMError(BMErrorCode::itemNotInPlan, "Item feedfeedfeed is not part of plan " + plan.id)},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's expected message.
        SCOPED_TRACE(c.expected.message);
        // Settings are rebuilt from the defaults on each pass, so the cases differ only in their
        // level.
        AutomationSettings settings = AutomationSettings::default_;
        settings.level = c.level;
        home.engine->settings().setAutomationSettings(settings);
        EXPECT_EQ(errorOf([&] {
                      home.engine->approvals().requestApproval(c.request, std::nullopt,
                                                               std::nullopt, cli);
                  }),
                  c.expected);
    }
    // No refused filing left a request behind or showed one to the user.
    EXPECT_TRUE(home.engine->approvals().pendingApprovals().empty());
    EXPECT_TRUE(home.presentedIDs().empty());
}

TEST(EngineApprovals, ExpiresAfterItsLifetimeAndIsKeptAnHourAfter) {
    ApprovalHome home;
    const ApprovalRequest filed = home.file(home.cachePlan(1));

    // 599 seconds after filing the request is still pending. At 600 it expires.
    home.clock.advance(599);
    EXPECT_EQ(home.engine->approvals().pendingApprovals().size(), 1u);
    home.clock.advance(1);
    // Listing alone brings expiry up to date.
    EXPECT_TRUE(home.engine->approvals().pendingApprovals().empty());
    // An expired request can still be read, now with expired status and a message.
    const ApprovalRequest expired = home.engine->approvals().approval(filed.id, 0);
    EXPECT_EQ(expired.status, ApprovalStatus::expired);
    EXPECT_EQ(expired.message, "Nobody approved it within 10 minutes.");
    // Too late: nothing runs.
    EXPECT_EQ(home.engine->approvals().resolveApproval(filed.id, true), expired);
    EXPECT_TRUE(home.engine->cleaning().history(10).empty());

    // 600 + 3,599 = 4,199 seconds after filing it is still readable. At 4,200, an hour after
    // expiry, it is gone.
    home.clock.advance(3'599);
    EXPECT_EQ(home.engine->approvals().approval(filed.id, 0), expired);
    home.clock.advance(1);
    // Reading a removed request names the one-hour retention.
    EXPECT_EQ(errorOf([&] { home.engine->approvals().approval(filed.id, 0); }),
              BMError(BMErrorCode::approvalNotFound,
                      "No approval " + filed.id + " (approvals are kept for an hour)"));
    // Resolving a removed request gives the shorter message.
    EXPECT_EQ(errorOf([&] { home.engine->approvals().resolveApproval(filed.id, true); }),
              BMError(BMErrorCode::approvalNotFound, "No approval " + filed.id));
}

TEST(EngineApprovals, ExpiryMessageFollowsTheLifetime) {
    EngineHome home;
    Engine::Configuration configuration;
    // 150 seconds is reported as "2 minutes", so the message counts whole minutes, rounded down.
    // 600 seconds gives 10.
    configuration.approvalLifetime = 150;
    auto engine = home.engine(configuration);
    home.file("Library/Caches/a", 10);
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/a")});
    const ApprovalRequest filed =
        engine->approvals().requestApproval(request(plan.id, {plan.items[0].id}), {}, {}, cli);
    // Advancing by exactly the lifetime is enough to expire the request.
    home.clock.advance(150);
    EXPECT_EQ(engine->approvals().approval(filed.id, 0).message,
              "Nobody approved it within 2 minutes.");
}

TEST(EngineApprovals, ADenialIsFinal) {
    ApprovalHome home;
    const ApprovalRequest filed = home.file(home.cachePlan(1));
    const ApprovalRequest denied = home.engine->approvals().resolveApproval(filed.id, false);
    EXPECT_EQ(denied.status, ApprovalStatus::denied);
    EXPECT_EQ(denied.message, "The user denied this request.");
    EXPECT_EQ(denied.result, std::nullopt);
    // Approving after a denial returns the denied request unchanged and runs nothing.
    EXPECT_EQ(home.engine->approvals().resolveApproval(filed.id, true), denied);
    // A decided request is answered as it stands even when a wait is given.
    EXPECT_EQ(home.engine->approvals().approval(filed.id, 60), denied);
    EXPECT_TRUE(home.engine->cleaning().history(10).empty());
    // The quarantined cache file `a` is still in place.
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/a")));
}

TEST(EngineApprovals, AnApprovedCleanThatFailsIsRecordedFailed) {
    // Without a history database a real clean is refused up front.
    ApprovalHome home(History::none);
    const ApprovalRequest filed = home.file(home.cachePlan(1));
    const ApprovalRequest decided = home.engine->approvals().resolveApproval(filed.id, true);
    // The failure is recorded on the request itself, not thrown, and its message comes from the
    // refused clean.
    EXPECT_EQ(decided.status, ApprovalStatus::failed);
    EXPECT_EQ(decided.message, "History database is unavailable");
    EXPECT_EQ(decided.result, std::nullopt);
    EXPECT_TRUE(fs::exists(home.path("Library/Caches/a")));
}

TEST(EngineApprovals, AnApprovalWhosePlanWentAwayFailsWithThePlansMessage) {
    ApprovalHome home;
    const CleanPlan plan = home.cachePlan(1);
    const ApprovalRequest filed = home.file(plan);
    // Ten newer plans push it out of the store well within its 1,800 s.
    home.clock.advance(300);
    // The plan store keeps the 10 newest plans, so ten empty plans evict the one the request
    // refers to.
    for (int i = 0; i < 10; ++i) home.storePlan(*home.engine, {});
    // The approval then fails with the plan store's own message for an evicted plan.
    const ApprovalRequest decided = home.engine->approvals().resolveApproval(filed.id, true);
    EXPECT_EQ(decided.status, ApprovalStatus::failed);
    EXPECT_EQ(
        decided.message,
        "Plan " + plan.id +
            " was replaced by newer plans (the agent keeps the 10 newest) \u2014 run a new scan.");
}

TEST(EngineApprovals, ANonPositiveWaitAnswersAfterOneLook) {
    ApprovalHome home;
    const ApprovalRequest filed = home.file(home.cachePlan(1));
    // Zero and negative waits both return the pending request after a single check.
    for (const std::int64_t wait : {0, -5}) {
        SCOPED_TRACE(wait);
        EXPECT_EQ(home.engine->approvals().approval(filed.id, wait).status,
                  ApprovalStatus::pending);
    }
}

}  // namespace
}  // namespace tidora

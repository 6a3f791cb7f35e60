// Cleans of stored plans, the history reads, undo and restore.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// symlink_status makes a dangling symlink count as present, where fs::exists on the path alone
// would follow the link and report it missing.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// A dry run leaves everything as it was: the file, the stored plan (expiry included), the history
// and the decisions. Its summary carries a short id, yet looking that id up gives
// operationNotFound because nothing was stored.
TEST(EngineClean, ADryRunChangesNothing) {
    EngineHome home;
    home.file("Library/Caches/a", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/a")});
    CleanRequest dry = request(plan.id, {plan.items[0].id}, CleanMode::automatic, true);
    // Marking the item reviewed still teaches nothing in a dry run, as the empty decisions list
    // below shows.
    dry.reviewedItemIDs = std::vector<std::string>{plan.items[0].id};

    const OperationSummary summary = engine->cleaning().clean(dry, app);
    EXPECT_TRUE(summary.dryRun);
    EXPECT_TRUE(isShortID(summary.id));
    ASSERT_EQ(summary.items.size(), 1u);
    EXPECT_EQ(summary.items[0].status, ItemStatus::wouldClean);
    EXPECT_EQ(summary.items[0].action, ItemAction::quarantine);
    EXPECT_TRUE(present(home.path("Library/Caches/a")));
    // Whole-plan equality also covers the plan's expiry and its item order.
    EXPECT_EQ(engine->plans().plan(plan.id), plan);
    EXPECT_TRUE(engine->cleaning().history(10).empty());
    EXPECT_TRUE(home.store->decisions(Date()).empty());
    EXPECT_EQ(errorOf([&] { engine->cleaning().operation(summary.id); }),
              BMError(BMErrorCode::operationNotFound, "Operation " + summary.id + " not found"));
}

TEST(EngineClean, ARealCleanShrinksThePlanRecordsTheOperationAndTeaches) {
    EngineHome home;
    home.file("Library/Caches/a", 10);
    home.file("Library/Caches/b", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(
        *engine, {home.planItem("Library/Caches/a"), home.planItem("Library/Caches/b"),
                  home.planItem("Library/Caches/gone")});
    const std::string a = plan.items[0].id;
    const std::string gone = plan.items[2].id;
    // Advancing the clock 60 s before cleaning lets the expiry check tell a deadline reset by the
    // clean from the plan's original one.
    home.clock.advance(60);

    const OperationSummary summary = engine->cleaning().clean(request(plan.id, {a, gone}), app);
    ASSERT_EQ(summary.items.size(), 2u);
    EXPECT_EQ(summary.items[0].status, ItemStatus::done);
    // The gone item has no file, so it is answered as skipped and does not fail the clean.
    EXPECT_EQ(summary.items[1].status, ItemStatus::skipped) << "nothing at its path";
    // A quarantined item is stored under quarantine root / operation id / item id / original file
    // name.
    const std::string stored = home.quarantine() + "/" + summary.id + "/" + a + "/a";
    EXPECT_EQ(summary.items[0].storedPath, stored);
    EXPECT_TRUE(present(stored));
    EXPECT_FALSE(present(home.path("Library/Caches/a")));

    // The done item left the plan, which lives on from the end of the clean; the skipped one stays.
    const CleanPlan after = engine->plans().plan(plan.id);
    // Only a left the plan: b and gone remain, in their original order.
    ASSERT_EQ(after.items.size(), 2u);
    EXPECT_EQ(after.items[0].id, plan.items[1].id);
    EXPECT_EQ(after.items[1].id, gone);
    // The new expiry is 1,800 s after the advanced clock, not after the plan's creation.
    EXPECT_EQ(after.expiresAt, home.clock.now().addingSeconds(1'800));

    // The stored operation's items equal the returned summary's items.
    EXPECT_EQ(engine->cleaning().operation(summary.id).items, summary.items);
    EXPECT_EQ(engine->cleaning().history(10).size(), 1u);
    // One decision only: the done item teaches, and the skipped one adds nothing.
    const auto events = home.store->decisions(Date());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].positive);
    EXPECT_EQ(events[0].weight, 0.5) << "a pre-selected item accepted";
    // Once the clean returns, progress answers the same idle value as for a plan never cleaned.
    EXPECT_EQ(engine->cleaning().cleanProgress(plan.id), idle(plan.id))
        << "no tracker after the clean";
}

// A clean whose items were all skipped keeps the plan unchanged, including its expiry, even though
// the clock moved 60 s.
TEST(EngineClean, ANothingDoneCleanLeavesThePlanAsItWas) {
    EngineHome home;
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/gone")});
    home.clock.advance(60);
    engine->cleaning().clean(request(plan.id, {plan.items[0].id}), app);
    EXPECT_EQ(engine->plans().plan(plan.id), plan);
}

// Without a history database, a real clean is refused with storageUnavailable before moving the
// file, shrinking the plan or creating a progress tracker. A dry run still answers wouldClean, and
// history, operation and rule-preference reads all fail with the same error.
TEST(EngineClean, WithoutAHistoryDatabaseARealCleanIsRefusedBeforeItTouchesAnything) {
    EngineHome home(History::none);
    home.file("Library/Caches/a", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/a")});
    const std::string id = plan.items[0].id;

    EXPECT_EQ(errorOf([&] { engine->cleaning().clean(request(plan.id, {id}), app); }),
              BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    EXPECT_TRUE(present(home.path("Library/Caches/a")));
    EXPECT_EQ(engine->plans().plan(plan.id), plan);
    EXPECT_EQ(engine->cleaning().cleanProgress(plan.id), idle(plan.id));
    EXPECT_EQ(engine->cleaning()
                  .clean(request(plan.id, {id}, CleanMode::automatic, true), app)
                  .items.at(0)
                  .status,
              ItemStatus::wouldClean);
    // Each read is wrapped in its own function, so errorOf checks every one separately.
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { engine->cleaning().history(1); }, [&] { engine->cleaning().operation("x"); },
             [&] { engine->rules().preferences(); }}) {
        EXPECT_EQ(errorOf(read),
                  BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    }
}

// Four refused requests: empty ids (invalidRequest), an unknown item id (itemNotInPlan), a confirm
// item without confirmation (confirmationRequired) and an unknown plan (planNotFound). None may
// leave a progress tracker, a moved file or a history row.
TEST(EngineClean, RefusedRequestsLeaveNoTracker) {
    EngineHome home;
    home.file("Library/Caches/a", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(
        *engine, {home.planItem("Library/Caches/a", ItemAction::quarantine, Autonomy::confirm)});
    const struct {
        CleanRequest request;
        BMErrorCode code;
    } cases[] = {
        {request(plan.id, {}), BMErrorCode::invalidRequest},
        {request(plan.id, {"nope"}), BMErrorCode::itemNotInPlan},
        {request(plan.id, {plan.items[0].id}), BMErrorCode::confirmationRequired},
        {request("unknown", {plan.items[0].id}), BMErrorCode::planNotFound},
    };
    for (const auto& c : cases) {
        // raw() names the expected code, so a failure shows which case broke.
        SCOPED_TRACE(std::string(c.code.raw()));
        EXPECT_EQ(errorOf([&] { engine->cleaning().clean(c.request, app); }).code, c.code);
        EXPECT_EQ(engine->cleaning().cleanProgress(plan.id), idle(plan.id));
    }
    EXPECT_TRUE(present(home.path("Library/Caches/a")));
    EXPECT_TRUE(engine->cleaning().history(10).empty()) << "no operation row for a refused clean";
}

// A never rule on a parent folder, written in different case, makes the item inside it be skipped
// with a message, and its file stays.
TEST(EngineClean, ItemsUnderANeverRuleAreSkipped) {
    EngineHome home;
    home.file("Library/Caches/Keep/data", 10);
    auto engine = home.engine();
    // Compared without regard to case.
    home.store->setPreference(home.path("library/caches/KEEP").string(), PreferenceAction::never,
                              std::nullopt, home.clock.now());
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/Keep/data")});
    const OperationSummary summary =
        engine->cleaning().clean(request(plan.id, {plan.items[0].id}), app);
    EXPECT_EQ(summary.items.at(0).status, ItemStatus::skipped);
    EXPECT_EQ(summary.items.at(0).message, "Kept by your rule (never clean)");
    EXPECT_TRUE(present(home.path("Library/Caches/Keep/data")));
}

// A clean by a schedule client is recorded, with doneCount 1, but writes no decision event.
TEST(EngineClean, AScheduledCleanTeachesNothing) {
    EngineHome home;
    home.file("Library/Caches/a", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/a")});
    // The ClientInfo fields are kind, display name and version.
    engine->cleaning().clean(request(plan.id, {plan.items[0].id}),
                             ClientInfo{ClientKind::schedule, "Scheduled clean", "0.1.0"});
    EXPECT_EQ(engine->cleaning().history(1).at(0).doneCount, 1);
    EXPECT_TRUE(home.store->decisions(Date()).empty());
}

// ---- undo and restore ----------------------------------------------------------------------

TEST(EngineUndo, PutsTheFileBackOnceAndLearnsFromIt) {
    // Undo puts the quarantined file back and removes the operation's quarantine folder. It
    // records a negative restore event of weight 3.0, and a second undo finds nothing to restore.
    EngineHome home;
    home.file("Library/Caches/a", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(*engine, {home.planItem("Library/Caches/a")});
    const OperationSummary cleaned =
        engine->cleaning().clean(request(plan.id, {plan.items[0].id}), cli);

    const OperationSummary undone = engine->cleaning().undo(cleaned.id);
    EXPECT_TRUE(present(home.path("Library/Caches/a")));
    EXPECT_FALSE(present(home.quarantine() + "/" + cleaned.id)) << "emptied quarantine folders go";
    EXPECT_EQ(undone.items.at(0).status, ItemStatus::restored);
    EXPECT_EQ(undone.restoredCount, 1);
    // Undo rewrites the stored record, so reading the operation afterwards gives exactly the
    // summary undo returned.
    EXPECT_EQ(undone, engine->cleaning().operation(cleaned.id));

    const auto events = home.store->decisions(Date());
    // Two events: the clean's positive one, then the restore.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].isRestore);
    EXPECT_FALSE(events[1].positive);
    EXPECT_EQ(events[1].weight, 3.0);

    EXPECT_EQ(errorOf([&] { engine->cleaning().undo(cleaned.id); }),
              BMError(BMErrorCode::nothingToRestore,
                      "Operation " + cleaned.id +
                          " has nothing to restore (deleted items cannot be restored)"));
}

// a and b are quarantined and c is deleted. A new 3-byte file at a's path then blocks a's restore.
TEST(EngineUndo, KeepsWhatCannotComeBackAndRestoresTheRest) {
    EngineHome home;
    home.file("Library/Caches/a", 10);
    home.file("Library/Caches/b", 10);
    home.file("Library/Caches/c", 10);
    auto engine = home.engine();
    const CleanPlan plan = home.storePlan(
        *engine, {home.planItem("Library/Caches/a"), home.planItem("Library/Caches/b"),
                  home.planItem("Library/Caches/c", ItemAction::delete_)});
    std::vector<std::string> ids;
    for (const PlanItem& item : plan.items) ids.push_back(item.id);
    const OperationSummary cleaned = engine->cleaning().clean(request(plan.id, ids), app);
    home.file("Library/Caches/a", 3);

    // What stayed is answered as failed, with the reason; its record keeps it as it was.
    const OperationSummary undone = engine->cleaning().undo(cleaned.id);
    // The blocked item is answered as failed, while its stored record stays done with the reason
    // attached (checked below).
    EXPECT_EQ(undone.items[0].status, ItemStatus::failed);
    EXPECT_EQ(undone.items[0].message, "Something already exists at the original location");
    EXPECT_EQ(undone.items[1].status, ItemStatus::restored);
    EXPECT_EQ(undone.items[2].status, ItemStatus::done) << "deleted for good";
    // restorable stays true because a is still in quarantine.
    EXPECT_TRUE(undone.restorable);
    EXPECT_TRUE(present(home.path("Library/Caches/b")));
    const OperationItem recorded = engine->cleaning().operation(cleaned.id).items[0];
    EXPECT_EQ(recorded.status, ItemStatus::done);
    EXPECT_EQ(recorded.message, "Something already exists at the original location");

    // Only the item left in quarantine is still a candidate; a deletion never is.
    fs::remove(home.path("Library/Caches/a"));
    // With the blocker removed, restoring a alone succeeds. Asking for the deleted c gives
    // nothingToRestore.
    EXPECT_EQ(engine->cleaning().restore(cleaned.id, std::set<std::string>{ids[0]}).items[0].status,
              ItemStatus::restored);
    EXPECT_EQ(errorOf([&] {
                  engine->cleaning().restore(cleaned.id, std::set<std::string>{ids[2]});
              }).code,
              BMErrorCode::nothingToRestore);
}

// The history records are written directly. One is a failed quarantine move whose storedPath is a
// folder holding part of a folder's contents. The other is a cloud item with a cloud: stored path.
TEST(EngineUndo, RecordedItemsOutsideTheEngineComeBackOrSayWhy) {
    EngineHome home;
    auto engine = home.engine();
    // A quarantine move that failed part-way recorded where its entries went; a cloud item needs the
    // cloud service, which this agent does not have.
    const fs::path storedFolder =
        home.file("Library/Application Support/Tidora/Quarantine/op1/i1/x", 5).parent_path();
    // The original folder exists, so a contents-scoped restore can put x back into it.
    home.folder("Library/Caches/Part");
    const auto operation =
        OperationSummary::make("op1", home.clock.now(), cli, "plan", false,
                               {OperationItem{.itemID = "i1",
                                              .path = home.path("Library/Caches/Part").string(),
                                              .ruleID = "user.caches",
                                              .category = CleanCategory::appCaches,
                                              .scope = ItemScope::contents,
                                              .sizeBytes = 5,
                                              .action = ItemAction::quarantine,
                                              .status = ItemStatus::failed,
                                              .message = "Disk full",
                                              .storedPath = storedFolder.string()},
                                OperationItem{.itemID = "i2",
                                              .path = home.path("Documents/film.mov").string(),
                                              .ruleID = "user.files",
                                              .category = CleanCategory::userFiles,
                                              .scope = ItemScope::whole,
                                              .sizeBytes = 5,
                                              .action = ItemAction::cloud,
                                              .status = ItemStatus::done,
                                              .message = std::nullopt,
                                              .storedPath = "cloud:abc"}});
    // Saved through the store, so the engine's undo reads it like any recorded operation.
    home.store->save(operation);

    const OperationSummary undone = engine->cleaning().undo("op1");
    // The partly moved item counts as restored once x is back in Part.
    EXPECT_EQ(undone.items[0].status, ItemStatus::restored);
    EXPECT_TRUE(present(home.path("Library/Caches/Part/x")));
    EXPECT_EQ(undone.items[1].status, ItemStatus::failed);
    EXPECT_EQ(undone.items[1].message, "tdDrive is not available");
    // The cloud item's failed undo is answered but not written: its record stays done.
    EXPECT_EQ(engine->cleaning().operation("op1").items[1].status, ItemStatus::done);
    // A restored picked file teaches nothing: that rule is learning's exception.
    EXPECT_EQ(home.store->decisions(Date()).size(), 1u);
    // An unknown operation id fails with operationNotFound.
    EXPECT_EQ(errorOf([&] { engine->cleaning().undo("nope"); }).code,
              BMErrorCode::operationNotFound);
}

}  // namespace
}  // namespace tidora

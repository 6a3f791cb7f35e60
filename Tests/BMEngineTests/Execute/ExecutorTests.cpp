/*
 * Exercises Executor's checks and its clean loop through the public API, using fake Docker and
 * cloud movers over a scratch home from FixtureHome. The static checks come first: validate turns
 * a CleanRequest plus a CleanPlan into the ordered selection or throws BMError, action resolves
 * the action to take per item, and skipReason gives the first reason to leave an item alone. The
 * ExecutorLoop fixture then feeds validate's selection into execute. It records the beforeMove and
 * afterItem hooks so tests can see what was announced and can stop the loop at a chosen position.
 * Each run's outcomes are folded into an OperationSummary, and the tests check statuses, messages,
 * byte totals, stored paths, tracker progress and what remains on disk.
 */
#include "BMEngine/Execute/Executor.h"

#include <gtest/gtest.h>

#include "BMProtocol/BMError.h"
#include "BMEngineTests/TestSupport.h"
#include "FixtureHome.h"

namespace tidora {
namespace {

using testing::FakeCloudMover;
using testing::FakeDocker;
using testing::FixtureHome;
namespace fs = std::filesystem;

// Builds a cache plan item of 10 bytes; a later test checks that this 10 survives selection,
// unlike a shadowing duplicate's size.
PlanItem planItem(const std::string& id, Autonomy autonomy = Autonomy::auto_) {
    return testing::cacheItem(id, 10, autonomy);
}

// Every plan is named "plan1", the same ID requestFor puts in each request, so validate never sees
// a plan mismatch.
CleanPlan planOf(std::vector<PlanItem> items) {
    return CleanPlan::make("plan1", Date::now(), Date::now(), 0, std::move(items), {});
}

// Defaults describe an unattended automatic run: real (not dry) and without user confirmation, so
// items marked Autonomy::confirm are refused unless a case opts in.
CleanRequest requestFor(std::vector<std::string> ids, CleanMode mode = CleanMode::automatic,
                        bool dryRun = false, bool confirmed = false) {
    CleanRequest request;
    request.planID = "plan1";
    request.itemIDs = std::move(ids);
    request.mode = mode;
    request.dryRun = dryRun;
    request.userConfirmed = confirmed;
    return request;
}

// Keeps the items' order, so tests can compare selections and finished lists against request or
// plan order.
std::vector<std::string> ids(const std::vector<PlanItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id);
    return result;
}

// Two rules are checked. Repeated request IDs are kept once, at their first position, so c,a,c,b,a
// gives c,a,b. When the plan holds two items with the same ID, the first wins, which is why the
// selected "a" has size 10 rather than 999.
TEST(Executor, ValidateSelectsEachItemOnceInRequestOrder) {
    auto first = planItem("a");
    auto shadowed = planItem("a");
    shadowed.sizeBytes = 999;
    const CleanPlan plan = planOf({first, shadowed, planItem("b"), planItem("c")});

    const auto selection = Executor::validate(requestFor({"c", "a", "c", "b", "a"}), plan);
    EXPECT_EQ(ids(selection), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(selection[1].sizeBytes, 10);
}

TEST(Executor, ValidateRefusesBeforeAnythingIsTouched) {
    std::vector<PlanItem> items;
    std::vector<std::string> all;
    for (int i = 1; i <= 12; ++i) {
        items.push_back(planItem("i" + std::to_string(i), Autonomy::confirm));
        all.push_back("i" + std::to_string(i));
    }
    items.push_back(planItem("auto"));
    const CleanPlan plan = planOf(items);
    // All twelve confirm-only items are counted, but only the first ten IDs are named before the
    // ellipsis. The trailing "auto" item needs no confirmation and is never counted.
    const char* twelve =
        "12 item(s) need a human to confirm (i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, \u2026). "
        "Confirm in "
        "Tidora.app or run `tidora clean` in an interactive terminal.";
    // The cases pin the order of refusals. An empty selection is refused even on a dry run. Only
    // the first unknown ID is reported (zz, not yy). Confirm-only IDs are listed in request order
    // (i3, i1, i2). A dry run, or a request the user confirmed, passes the confirmation check.
    const struct {
        const char* label;
        CleanRequest request;
        std::optional<BMError> error;
    } cases[] = {
        {"no items", requestFor({}), BMError(BMErrorCode::invalidRequest, "No items selected")},
        {"no items, dry run", requestFor({}, CleanMode::automatic, true),
         BMError(BMErrorCode::invalidRequest, "No items selected")},
        {"unknown id", requestFor({"auto", "zz", "yy"}),
         BMError(BMErrorCode::itemNotInPlan, "Item zz is not part of plan plan1")},
        {"twelve to confirm", requestFor(all), BMError(BMErrorCode::confirmationRequired, twelve)},
        {"three to confirm", requestFor({"auto", "i3", "i1", "i2"}),
         BMError(BMErrorCode::confirmationRequired,
                 "3 item(s) need a human to confirm (i3, i1, i2). Confirm in Tidora.app or run "
                 "`tidora clean` in an "
                 "interactive terminal.")},
        {"dry run", requestFor(all, CleanMode::automatic, true), std::nullopt},
        {"confirmed", requestFor(all, CleanMode::automatic, false, true), std::nullopt},
    };
    // Exactly one of the two branches must match the case. An accepted request must have had no
    // expected error, and because every case's IDs are distinct, the selection has one item per
    // requested ID.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const auto selection = Executor::validate(c.request, plan);
            EXPECT_FALSE(c.error) << "accepted";
            EXPECT_EQ(selection.size(), c.request.itemIDs.size());
        } catch (const BMError& error) {
            ASSERT_TRUE(c.error) << error.message;
            EXPECT_EQ(error, *c.error);
        }
    }
}

// The cases show how action is resolved. In automatic mode the item's default applies unless an
// override names it. An explicit mode replaces both the default and any override. Docker items
// have limits: an image cannot be trashed and falls back to quarantine, a container asked to go to
// the cloud is quarantined instead, and build cache is always deleted, whatever the override or
// mode.
TEST(Executor, ActionFollowsModeOverridesAndDockerLimits) {
    PlanItem plain = planItem("p");
    plain.defaultAction = ItemAction::quarantine;
    const auto image =
        testing::dockerItem("img", DockerItem::Kind::image, "nginx:old", ItemAction::delete_);
    const auto container =
        testing::dockerItem("box", DockerItem::Kind::container, "c1", ItemAction::quarantine);
    const auto cache =
        testing::dockerItem("bc", DockerItem::Kind::buildCache, "", ItemAction::quarantine);
    const std::map<std::string, ItemAction> overrides{
        {"p", ItemAction::cloud}, {"img", ItemAction::quarantine}, {"bc", ItemAction::quarantine}};
    const struct {
        const PlanItem* item;
        CleanMode mode;
        bool withOverrides;
        ItemAction expected;
    } cases[] = {
        {&plain, CleanMode::automatic, false, ItemAction::quarantine},
        {&plain, CleanMode::automatic, true, ItemAction::cloud},
        {&plain, CleanMode::trash, true, ItemAction::trash},
        {&plain, CleanMode::delete_, true, ItemAction::delete_},
        {&plain, CleanMode::cloud, false, ItemAction::cloud},
        {&image, CleanMode::automatic, false, ItemAction::delete_},
        {&image, CleanMode::automatic, true, ItemAction::quarantine},
        {&image, CleanMode::trash, false, ItemAction::quarantine},
        {&cache, CleanMode::automatic, true, ItemAction::delete_},
        {&cache, CleanMode::quarantine, false, ItemAction::delete_},
        {&container, CleanMode::cloud, false, ItemAction::quarantine},
        {&container, CleanMode::delete_, false, ItemAction::delete_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->id + " " + std::string(c.mode.raw()) +
                     (c.withOverrides ? " with overrides" : ""));
        // An empty Overrides (nullopt) means no per-item choices, so the plain item falls back to
        // its default quarantine action.
        const Executor::Overrides given =
            c.withOverrides ? Executor::Overrides(overrides) : std::nullopt;
        EXPECT_EQ(Executor::action(*c.item, c.mode, given), c.expected);
    }
}

// The never-clean rules in protected_ match along path components in both directions: at an
// ancestor, at the item itself or at something inside it. Partial names such as "de" or
// "application" do not count. The item path is compared lower-cased while the entries are used as
// given, so the mixed-case "/Users/u/Dev" matches nothing. An excluded scan folder counts only
// when it contains the item. A never rule wins over an exclusion.
TEST(Executor, SkipReasonsInTheirOrder) {
    PlanItem app = planItem("x");
    app.path = "/Users/u/Dev/App";
    app.ownerBundleID = "com.Example.App";
    PlanItem plain = planItem("y");
    plain.path = "/Users/u/Dev/App";
    // The running set holds a lower-case bundle ID, yet it matches the owner "com.Example.App",
    // and the message names the lower-cased form.
    const std::set<std::string> running{"com.example.app"};
    const struct {
        const char* label;
        const PlanItem* item;
        std::vector<std::string> protected_;
        std::vector<std::string> excluded;
        std::optional<std::string> reason;
    } cases[] = {
        {"never rule above", &plain, {"/users/u/dev"}, {}, "Kept by your rule (never clean)"},
        {"never rule at", &plain, {"/users/u/dev/app"}, {}, "Kept by your rule (never clean)"},
        {"never rule below",
         &plain,
         {"/users/u/dev/app/keep.txt"},
         {},
         "Kept by your rule (never clean)"},
        {"not a component prefix",
         &plain,
         {"/users/u/de", "/users/u/dev/application"},
         {},
         std::nullopt},
        {"entries are not folded", &plain, {"/Users/u/Dev"}, {}, std::nullopt},
        {"excluded", &plain, {}, {"/users/u"}, "In a folder excluded from scans (Settings)"},
        {"excluded folder inside is no reason", &plain, {}, {"/users/u/dev/app/sub"}, std::nullopt},
        {"never rule before excluded",
         &plain,
         {"/users/u/dev"},
         {"/users/u"},
         "Kept by your rule (never clean)"},
        {"running owner", &app, {}, {}, "com.example.app is running \u2014 quit it first"},
        {"nothing", &plain, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Executor::skipReason(*c.item, c.protected_, c.excluded, running), c.reason);
    }
}

// Each test gets a fresh scratch home, a fake Docker and an Executor built over both. The hook
// logs accumulate across calls to run within one test.
class ExecutorLoop : public ::testing::Test {
protected:
    // Validates and runs the loop as operation op1, with com.busy.app running; the summary of what
    // it returned.
    OperationSummary run(const CleanRequest& request, const CleanPlan& plan,
                         CloudMover* cloud = nullptr, CleanTracker* tracker = nullptr,
                         const std::vector<std::string>& userProtected = {}) {
        // The hooks receive the item's position in the selection. Returning stop from either hook
        // ends the loop, and outcomes then holds only the items handled before that point.
        std::vector<OperationItem> outcomes = executor.execute(
            request, Executor::validate(request, plan),
            Executor::Run{.operationID = "op1",
                          .running = {"com.busy.app"},
                          .userProtected = userProtected,
                          .cloud = cloud,
                          .tracker = tracker,
                          .beforeMove =
                              [this](std::size_t position, const OperationItem& pending) {
                                  // beforeMove sees the pending outcome, including where the item
                                  // will be stored. Its position is logged even when the hook then
                                  // says stop.
                                  announced.emplace_back(position, pending);
                                  return stopBeforeMove == position ? Executor::Next::stop
                                                                    : Executor::Next::proceed;
                              },
                          .afterItem =
                              [this](std::size_t position, const OperationItem& outcome) {
                                  finished.emplace_back(position, outcome.itemID);
                                  return stopAfter == position ? Executor::Next::stop
                                                               : Executor::Next::proceed;
                              }});
        // The start time and client passed here are fixed values. The tests only read fields that
        // come from the outcomes, the IDs and the dry-run flag.
        return OperationSummary::make("op1", Date::fromSecondsSince1970(1000),
                                      ClientInfo{ClientKind::cli, "tidora", "1.0"}, plan.id,
                                      request.dryRun, std::move(outcomes));
    }
    std::vector<std::string> finishedIDs() const {
        std::vector<std::string> result;
        for (const auto& [position, id] : finished) result.push_back(id);
        return result;
    }

    // The fixture is declared before executor and so is built first; the executor's initialiser
    // reads its home path.
    FixtureHome fixture;
    FakeDocker docker;
    Executor executor = fixture.executor(docker.finder(fixture.home().string()));
    std::vector<std::pair<std::size_t, OperationItem>> announced;
    std::vector<std::pair<std::size_t, std::string>> finished;
    // An empty optional never matches a position, so the loop runs through unless a test sets one
    // of these.
    std::optional<std::size_t> stopBeforeMove;
    std::optional<std::size_t> stopAfter;
};

// Six outcomes in one run: a deletion, a quarantine, three distinct skip reasons and a Docker
// image quarantined without any Docker call.
TEST_F(ExecutorLoop, HandlesEveryItemInOrderAndSumsTheOutcomes) {
    fixture.file("Library/Caches/A/data", 300);
    fixture.file("Library/Caches/B/data", 300);
    fixture.file("Library/Caches/Mine/keep.txt", 10);
    fixture.file("Library/Caches/Busy/x", 10);
    const auto a = fixture.item("Library/Caches/A", ItemScope::whole, Autonomy::auto_,
                                ItemAction::delete_, 100);
    const auto b = fixture.item("Library/Caches/B", ItemScope::whole, Autonomy::auto_,
                                ItemAction::quarantine, 200);
    const auto kept = fixture.item("Library/Caches/Mine");
    auto busy = fixture.item("Library/Caches/Busy");
    busy.ownerBundleID = "com.Busy.App";
    const auto gone = fixture.item("Library/Caches/Gone");
    const auto image =
        testing::dockerItem("img", DockerItem::Kind::image, "old:1", ItemAction::quarantine);
    const CleanPlan plan = planOf({a, b, kept, busy, gone, image});
    CleanTracker tracker("plan1", plan.items, Date::now());

    const auto summary =
        run(requestFor({a.id, b.id, kept.id, busy.id, gone.id, image.id}), plan, nullptr, &tracker,
            {fixture.path("Library/Caches/Mine/KEEP.txt").string()});

    ASSERT_EQ(summary.items.size(), 6u);
    const struct {
        ItemStatus status;
        std::optional<std::string> message;
    } expected[] = {
        {ItemStatus::done, std::nullopt},
        {ItemStatus::done, std::nullopt},
        {ItemStatus::skipped, "Kept by your rule (never clean)"},
        {ItemStatus::skipped, "com.busy.app is running \u2014 quit it first"},
        {ItemStatus::skipped, "Already gone"},
        {ItemStatus::done, std::nullopt},
    };
    for (std::size_t i = 0; i < summary.items.size(); ++i) {
        SCOPED_TRACE(summary.items[i].itemID);
        EXPECT_EQ(summary.items[i].status, expected[i].status);
        EXPECT_EQ(summary.items[i].message, expected[i].message);
    }
    EXPECT_EQ(summary.id, "op1");
    EXPECT_EQ(summary.planID, "plan1");
    EXPECT_EQ(summary.reclaimedBytes, 100);
    // Only b and the Docker image were quarantined, so the image accounts for the 1000 on top of
    // b's 200. The deleted item's 100 goes to reclaimedBytes instead.
    EXPECT_EQ(summary.quarantinedBytes, 200 + 1000);
    EXPECT_EQ(summary.doneCount, 3);
    EXPECT_EQ(summary.skippedCount, 3);
    EXPECT_TRUE(summary.restorable);
    EXPECT_EQ(summary.items[5].storedPath, "docker:image:old:1");
    EXPECT_TRUE(docker.calls->empty());
    // afterItem fires for skipped items as well, so all six finish, in plan order.
    EXPECT_EQ(finishedIDs(), ids(plan.items));
    // Only the items changed on disk were announced: the delete, and the one moved into the
    // quarantine folder with where it went.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].first, 0u);
    EXPECT_EQ(announced[0].second.status, ItemStatus::done);
    EXPECT_EQ(announced[0].second.action, ItemAction::delete_);
    EXPECT_EQ(announced[0].second.storedPath, std::nullopt);
    EXPECT_EQ(announced[1].first, 1u);
    EXPECT_EQ(announced[1].second.status, ItemStatus::done);
    EXPECT_EQ(announced[1].second.action, ItemAction::quarantine);
    EXPECT_EQ(announced[1].second.storedPath, summary.items[1].storedPath);
    EXPECT_EQ(announced[1].second.storedPath, executor.storedPath("op1", b));
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/Mine/keep.txt")));
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/Busy/x")));

    // The tracker finished every item in order, including skipped ones, and counts their bytes, so
    // finishedBytes reaches the total and no item is left as current.
    const auto progress = tracker.snapshot();
    ASSERT_EQ(progress.finished.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(progress.finished[i].itemID, plan.items[i].id);
    EXPECT_EQ(progress.finishedBytes, progress.totalBytes);
    EXPECT_FALSE(progress.currentItemID);
}

// The same plan is run in three modes. Each must report wouldClean with no stored path, and the
// files must still be there afterwards.
TEST_F(ExecutorLoop, ADryRunChangesNothing) {
    fixture.file("Library/Caches/A/data", 10);
    fixture.file("Library/Logs/App/a.log", 10);
    fixture.file("Library/Caches/file.bin", 10);
    const auto a = fixture.item("Library/Caches/A");
    const auto logs = fixture.item("Library/Logs/App", ItemScope::contents);
    const auto file = fixture.item("Library/Caches/file.bin");
    const auto image = testing::dockerItem("img", DockerItem::Kind::image, "old:1");
    const CleanPlan plan = planOf({a, logs, file, image});
    for (const CleanMode mode : {CleanMode::delete_, CleanMode::trash, CleanMode::quarantine}) {
        SCOPED_TRACE(std::string(mode.raw()));
        const auto summary = run(requestFor({a.id, logs.id, file.id, image.id}, mode, true), plan);
        for (const auto& item : summary.items) {
            EXPECT_EQ(item.status, ItemStatus::wouldClean) << item.itemID;
            EXPECT_FALSE(item.storedPath);
        }
        EXPECT_TRUE(summary.dryRun);
    }
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/A/data")));
    EXPECT_TRUE(fs::exists(fixture.path("Library/Logs/App/a.log")));
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/file.bin")));
    // A dry run must not even create the quarantine or trash folders.
    EXPECT_FALSE(fs::exists(fixture.quarantine()));
    EXPECT_FALSE(fs::exists(fixture.trash()));
    EXPECT_TRUE(docker.calls->empty());
    EXPECT_TRUE(announced.empty()) << "a dry run moves nothing";
}

// Three quarantine items that differ only in their folder names.
TEST_F(ExecutorLoop, AHookThatSaysStopEndsTheLoop) {
    std::vector<PlanItem> items;
    for (const char* name : {"A", "B", "C"}) {
        fixture.file(std::string("Library/Caches/") + name + "/data", 10);
        items.push_back(fixture.item(std::string("Library/Caches/") + name, ItemScope::whole,
                                     Autonomy::auto_, ItemAction::quarantine));
    }
    const CleanPlan plan = planOf(items);

    // Stopped before the second move: it and the third stay where they are.
    stopBeforeMove = 1;
    const auto beforeMove = run(requestFor(ids(items)), plan);
    ASSERT_EQ(beforeMove.items.size(), 1u);
    EXPECT_EQ(beforeMove.items[0].status, ItemStatus::done);
    // Two announcements, because the second item was announced before its hook said stop. It is
    // absent from both the outcomes and the finished list, and its data is still on disk and not
    // in op1's quarantine.
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_EQ(finishedIDs(), std::vector<std::string>{items[0].id});
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/B/data")));
    EXPECT_FALSE(fs::exists(fixture.quarantine() + "/op1/" + items[1].id));

    // Stopped after the first item it handled: the next one stays.
    stopBeforeMove.reset();
    stopAfter = 0;
    const auto afterItem = run(requestFor({items[1].id, items[2].id}), plan);
    ASSERT_EQ(afterItem.items.size(), 1u);
    EXPECT_EQ(afterItem.items[0].itemID, items[1].id);
    EXPECT_EQ(afterItem.items[0].status, ItemStatus::done);
    EXPECT_TRUE(fs::exists(fixture.path("Library/Caches/C/data")));
}

// Cloud items are confirm-only and non-regenerable, with a planned size of 5000 bytes. Tests using
// them must therefore send a confirmed request.
PlanItem cloudItem(const FixtureHome& fixture, const std::string& relative) {
    auto item =
        fixture.item(relative, ItemScope::whole, Autonomy::confirm, ItemAction::cloud, 5000);
    item.category = CleanCategory::largeFiles;
    item.regenerable = false;
    return item;
}

// The fake upload hook samples the tracker mid-upload and appends to changing.iso while that file
// uploads. The executor then keeps its local copy and marks it failed, although the upload kept
// its cloud ID.
TEST_F(ExecutorLoop, MovesToTheCloudAndRemovesOnlyAnUnchangedCopy) {
    const auto big = fixture.file("Downloads/big.iso", 5000);
    const auto folder = fixture.file("Downloads/Album/one.jpg", 100).parent_path();
    const auto changing = fixture.file("Downloads/changing.iso", 100);
    const auto items = std::vector<PlanItem>{cloudItem(fixture, "Downloads/big.iso"),
                                             cloudItem(fixture, "Downloads/Album"),
                                             cloudItem(fixture, "Downloads/changing.iso")};
    const CleanPlan plan = planOf(items);
    CleanTracker tracker("plan1", plan.items, Date::now());
    std::vector<std::int64_t> currentBytes;
    FakeCloudMover cloud;
    cloud.duringUpload = [&](const std::string& path) {
        currentBytes.push_back(tracker.snapshot().currentBytes);
        if (path == changing.string()) std::ofstream(path, std::ios::app) << "more";
    };

    const auto summary =
        run(requestFor(ids(items), CleanMode::automatic, false, true), plan, &cloud, &tracker);

    ASSERT_EQ(summary.items.size(), 3u);
    EXPECT_EQ(summary.items[0].status, ItemStatus::done);
    EXPECT_EQ(summary.items[0].storedPath, "cloud:cloud-1");
    EXPECT_EQ(summary.items[1].status, ItemStatus::done);
    EXPECT_EQ(summary.items[2].status, ItemStatus::failed);
    EXPECT_EQ(summary.items[2].message,
              "Uploaded, but kept on this Mac: it changed during the upload");
    EXPECT_EQ(summary.items[2].storedPath, "cloud:cloud-3");
    EXPECT_FALSE(fs::exists(big));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(changing));
    // cloudBytes counts the planned 5000 of each of the two done items, even though Album holds
    // only 100 bytes on disk. The failed item is left out here but still counts in the tracker's
    // 15000.
    EXPECT_EQ(summary.cloudBytes, 10000);
    // The upload's progress reached the tracker, capped at the item's planned size.
    EXPECT_EQ(currentBytes, (std::vector<std::int64_t>{5000, 5000, 5000}));
    EXPECT_EQ(tracker.snapshot().finishedBytes, 15000);
    // Only the matching uploads were announced before their local copies went, as they ended.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].first, 0u);
    // The announced outcome for each upload equals its final summary entry, so a listener learns
    // the cloud location before the local copy is removed.
    EXPECT_EQ(announced[0].second, summary.items[0]);
    EXPECT_EQ(announced[1].first, 1u);
    EXPECT_EQ(announced[1].second, summary.items[1]);
}

// Stopping at the first item's announcement comes after its upload, so it ends as failed with its
// cloud ID while its local file stays. The second item is never uploaded.
TEST_F(ExecutorLoop, AnUploadWhoseAnnouncementStopsTheLoopKeepsItsLocalCopy) {
    const auto first = fixture.file("Downloads/first.iso", 100);
    const auto second = fixture.file("Downloads/second.iso", 100);
    const auto items = std::vector<PlanItem>{cloudItem(fixture, "Downloads/first.iso"),
                                             cloudItem(fixture, "Downloads/second.iso")};
    FakeCloudMover cloud;
    stopBeforeMove = 0;

    const auto summary =
        run(requestFor(ids(items), CleanMode::automatic, false, true), planOf(items), &cloud);

    ASSERT_EQ(summary.items.size(), 1u);
    EXPECT_EQ(summary.items[0].status, ItemStatus::failed);
    EXPECT_EQ(summary.items[0].message, "Uploaded, but kept on this Mac: the clean stopped");
    EXPECT_EQ(summary.items[0].storedPath, "cloud:cloud-1");
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(cloud.uploaded.size(), 1u);
}

// Every case keeps the cloud action but leaves no stored path, and the file stays. A signed-out
// account and a missing mover count as skips, while a network failure counts as failed. The never
// rule and the cache item are stopped before any upload is tried.
TEST_F(ExecutorLoop, CloudRefusalsLeaveTheItemInPlace) {
    const auto file = fixture.file("Downloads/big.iso", 100);
    const auto item = cloudItem(fixture, "Downloads/big.iso");
    auto cache =
        fixture.item("Library/Caches/c", ItemScope::whole, Autonomy::auto_, ItemAction::cloud);
    fixture.file("Library/Caches/c", 1);
    const CleanPlan plan = planOf({item, cache});
    const CleanRequest request = requestFor({item.id}, CleanMode::automatic, false, true);

    FakeCloudMover signedOut;
    signedOut.failure = CloudError("signed_out", "Sign in to tdDrive in Tidora.app first");
    FakeCloudMover offline;
    offline.failure = CloudError("network", "tdDrive could not be reached: offline");
    FakeCloudMover working;
    const struct {
        const char* label;
        CleanRequest request;
        CloudMover* cloud;
        std::vector<std::string> userProtected;
        ItemStatus status;
        std::string message;
    } cases[] = {
        {"signed out",
         request,
         &signedOut,
         {},
         ItemStatus::skipped,
         "Sign in to tdDrive in Tidora.app first"},
        {"offline",
         request,
         &offline,
         {},
         ItemStatus::failed,
         "tdDrive could not be reached: offline"},
        {"no cloud", request, nullptr, {}, ItemStatus::skipped, "tdDrive is not available"},
        {"never rule",
         request,
         &working,
         {file.string()},
         ItemStatus::skipped,
         "Kept by your rule (never clean)"},
        {"cannot move",
         requestFor({cache.id}),
         &working,
         {},
         ItemStatus::skipped,
         "This item cannot be moved to tdDrive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto summary = run(c.request, plan, c.cloud, nullptr, c.userProtected);
        ASSERT_EQ(summary.items.size(), 1u);
        EXPECT_EQ(summary.items[0].action, ItemAction::cloud);
        EXPECT_EQ(summary.items[0].status, c.status);
        EXPECT_EQ(summary.items[0].message, c.message);
        EXPECT_FALSE(summary.items[0].storedPath);
    }
    // Neither case that used the working mover reached it: the never rule and the unmovable cache
    // item are both refused before upload.
    EXPECT_TRUE(working.uploaded.empty());
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace tidora

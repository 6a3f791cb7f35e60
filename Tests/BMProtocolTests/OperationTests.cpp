/*
 * Tests the coding and derived values of operation records: OperationItem, the ItemStatus cases
 * and OperationSummary. The item helper builds items that differ only in status, action, size and
 * stored path. Those items feed both the per-item queries (isRestorable, cloudItemID) and
 * OperationSummary::make, which derives byte totals, status counts and restorable from its items.
 * Golden JSON strings fix the exact encoded form, while decoding keeps whatever totals it is given
 * instead of recomputing them.
 */
#include "BMProtocol/Operation.h"

#include <gtest/gtest.h>

#include <limits>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// Fixed actor passed to every summary; it appears as the actor object in the encoded form.
const ClientInfo cli{ClientKind::cli, "tidora", "0.1.0"};

// Builds an item with fixed identity, path, rule, category and scope, so each test varies only
// what make and the item queries read; message is always absent.
OperationItem item(ItemStatus status, ItemAction action, std::int64_t size,
                   std::optional<std::string> storedPath = std::nullopt) {
    return OperationItem{.itemID = "i",
                         .path = "/home/me/x",
                         .ruleID = "rule",
                         .category = CleanCategory::logs,
                         .scope = ItemScope::whole,
                         .sizeBytes = size,
                         .action = action,
                         .status = status,
                         .message = std::nullopt,
                         .storedPath = std::move(storedPath)};
}

TEST(OperationItem, HasItsGoldenForm) {
    const OperationItem full{
        .itemID = "i1",
        .path = "/home/me/Library/Logs/tool",
        .ruleID = "user_logs",
        .category = CleanCategory::logs,
        .scope = ItemScope::contents,
        .sizeBytes = 2048,
        .action = ItemAction::quarantine,
        .status = ItemStatus::done,
        .message = "Moved.",
        .storedPath = "/home/me/Library/Application Support/Tidora/Quarantine/ab12/i1"};
    // Keys appear in alphabetical order, and optional members are written only when present.
    const std::string fullJSON =
        R"({"action":"quarantine","category":"logs","itemID":"i1","message":"Moved.",)"
        R"("path":"/home/me/Library/Logs/tool",)"
        R"("ruleID":"user_logs","scope":"contents","sizeBytes":2048,"status":"done",)"
        R"("storedPath":"/home/me/Library/Application Support/Tidora/Quarantine/ab12/i1"})";
    expectGolden(full, fullJSON);

    OperationItem bare = full;
    bare.message.reset();
    bare.storedPath.reset();
    // With message and storedPath reset, both keys vanish from the output rather than appearing as
    // null.
    expectGolden(
        bare,
        R"({"action":"quarantine","category":"logs","itemID":"i1","path":"/home/me/Library/Logs/tool",)"
        R"("ruleID":"user_logs","scope":"contents","sizeBytes":2048,"status":"done"})");
    expectOptionalMembers(fullJSON, {"message", "storedPath"}, bare);
    // An isRestorable key in the input is ignored, since that flag is computed from status, action
    // and storedPath.
    EXPECT_EQ(decoded<OperationItem>(withMember(fullJSON, "isRestorable", "false")), full);

    // A fractional size is reported as corrupt rather than as a type error, while a boolean stored
    // path is a type error. Raw values are case-sensitive snake_case, so wouldClean and Done fail.
    expectDecodeFailures<OperationItem>(fullJSON, {
                                                      {"status", std::nullopt, missingKey},
                                                      {"ruleID", std::nullopt, missingKey},
                                                      {"sizeBytes", "null", nullValue},
                                                      {"sizeBytes", "20.5", corrupt},
                                                      {"status", R"("wouldClean")", corrupt},
                                                      {"status", R"("Done")", corrupt},
                                                      {"action", R"("move")", corrupt},
                                                      {"scope", R"("each-child")", corrupt},
                                                      {"storedPath", "false", wrongType},
                                                  });
}

TEST(ItemStatus, HasItsCasesInOrder) {
    // Raw strings in the order allCases must return them; index 1 is also pinned to wouldClean
    // below.
    const char* raws[] = {"done", "would_clean", "skipped", "failed", "restored", "purged"};
    const auto all = ItemStatus::allCases();
    ASSERT_EQ(all.size(), 6u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(raws[i]);
        EXPECT_EQ(encoded(all[i]), "\"" + std::string(raws[i]) + "\"");
        EXPECT_EQ(decoded<ItemStatus>("\"" + std::string(raws[i]) + "\""), all[i]);
    }
    EXPECT_EQ(all[1], ItemStatus::wouldClean);
}

// An item is restorable only when its status is done, its action is not delete_, and a stored path
// is present, even an empty one.
TEST(OperationItem, IsRestorableOnlyWhenDoneByAMoveThatKeptIt) {
    const struct {
        ItemStatus status;
        ItemAction action;
        std::optional<std::string> storedPath;
        bool restorable;
    } cases[] = {
        {ItemStatus::done, ItemAction::trash, "/home/me/.Trash/x", true},
        {ItemStatus::done, ItemAction::quarantine, "/q/x", true},
        {ItemStatus::done, ItemAction::cloud, "cloud:abc", true},
        {ItemStatus::done, ItemAction::trash, "", true},  // an empty stored path is still present
        {ItemStatus::done, ItemAction::trash, std::nullopt, false},
        {ItemStatus::done, ItemAction::delete_, "/somewhere", false},
        {ItemStatus::wouldClean, ItemAction::trash, "/home/me/.Trash/x", false},
        {ItemStatus::restored, ItemAction::quarantine, "/q/x", false},
        {ItemStatus::purged, ItemAction::quarantine, "/q/x", false},
        {ItemStatus::failed, ItemAction::trash, "/home/me/.Trash/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status.raw()) + " " + std::string(c.action.raw()) + " " +
                     c.storedPath.value_or("(none)"));
        const OperationItem i = item(c.status, c.action, 1, c.storedPath);
        EXPECT_EQ(i.isRestorable(), c.restorable);
        // A summary made from that single item must agree with it, so make's restorable follows
        // the items' isRestorable.
        EXPECT_EQ(OperationSummary::make("o", Date(), cli, "p", false, {i}).restorable,
                  c.restorable);
    }
}

// cloudItemID is the text after a case-sensitive cloud: prefix, for cloud actions only. The text
// is kept whole past any further colons, so cloud:x:y gives x:y, and an empty remainder gives no
// ID.
TEST(OperationItem, CloudItemIDOnlyForCloudMovesWithACloudStoredPath) {
    const struct {
        ItemAction action;
        ItemStatus status;
        std::optional<std::string> storedPath;
        std::optional<std::string> id;
    } cases[] = {
        {ItemAction::cloud, ItemStatus::done, "cloud:F00D-1", "F00D-1"},
        {ItemAction::cloud, ItemStatus::restored, "cloud:x:y",
         "x:y"},  // the status is not consulted
        {ItemAction::cloud, ItemStatus::done, "cloud:", std::nullopt},
        {ItemAction::cloud, ItemStatus::done, "Cloud:abc", std::nullopt},
        {ItemAction::cloud, ItemStatus::done, "/home/me/file", std::nullopt},
        {ItemAction::cloud, ItemStatus::done, std::nullopt, std::nullopt},
        {ItemAction::trash, ItemStatus::done, "cloud:abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action.raw()) + " " + c.storedPath.value_or("(none)"));
        EXPECT_EQ(item(c.status, c.action, 1, c.storedPath).cloudItemID(), c.id);
    }
}

// Worked totals: reclaimedBytes 170 is the done delete 100 plus the wouldClean delete 50 plus the
// purged quarantine 20. quarantinedBytes 30 comes from the done quarantine only, and the restored
// trash 10 and failed trash 7 add nothing, so trashedBytes is 0. doneCount 3 counts the done and
// wouldClean items together.
TEST(OperationSummary, MakeDerivesTotalsFromStatusesAndActions) {
    const OperationSummary summary = OperationSummary::make(
        "0a1b2c3d4e", *Date::fromISO8601("2025-06-01T12:00:00Z"), cli, "p1", false,
        {item(ItemStatus::done, ItemAction::delete_, 100),
         item(ItemStatus::wouldClean, ItemAction::delete_, 50),
         item(ItemStatus::done, ItemAction::quarantine, 30, "/q/a"),
         item(ItemStatus::purged, ItemAction::quarantine, 20, "/q/b"),
         item(ItemStatus::restored, ItemAction::trash, 10, "/t/c"),
         item(ItemStatus::skipped, ItemAction::delete_, 5),
         item(ItemStatus::failed, ItemAction::trash, 7)});
    EXPECT_EQ(summary.reclaimedBytes, 170);
    EXPECT_EQ(summary.quarantinedBytes, 30);
    EXPECT_EQ(summary.trashedBytes, 0);
    EXPECT_EQ(summary.cloudBytes, 0);
    EXPECT_EQ(summary.doneCount, 3);
    EXPECT_EQ(summary.skippedCount, 1);
    EXPECT_EQ(summary.failedCount, 1);
    EXPECT_EQ(summary.restoredCount, 1);
    EXPECT_EQ(summary.purgedCount, 1);
    EXPECT_TRUE(summary.restorable);  // the done quarantine item
    EXPECT_EQ(summary.items.size(), 7u);
    EXPECT_EQ(summary.actor, cli);

    // In a dry run each wouldClean item lands in the total for its action, and doneCount counts
    // all four. The sizes 1, 2, 4 and 8 make each total identify exactly one item, and none is
    // restorable since none is done with a stored path.
    const OperationSummary dryRun =
        OperationSummary::make("o", Date(), cli, "p", true,
                               {item(ItemStatus::wouldClean, ItemAction::trash, 1),
                                item(ItemStatus::wouldClean, ItemAction::cloud, 2),
                                item(ItemStatus::wouldClean, ItemAction::quarantine, 4),
                                item(ItemStatus::wouldClean, ItemAction::delete_, 8)});
    EXPECT_EQ(dryRun.trashedBytes, 1);
    EXPECT_EQ(dryRun.cloudBytes, 2);
    EXPECT_EQ(dryRun.quarantinedBytes, 4);
    EXPECT_EQ(dryRun.reclaimedBytes, 8);
    EXPECT_EQ(dryRun.doneCount, 4);
    EXPECT_FALSE(dryRun.restorable);
}

// With no items, every total and count is zero and restorable is false; a default Date encodes as
// the Unix epoch.
TEST(OperationSummary, MakeOfNothingIsAllZero) {
    const OperationSummary empty = OperationSummary::make("o", Date(), cli, "p", false, {});
    EXPECT_EQ(
        encoded(empty),
        R"({"actor":{"kind":"cli","name":"tidora","version":"0.1.0"},"cloudBytes":0,)"
        R"("createdAt":"1970-01-01T00:00:00Z","doneCount":0,"dryRun":false,"failedCount":0,"id":"o","items":[],)"
        R"("planID":"p","purgedCount":0,"quarantinedBytes":0,"reclaimedBytes":0,"restorable":false,)"
        R"("restoredCount":0,"skippedCount":0,"trashedBytes":0})");
}

// Two int64 maximum sizes both feed reclaimedBytes, one from the done delete and one from the
// purged quarantine. The sum must saturate at the maximum instead of overflowing.
TEST(OperationSummary, MakeStopsSumsAtTheEdgeOfTheRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const OperationSummary summary =
        OperationSummary::make("o", Date(), cli, "p", false,
                               {item(ItemStatus::done, ItemAction::delete_, max),
                                item(ItemStatus::purged, ItemAction::quarantine, max)});
    EXPECT_EQ(summary.reclaimedBytes, max);
}

TEST(OperationSummary, HasItsGoldenFormAndDecodesTotalsAsSent) {
    const OperationSummary summary = OperationSummary::make(
        "0a1b2c3d4e", *Date::fromISO8601("2025-06-01T12:00:00Z"), cli, "p1", false,
        {item(ItemStatus::done, ItemAction::trash, 10, "/home/me/.Trash/x")});
    // One done trash item of 10 bytes with a stored path gives trashedBytes 10, doneCount 1 and
    // restorable true.
    const std::string golden =
        R"({"actor":{"kind":"cli","name":"tidora","version":"0.1.0"},"cloudBytes":0,)"
        R"("createdAt":"2025-06-01T12:00:00Z","doneCount":1,"dryRun":false,"failedCount":0,"id":"0a1b2c3d4e",)"
        R"("items":[{"action":"trash","category":"logs","itemID":"i","path":"/home/me/x","ruleID":"rule",)"
        R"("scope":"whole","sizeBytes":10,"status":"done","storedPath":"/home/me/.Trash/x"}],"planID":"p1",)"
        R"("purgedCount":0,"quarantinedBytes":0,"reclaimedBytes":0,"restorable":true,"restoredCount":0,)"
        R"("skippedCount":0,"trashedBytes":10})";
    expectGolden(summary, golden);

    // Totals that disagree with the items are kept, and written back unchanged.
    std::string text = withMember(golden, "trashedBytes", "77");
    text = withMember(text, "restorable", "false");
    text = withMember(text, "failedCount", "3");
    const OperationSummary back = decoded<OperationSummary>(text);
    EXPECT_EQ(back.trashedBytes, 77);
    EXPECT_FALSE(back.restorable);
    EXPECT_EQ(back.failedCount, 3);
    // Re-encoding must reproduce the edited text exactly, so the decoded totals are kept as read
    // rather than recomputed from items.
    EXPECT_EQ(encoded(back), text);

    // Every one of the 16 top-level keys is required; removing any one of them must fail with
    // missingKey.
    std::vector<DecodeFailure> cases;
    for (const char* key :
         {"id", "createdAt", "actor", "planID", "dryRun", "reclaimedBytes", "quarantinedBytes",
          "trashedBytes", "cloudBytes", "doneCount", "skippedCount", "failedCount", "restoredCount",
          "purgedCount", "restorable", "items"}) {
        cases.push_back({key, std::nullopt, missingKey});
    }
    // Nested paths join keys with dots and give array positions by index, as in items.0.status for
    // the first item's status.
    cases.insert(cases.end(), {
                                  {"restorable", "null", nullValue},
                                  {"doneCount", "true", wrongType},
                                  {"actor.kind", R"("robot")", corrupt},
                                  {"items.0.status", R"("cleaned")", corrupt},
                                  {"items.0.itemID", std::nullopt, missingKey},
                              });
    expectDecodeFailures<OperationSummary>(golden, cases);
}

}  // namespace
}  // namespace tidora

/*
 * Tests the progress and quarantine records: CleanProgress and PurgeStatus with their fraction
 * computations, QuarantinedItem with its derived id and reference, and QuarantineReference as a
 * hashable key. The progress helper fills in a CleanProgress from counts and byte totals, so the
 * fraction table can vary only those numbers. Golden JSON strings fix the encoded form of each
 * type. Decode-failure tables check which members are required and how bad values are reported.
 */
#include "BMProtocol/QuarantineRecords.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// Builds an active progress for plan p1. The finished entries are identical because the fraction
// cases vary only how many there are.
CleanProgress progress(std::int64_t totalItems, std::int64_t totalBytes, std::size_t finishedCount,
                       std::int64_t finishedBytes, std::int64_t currentBytes) {
    CleanProgress p;
    p.planID = "p1";
    p.active = true;
    p.totalItems = totalItems;
    p.totalBytes = totalBytes;
    p.finished.assign(finishedCount, CleanProgress::Finished{"i", ItemStatus::done});
    p.finishedBytes = finishedBytes;
    p.currentBytes = currentBytes;
    return p;
}

// The fraction is finishedBytes plus currentBytes over a positive totalBytes, e.g. (50 + 25) / 200
// = 0.375. Otherwise it is finished entries over totalItems, e.g. 1 / 4 = 0.25. It is capped at 1,
// and is 0 when there are no items.
TEST(CleanProgress, FractionGoesByBytesThenItems) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t totalItems, totalBytes;
        std::size_t finished;
        std::int64_t finishedBytes, currentBytes;
        double fraction;
    } cases[] = {
        {3, 200, 1, 50, 25, 0.375},
        {3, 100, 3, 100, 10, 1.0},  // never beyond 1
        {4, 0, 1, 0, 0, 0.25},      // no bytes: by items
        {4, -5, 1, 0, 0, 0.25},     // negative bytes count as none
        {0, 0, 0, 0, 0, 0.0},       // idle
        {2, 0, 0, 0, 0, 0.0},
        {2, 10, 0, max, max, 1.0},  // the byte sum stops at the range's edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.totalItems << " items, " << c.totalBytes << " bytes, " << c.finished
                     << " finished " << c.finishedBytes << " + " << c.currentBytes);
        EXPECT_DOUBLE_EQ(
            progress(c.totalItems, c.totalBytes, c.finished, c.finishedBytes, c.currentBytes)
                .fraction(),
            c.fraction);
    }
}

TEST(CleanProgress, HasItsGoldenForm) {
    // Starts from the helper, then replaces the finished list with one wouldClean entry and sets
    // both optional members so that every key appears.
    CleanProgress running = progress(2, 300, 1, 100, 50);
    running.finished = {{"i1", ItemStatus::wouldClean}};
    running.currentItemID = "i2";
    running.startedAt = *Date::fromISO8601("2025-06-01T12:00:00Z");
    const std::string runningJSON =
        R"({"active":true,"currentBytes":50,"currentItemID":"i2","finished":[{"itemID":"i1","status":"would_clean"}],)"
        R"("finishedBytes":100,"planID":"p1","startedAt":"2025-06-01T12:00:00Z","totalBytes":300,"totalItems":2})";
    expectGolden(running, runningJSON);

    // A default CleanProgress is inactive, with zeros and an empty finished list; its two
    // optionals are absent from its text.
    CleanProgress idle;
    idle.planID = "p9";
    expectGolden(
        idle, R"({"active":false,"currentBytes":0,"finished":[],"finishedBytes":0,"planID":"p9",)"
              R"("totalBytes":0,"totalItems":0})");
    EXPECT_EQ(idle.fraction(), 0.0);

    CleanProgress withoutOptionals = running;
    withoutOptionals.currentItemID.reset();
    withoutOptionals.startedAt.reset();
    expectOptionalMembers(runningJSON, {"currentItemID", "startedAt"}, withoutOptionals);
    // A fraction key in the input is ignored, since that value is computed rather than stored.
    EXPECT_EQ(decoded<CleanProgress>(withMember(runningJSON, "fraction", "0.5")), running);

    // Finished entries are checked by dotted path with their index. Status must be a snake_case
    // raw value, and startedAt must parse as a date.
    expectDecodeFailures<CleanProgress>(runningJSON,
                                        {
                                            {"planID", std::nullopt, missingKey},
                                            {"active", std::nullopt, missingKey},
                                            {"finished", std::nullopt, missingKey},
                                            {"currentBytes", std::nullopt, missingKey},
                                            {"totalItems", "null", nullValue},
                                            {"finishedBytes", R"("100")", wrongType},
                                            {"finished.0.status", R"("finished")", corrupt},
                                            {"finished.0.status", R"("wouldClean")", corrupt},
                                            {"finished.0.itemID", std::nullopt, missingKey},
                                            {"startedAt", R"("noon")", corrupt},
                                        });
}

// While active, the fraction is removedBytes over a positive totalBytes, e.g. 250 / 1000 = 0.25,
// and 0 when there is no positive total. Every inactive case expects 1, even 1500 removed of 1000.
TEST(PurgeStatus, FractionGoesByBytesOrByWhetherItStillRuns) {
    const struct {
        bool active;
        std::int64_t totalBytes, removedBytes;
        double fraction;
    } cases[] = {
        {true, 0, 0, 0.0},        {false, 0, 0, 1.0}, {true, 1000, 250, 0.25},
        {false, 1000, 1500, 1.0}, {true, -1, 0, 0.0}, {false, -1, 0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.active << " " << c.totalBytes << " " << c.removedBytes);
        EXPECT_DOUBLE_EQ((PurgeStatus{c.active, c.totalBytes, c.removedBytes}.fraction()),
                         c.fraction);
    }
}

TEST(PurgeStatus, HasItsGoldenForm) {
    // Fields in order are active, totalBytes and removedBytes. All three are required, and active
    // must be a JSON boolean, not 1.
    const std::string golden = R"({"active":true,"removedBytes":250,"totalBytes":1000})";
    expectGolden(PurgeStatus{true, 1000, 250}, golden);
    expectDecodeFailures<PurgeStatus>(golden, {
                                                  {"active", std::nullopt, missingKey},
                                                  {"removedBytes", std::nullopt, missingKey},
                                                  {"totalBytes", "null", nullValue},
                                                  {"active", "1", wrongType},
                                              });
}

TEST(QuarantinedItem, HasItsGoldenFormWithoutItsIdentity) {
    // Positional order: operationID, itemID, path, category, sizeBytes, quarantinedAt, purgeAt.
    const QuarantinedItem held{"0a1b2c3d4e",
                               "i/7",
                               "/home/me/Library/Logs/tool",
                               CleanCategory::logs,
                               4096,
                               *Date::fromISO8601("2025-06-01T12:00:00Z"),
                               *Date::fromISO8601("2025-06-08T12:00:00Z")};
    const std::string golden =
        R"({"category":"logs","itemID":"i/7","operationID":"0a1b2c3d4e","path":"/home/me/Library/Logs/tool",)"
        R"("purgeAt":"2025-06-08T12:00:00Z","quarantinedAt":"2025-06-01T12:00:00Z","sizeBytes":4096})";
    expectGolden(held, golden);
    // The encoded form has no id key, and an id in the input is ignored, since id is derived from
    // operationID and itemID.
    EXPECT_EQ(decoded<QuarantinedItem>(withMember(golden, "id", R"("other/id")")), held);

    // Because an itemID may itself contain slashes, reference() rather than id() is the way to
    // recover the two parts.
    EXPECT_EQ(held.id(), "0a1b2c3d4e/i/7");  // joined with one slash, nothing escaped
    EXPECT_EQ(held.reference(), (QuarantineReference{"0a1b2c3d4e", "i/7"}));
    // Empty operationID and itemID are not rejected; the id is then only the separator.
    EXPECT_EQ((QuarantinedItem{"", "", "", CleanCategory::trash, 0, Date(), Date()}.id()), "/");

    // Category raw values are case-sensitive, and dates given as numbers are type errors.
    expectDecodeFailures<QuarantinedItem>(golden, {
                                                      {"purgeAt", std::nullopt, missingKey},
                                                      {"quarantinedAt", std::nullopt, missingKey},
                                                      {"operationID", std::nullopt, missingKey},
                                                      {"itemID", "null", nullValue},
                                                      {"category", R"("Logs")", corrupt},
                                                      {"sizeBytes", R"("4096")", wrongType},
                                                      {"purgeAt", "1717243200", wrongType},
                                                  });
}

TEST(QuarantineReference, ComparesAndHashesByBothFields) {
    const std::string golden = R"({"itemID":"i1","operationID":"op"})";
    // Constructed as operationID then itemID; the encoding writes itemID first because keys are
    // sorted.
    expectGolden(QuarantineReference{"op", "i1"}, golden);
    expectDecodeFailures<QuarantineReference>(golden, {
                                                          {"itemID", std::nullopt, missingKey},
                                                          {"operationID", "null", nullValue},
                                                          {"operationID", "1", wrongType},
                                                      });

    // Five references with one duplicate give four entries. {i1, op} swaps the fields of {op, i1}
    // yet stays distinct, so equality and hashing treat each field by its position.
    const std::unordered_set<QuarantineReference> set{
        {"op", "i1"}, {"op", "i1"}, {"op", "i2"}, {"op2", "i1"}, {"i1", "op"}};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(std::hash<QuarantineReference>{}({"op", "i1"}),
              std::hash<QuarantineReference>{}({"op", "i1"}));
    EXPECT_NE((QuarantineReference{"op", "i1"}), (QuarantineReference{"i1", "op"}));
}

}  // namespace
}  // namespace tidora

/*
 * Tests the approval protocol types: PeerIdentity's app check and coding, AutomationLevel's cases
 * and titles, strict decoding of AutomationSettings, and ApprovalRequest's total, final states and
 * decoding. Coding goes through the recordtest helpers. expectGolden is given a value and its
 * exact JSON. Each expectDecodeFailures entry names a member by dotted path, gives a replacement
 * text or nullopt for removal, and states the error kind expected. Requests are built from the
 * fixed items in twoItems, so their sizes and JSON can be written out in full.
 */
#include "BMProtocol/Approval.h"

#include <gtest/gtest.h>

#include <limits>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

TEST(PeerIdentity, OnlyTheExactAppIdentifierIsTheApp) {
    const struct {
        std::optional<std::string> signingIdentifier;
        std::optional<std::string> teamID;
        bool isApp;
    } cases[] = {
        {"com.tidora.app", std::nullopt, true},
        {"com.tidora.app", "TEAM123456", true},
        {std::nullopt, "TEAM123456", false},
        {"com.tidora.app.fileprovider", "TEAM123456", false},
        {"com.tidora.cli", std::nullopt, false},
        {"com.Tidora.App", std::nullopt, false},
        {"com.tidora.app ", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signingIdentifier.value_or("(none)"));
        // Only the exact identifier string counts, so differences in case or a trailing space
        // fail. The team ID plays no part, and a missing identifier is never the app.
        EXPECT_EQ((PeerIdentity{4242, c.signingIdentifier, c.teamID}.isTidoraApp()), c.isApp);
    }
    // unknown has pid 0 and no identifier or team. It encodes as just {"pid":0}, because absent
    // optionals are left out rather than written as null.
    EXPECT_EQ(PeerIdentity::unknown, (PeerIdentity{0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(PeerIdentity::unknown.isTidoraApp());
}

TEST(PeerIdentity, RoundTrips) {
    expectGolden(PeerIdentity{77, "com.tidora.app", "TEAM123456"},
                 R"({"pid":77,"signingIdentifier":"com.tidora.app","teamID":"TEAM123456"})");
    expectGolden(PeerIdentity::unknown, R"({"pid":0})");
    // 4294967296 is 2^32, one past the unsigned 32-bit range, so the pid must be refused as
    // corrupt rather than cut down to fit.
    expectDecodeFailures<PeerIdentity>(R"({"pid":77})", {{"pid", std::nullopt, missingKey},
                                                         {"pid", "4294967296", corrupt},
                                                         {"signingIdentifier", "7", wrongType}});
}

TEST(AutomationLevel, CasesInOrderWithTitles) {
    const struct {
        const char* raw;
        const char* title;
    } expected[] = {{"read_only", "Read only"},
                    {"safe_only", "Safe items only"},
                    {"with_approval", "Ask me for everything else"}};
    // The order is read_only, safe_only, with_approval. fromRaw accepts only these snake_case raw
    // strings, so "readOnly" gives nothing.
    const auto all = AutomationLevel::allCases();
    ASSERT_EQ(all.size(), std::size(expected));
    EXPECT_EQ(all[0], AutomationLevel::readOnly);
    EXPECT_EQ(all[2], AutomationLevel::withApproval);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].raw);
        EXPECT_EQ(all[i].raw(), expected[i].raw);
        EXPECT_EQ(all[i].title(), expected[i].title);
        EXPECT_EQ(AutomationLevel::fromRaw(expected[i].raw), all[i]);
    }
    EXPECT_FALSE(AutomationLevel::fromRaw("readOnly"));
}

constexpr const char* defaultAutomationJSON =
    R"({"level":"with_approval","maxBytesWithoutApproval":50000000000,"requireAuthentication":true})";

TEST(AutomationSettings, DefaultAndStrictReading) {
    EXPECT_EQ(AutomationSettings::default_,
              (AutomationSettings{AutomationLevel::withApproval, 50'000'000'000, true}));
    expectGolden(AutomationSettings::default_, defaultAutomationJSON);
    expectGolden(
        AutomationSettings{AutomationLevel::readOnly, 0, false},
        R"({"level":"read_only","maxBytesWithoutApproval":0,"requireAuthentication":false})");

    // No member has a default: each one missing fails.
    expectDecodeFailures<AutomationSettings>(
        defaultAutomationJSON, {
                                   {"requireAuthentication", std::nullopt, missingKey},
                                   {"level", std::nullopt, missingKey},
                                   {"maxBytesWithoutApproval", std::nullopt, missingKey},
                                   {"requireAuthentication", "null", nullValue},
                                   {"level", R"("withApproval")", corrupt},
                                   {"maxBytesWithoutApproval", R"("50 GB")", wrongType},
                               });
}

// Every request in these tests names this client as its requester.
const ClientInfo assistant{ClientKind::mcp, "tidora-mcp", "0.1.0"};

// The two sizes are 3,000,000,000 and 500,000,000, which sum to the 3,500,000,000 that
// pendingRequest should total.
std::vector<ApprovalItem> twoItems() {
    return {{"item-1", "DerivedData", "/Users/a/Library/Developer/Xcode/DerivedData", 3'000'000'000,
             ItemAction::delete_},
            {"item-2", "node_modules", "/Users/a/Projects/web/node_modules", 500'000'000,
             ItemAction::quarantine}};
}

ApprovalRequest pendingRequest() {
    return ApprovalRequest::make("req-1", at("2025-06-01T12:00:00Z"), at("2025-06-02T12:00:00Z"),
                                 assistant, "Free space for the build", "The disk is nearly full.",
                                 twoItems(), ApprovalStatus::pending, std::nullopt, std::nullopt);
}

// Keys are sorted at every level. totalBytes is written even though it is not an argument of make.
constexpr const char* pendingJSON =
    R"({"createdAt":"2025-06-01T12:00:00Z","expiresAt":"2025-06-02T12:00:00Z","id":"req-1","items":[)"
    R"({"action":"delete","id":"item-1","name":"DerivedData","path":"/Users/a/Library/Developer/Xcode/DerivedData","sizeBytes":3000000000},)"
    R"({"action":"quarantine","id":"item-2","name":"node_modules","path":"/Users/a/Projects/web/node_modules","sizeBytes":500000000}],)"
    R"("note":"The disk is nearly full.","requester":{"kind":"mcp","name":"tidora-mcp","version":"0.1.0"},)"
    R"("status":"pending","title":"Free space for the build","totalBytes":3500000000})";

TEST(ApprovalRequest, MakeSumsTheItemSizes) {
    const ApprovalRequest request = pendingRequest();
    EXPECT_EQ(request.totalBytes, 3'500'000'000);
    expectGolden(request, pendingJSON);

    const auto empty =
        ApprovalRequest::make("req-2", Date(), Date(), assistant, "Nothing", std::nullopt, {},
                              ApprovalStatus::pending, std::nullopt, std::nullopt);
    // With no items the total is 0.
    EXPECT_EQ(empty.totalBytes, 0);

    // The sum stops at the 64-bit edge rather than wrapping to a negative size.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const auto huge = ApprovalRequest::make(
        "req-3", Date(), Date(), assistant, "Huge", std::nullopt,
        {{"a", "a", "/a", max, ItemAction::delete_}, {"b", "b", "/b", 10, ItemAction::delete_}},
        ApprovalStatus::pending, std::nullopt, std::nullopt);
    EXPECT_EQ(huge.totalBytes, max);

    // totalBytes is stored when make runs and is not recomputed later. Removing item-2 therefore
    // leaves 3,500,000,000 in place.
    ApprovalRequest changed = request;
    changed.items.pop_back();
    EXPECT_EQ(changed.totalBytes, 3'500'000'000);
}

TEST(ApprovalRequest, DecodingKeepsTheSentTotal) {
    // The sent total of 7 is kept rather than replaced by the sum of the items. It is written back
    // unchanged, so the decoded request differs from the one make builds.
    const std::string mismatched = withMember(pendingJSON, "totalBytes", "7");
    const auto request = decoded<ApprovalRequest>(mismatched);
    EXPECT_EQ(request.totalBytes, 7);
    EXPECT_EQ(request.items, twoItems());
    EXPECT_EQ(encoded(request), mismatched);
    EXPECT_NE(request, pendingRequest());
}

TEST(ApprovalRequest, FinalStatesCarryResultOrMessage) {
    const OperationSummary summary = OperationSummary::make(
        "op1234abcd", at("2025-06-01T13:00:00Z"), assistant, "plan-1", false, {});
    ApprovalRequest completed = pendingRequest();
    completed.status = ApprovalStatus::completed;
    completed.result = summary;
    // The result member holds the summary's own encoding, placed beside the changed status.
    const std::string completedJSON =
        withMember(withMember(pendingJSON, "status", R"("completed")"), "result", encoded(summary));
    expectGolden(completed, completedJSON);

    ApprovalRequest denied = pendingRequest();
    denied.status = ApprovalStatus::denied;
    denied.message = "You denied the request.";
    expectGolden(denied, withMember(withMember(pendingJSON, "status", R"("denied")"), "message",
                                    R"("You denied the request.")"));

    ApprovalRequest bare = completed;
    bare.note = std::nullopt;
    bare.result = std::nullopt;
    bare.message = std::nullopt;
    // full has all three optional members. bare is the value expected once note, result and
    // message are removed from it.
    const std::string full = withMember(completedJSON, "message", R"("done")");
    expectOptionalMembers(full, {"note", "result", "message"}, bare);

    // The raw status strings, in the order allCases returns them.
    const char* statuses[] = {"pending", "denied", "expired", "completed", "failed"};
    ASSERT_EQ(ApprovalStatus::allCases().size(), std::size(statuses));
    for (std::size_t i = 0; i < std::size(statuses); ++i) {
        EXPECT_EQ(ApprovalStatus::allCases()[i].raw(), statuses[i]);
    }
}

TEST(ApprovalRequest, DecodingFailsOnMissingOrMistypedMembers) {
    // A dotted path such as items.1.action reaches into the second item. An unknown status, action
    // or client kind is corrupt, while a string where the result object belongs is wrongType.
    expectDecodeFailures<ApprovalRequest>(pendingJSON,
                                          {
                                              {"totalBytes", std::nullopt, missingKey},
                                              {"expiresAt", std::nullopt, missingKey},
                                              {"requester", "null", nullValue},
                                              {"status", R"("approved")", corrupt},
                                              {"items.1.action", R"("shred")", corrupt},
                                              {"items.0.sizeBytes", std::nullopt, missingKey},
                                              {"requester.kind", R"("robot")", corrupt},
                                              {"createdAt", R"("yesterday")", corrupt},
                                              {"result", R"("none")", wrongType},
                                          });
}

}  // namespace
}  // namespace tidora

/*
 * Tests the JSON forms of the cloud records and the values derived from them. Most records are
 * built with every member set and encoded against a golden string whose keys are sorted. Each is
 * then stripped of its optional members to check that decoding still works when those keys are
 * absent. Bad members are then swapped in through expectDecodeFailures, naming the error kind
 * expected. The tests also check CloudItem's millisecond times and hashing, CloudTransfer's
 * fraction, CloudStatus's saturating free space, the session's redacted printing and the
 * stored-path helpers in CloudConstants. fullCloudItem and fullCloudItemJSON are shared by several
 * tests and must change together.
 */
#include "BMProtocol/Cloud.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <unordered_set>

#include "BMProtocol/CloudConstants.h"
#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// Extremes of int64 used to show that freeBytes clamps the difference rather than overflowing.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Every optional member is set, so the golden JSON below holds every key. Tests copy this item and
// clear members to get the sparse forms.
CloudItem fullCloudItem() {
    return CloudItem{"a1",
                     "f1",
                     "report.pdf",
                     CloudItem::Kind::file,
                     2048,
                     "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                     420,
                     1717100000500,
                     1717000000000,
                     3,
                     42,
                     true,
                     1717200000000,
                     CloudOrigin{"Studio", "/Users/a/Documents/report.pdf"}};
}

// Must match fullCloudItem member for member. mtime, createdAt and deletedAt are bare integers of
// milliseconds, not ISO 8601 strings.
constexpr const char* fullCloudItemJSON =
    R"({"createdAt":1717000000000,"deleted":true,"deletedAt":1717200000000,"id":"a1","kind":"file","mode":420,)"
    R"("mtime":1717100000500,"name":"report.pdf","origin":{"device":"Studio","path":"/Users/a/Documents/report.pdf"},)"
    R"("parentId":"f1","seq":42,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("size":2048,"version":3})";

TEST(CloudItem, RoundTripsWithIntegerTimes) {
    expectGolden(fullCloudItem(), fullCloudItemJSON);

    // A folder with every optional left empty. Its JSON drops parentId, sha256, mode, deletedAt
    // and origin entirely, but still writes a zero size and a createdAt of 0.
    const CloudItem folder{"p1",
                           std::nullopt,
                           "Photos",
                           CloudItem::Kind::folder,
                           0,
                           std::nullopt,
                           std::nullopt,
                           500,
                           0,
                           1,
                           7,
                           false,
                           std::nullopt,
                           std::nullopt};
    const char* folderJSON =
        R"({"createdAt":0,"deleted":false,"id":"p1","kind":"folder","mtime":500,"name":"Photos","seq":7,"size":0,"version":1})";
    expectGolden(folder, folderJSON);
    // isFolder follows kind: the folder item is one and the file item is not.
    EXPECT_TRUE(folder.isFolder());
    EXPECT_FALSE(fullCloudItem().isFolder());

    // bare is the value expected once the five listed members are taken out of the full JSON.
    CloudItem bare = fullCloudItem();
    bare.parentId = std::nullopt;
    bare.sha256 = std::nullopt;
    bare.mode = std::nullopt;
    bare.deletedAt = std::nullopt;
    bare.origin = std::nullopt;
    // A null parentId is a top-level item, like a missing one.
    expectOptionalMembers(fullCloudItemJSON, {"parentId", "sha256", "mode", "deletedAt", "origin"},
                          bare);
}

TEST(CloudItem, DecodingFailsOnMissingOrMistypedMembers) {
    // Each row gives a member path, the replacement text (nullopt removes the key) and the
    // expected error kind. Kind strings are case-sensitive, so "Folder" fails. Integers must be
    // whole and fit int64: 9223372036854775808 is one past int64 max. Times must be numbers, and
    // origin must be an object.
    expectDecodeFailures<CloudItem>(fullCloudItemJSON,
                                    {
                                        {"kind", R"("Folder")", corrupt},
                                        {"kind", R"("dir")", corrupt},
                                        {"id", std::nullopt, missingKey},
                                        {"seq", std::nullopt, missingKey},
                                        {"deleted", "null", nullValue},
                                        {"mtime", R"("2024-05-30T20:13:20Z")", wrongType},
                                        {"createdAt", "1.5", corrupt},
                                        {"size", "9223372036854775808", corrupt},
                                        {"origin.path", std::nullopt, missingKey},
                                        {"origin", R"("Studio")", wrongType},
                                        {"deletedAt", R"("yesterday")", wrongType},
                                    });
}

// modified and created turn integer milliseconds into a Date. For example, 1717100000500 ms
// becomes 1717100000500000 µs, and -1500 shows that times before 1970 scale the same way.
TEST(CloudItem, TimesAreMillisecondsSince1970) {
    const struct {
        std::int64_t milliseconds;
        std::int64_t microseconds;
    } cases[] = {{0, 0}, {500, 500'000}, {1717100000500, 1717100000500'000}, {-1500, -1'500'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        CloudItem item = fullCloudItem();
        item.mtime = c.milliseconds;
        item.createdAt = c.milliseconds;
        EXPECT_EQ(item.modified(), Date::fromMicrosecondsSince1970(c.microseconds));
        EXPECT_EQ(item.created(), Date::fromMicrosecondsSince1970(c.microseconds));
    }
    // A createdAt of 0 must equal a default-constructed Date, so Date() is the 1970 origin.
    CloudItem item = fullCloudItem();
    item.createdAt = 0;
    EXPECT_EQ(item.created(), Date());
}

// moved differs only in parentId, so the set built from item, an equal copy and moved holds two
// elements. The equal copies must also hash alike, or unordered_set could keep both.
TEST(CloudItem, EqualItemsAndOriginsHashAlike) {
    const CloudItem item = fullCloudItem();
    CloudItem moved = item;
    moved.parentId = std::nullopt;
    EXPECT_EQ(std::hash<CloudItem>{}(item), std::hash<CloudItem>{}(fullCloudItem()));
    const std::unordered_set<CloudItem> items{item, fullCloudItem(), moved};
    EXPECT_EQ(items.size(), 2u);
    EXPECT_TRUE(items.contains(moved));

    const CloudOrigin origin{"Studio", "/a"};
    EXPECT_EQ(std::hash<CloudOrigin>{}(origin),
              std::hash<CloudOrigin>{}(CloudOrigin{"Studio", "/a"}));
    // Origins that differ only in device are distinct, so the set keeps two of the three.
    const std::unordered_set<CloudOrigin> origins{origin, {"Studio", "/a"}, {"Laptop", "/a"}};
    EXPECT_EQ(origins.size(), 2u);
}

// fraction is done divided by total, capped at 1: 50 of 200 gives 0.25 and 300 of 200 gives 1.0. A
// total of zero or below gives 0 instead of dividing. A negative done is not clamped, so -50 of
// 200 gives -0.25. Exact double comparison holds because these quotients are exactly
// representable.
TEST(CloudTransfer, FractionIsCappedAtOneAndZeroWithoutATotal) {
    const struct {
        std::int64_t done;
        std::int64_t total;
        double fraction;
    } cases[] = {{50, 200, 0.25}, {300, 200, 1.0},   {10, 0, 0.0},
                 {10, -5, 0.0},   {-50, 200, -0.25}, {0, 200, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        const CloudTransfer transfer{CloudTransfer::Direction::upload, "f", c.done, c.total,
                                     Date()};
        EXPECT_EQ(transfer.fraction(), c.fraction);
    }
}

// A transfer's startedAt is an ISO 8601 string, unlike CloudItem's integer milliseconds.
constexpr const char* fullCloudStatusJSON =
    R"({"deviceName":"Studio","email":"a@example.com","lastError":"The service did not answer.",)"
    R"("quotaBytes":100,"serviceURL":"https://drive.tidora.app","signedIn":true,)"
    R"("transfer":{"direction":"download","doneBytes":50,"name":"Photos","startedAt":"2025-06-01T12:00:00Z",)"
    R"("totalBytes":200},"usedBytes":30})";

TEST(CloudStatus, RoundTripsWithItsTransfer) {
    const CloudTransfer transfer{CloudTransfer::Direction::download, "Photos", 50, 200,
                                 *Date::fromISO8601("2025-06-01T12:00:00Z")};
    // Positional order is signedIn, email, deviceName, quotaBytes, usedBytes, serviceURL,
    // transfer, lastError.
    const CloudStatus status{true,     "a@example.com",
                             "Studio", 100,
                             30,       "https://drive.tidora.app",
                             transfer, "The service did not answer."};
    expectGolden(status, fullCloudStatusJSON);

    // Only signedIn and serviceURL are required, so a signed-out status encodes just those two
    // keys.
    const CloudStatus signedOut{false,        std::nullopt,  std::nullopt, std::nullopt,
                                std::nullopt, "https://x.y", std::nullopt, std::nullopt};
    expectGolden(signedOut, R"({"serviceURL":"https://x.y","signedIn":false})");

    CloudStatus bare = status;
    bare.email = bare.deviceName = bare.lastError = std::nullopt;
    bare.quotaBytes = bare.usedBytes = std::nullopt;
    bare.transfer = std::nullopt;
    expectOptionalMembers(
        fullCloudStatusJSON,
        {"email", "deviceName", "quotaBytes", "usedBytes", "transfer", "lastError"}, bare);

    // Errors inside the nested transfer are found by dotted paths. A numeric startedAt is a wrong
    // type, not a corrupt time, because a time must be a string.
    expectDecodeFailures<CloudStatus>(fullCloudStatusJSON,
                                      {
                                          {"serviceURL", std::nullopt, missingKey},
                                          {"signedIn", "null", nullValue},
                                          {"transfer.direction", R"("Upload")", corrupt},
                                          {"transfer.startedAt", "1717243200", wrongType},
                                          {"transfer.doneBytes", std::nullopt, missingKey},
                                          {"quotaBytes", R"("100")", wrongType},
                                      });
}

// freeBytes is quota minus used, never below zero, and empty when either side is empty. For
// example, 100 and 30 give 70, and 100 and 130 give 0. int64Max minus -1 stays int64Max, and
// int64Min minus 1 gives 0.
TEST(CloudStatus, FreeBytesNeverBelowZero) {
    const struct {
        std::optional<std::int64_t> quota;
        std::optional<std::int64_t> used;
        std::optional<std::int64_t> free;
    } cases[] = {
        {100, 30, 70},
        {100, 130, 0},
        {100, 100, 0},
        {std::nullopt, 30, std::nullopt},
        {100, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        // Out of the service's range: the difference saturates instead of wrapping.
        {int64Max, -1, int64Max},
        {int64Min, 1, 0},
    };
    for (const auto& c : cases) {
        // -999 only labels an empty side in the failure trace.
        SCOPED_TRACE(std::to_string(c.quota.value_or(-999)) + " - " +
                     std::to_string(c.used.value_or(-999)));
        CloudStatus status;
        status.quotaBytes = c.quota;
        status.usedBytes = c.used;
        EXPECT_EQ(status.freeBytes(), c.free);
    }
}

// devCode is optional: it is left out when empty, and an explicit null decodes to empty as well.
TEST(CloudSignInStarted, RoundTrips) {
    expectGolden(CloudSignInStarted{"a@example.com", "123456"},
                 R"({"devCode":"123456","email":"a@example.com"})");
    expectGolden(CloudSignInStarted{"a@example.com", std::nullopt}, R"({"email":"a@example.com"})");
    EXPECT_EQ(decoded<CloudSignInStarted>(R"({"devCode":null,"email":"a@example.com"})"),
              (CloudSignInStarted{"a@example.com", std::nullopt}));
    // email is the one required member.
    expectDecodeFailures<CloudSignInStarted>(R"({"email":"a@example.com"})",
                                             {{"email", std::nullopt, missingKey}});
}

// A distinctive token, so any leak into printed output can be found by a plain substring search.
constexpr const char* secretToken = "tok_5ecret-Bearer-Value";

TEST(CloudSession, RoundTripsButNeverPrintsItsToken) {
    const CloudSession session{"https://drive.tidora.app", secretToken, "Studio"};
    const std::string json =
        R"({"deviceName":"Studio","serviceURL":"https://drive.tidora.app","token":"tok_5ecret-Bearer-Value"})";
    expectGolden(session, json);
    // The token is required. Removing it or setting it to null fails decoding.
    expectDecodeFailures<CloudSession>(
        json, {{"token", std::nullopt, missingKey}, {"token", "null", nullValue}});

    // Streaming a session must print <redacted> in place of the token while keeping the service
    // URL and device name readable.
    std::ostringstream out;
    out << session;
    EXPECT_EQ(out.str().find(secretToken), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("<redacted>"), std::string::npos);
    EXPECT_NE(out.str().find("https://drive.tidora.app"), std::string::npos);
    EXPECT_NE(out.str().find("Studio"), std::string::npos);
    // What GoogleTest shows when an assertion on a session fails.
    EXPECT_EQ(testing::PrintToString(session).find(secretToken), std::string::npos);
    // The same must hold when the session sits inside std::optional, as it would in an assertion
    // on an optional session.
    EXPECT_EQ(testing::PrintToString(std::optional<CloudSession>(session)).find(secretToken),
              std::string::npos);
}

// path and error are independent optionals: a success sets path, a failure sets error, and a
// result with neither is still valid.
TEST(CloudRestoreResult, RoundTripsSuccessAndFailure) {
    const CloudRestoreResult restored{"a1", "report.pdf", "/Users/a/Documents/report.pdf",
                                      std::nullopt};
    expectGolden(restored,
                 R"({"itemID":"a1","name":"report.pdf","path":"/Users/a/Documents/report.pdf"})");
    const CloudRestoreResult failed{"a2", "notes.txt", std::nullopt,
                                    "A file of that name is in the way."};
    expectGolden(
        failed,
        R"({"error":"A file of that name is in the way.","itemID":"a2","name":"notes.txt"})");
    const CloudRestoreResult silent{"a3", "x", std::nullopt, std::nullopt};
    expectGolden(silent, R"({"itemID":"a3","name":"x"})");
    // Explicit nulls decode as absent, and an unknown key such as extra is ignored.
    EXPECT_EQ(decoded<CloudRestoreResult>(
                  R"({"itemID":"a3","name":"x","path":null,"error":null,"extra":1})"),
              silent);
    // A numeric name is a wrong type, not a corrupt value.
    expectDecodeFailures<CloudRestoreResult>(
        R"({"itemID":"a3","name":"x"})",
        {{"itemID", std::nullopt, missingKey}, {"name", "5", wrongType}});
}

// defaultServiceURL must be a bare https origin. Searching for '/' from index 8, just past the
// scheme and its two slashes, must find nothing.
TEST(CloudConstants, NamesAndStoredPaths) {
    EXPECT_TRUE(CloudConstants::defaultServiceURL.starts_with("https://"));
    EXPECT_EQ(CloudConstants::defaultServiceURL.find('/', 8),
              std::string_view::npos);  // an origin, no path
    EXPECT_EQ(CloudConstants::domainIdentifier, "tddrive");
    EXPECT_EQ(CloudConstants::domainDisplayName, "tdDrive");
    EXPECT_EQ(CloudConstants::extensionBundleIdentifier, "com.tidora.app.fileprovider");
    EXPECT_EQ(CloudConstants::storedPathPrefix, "cloud:");

    // storedPath prepends the prefix without checking the ID, so an empty ID gives just "cloud:".
    EXPECT_EQ(CloudConstants::storedPath("a1"), "cloud:a1");
    EXPECT_EQ(CloudConstants::storedPath(""), "cloud:");

    // itemID undoes storedPath. It needs the exact lowercase prefix at the very start and a
    // non-empty remainder, so "cloud:" alone and a prefix in the middle of a path both give
    // nothing.
    const struct {
        const char* storedPath;
        std::optional<std::string> itemID;
    } cases[] = {
        {"cloud:a1", "a1"},
        {"cloud:", std::nullopt},
        {"CLOUD:a1", std::nullopt},
        {"", std::nullopt},
        {"/Users/a/cloud:a1", std::nullopt},
        {"cloud:cloud:x", "cloud:x"},  // the prefix is removed once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedPath);
        EXPECT_EQ(CloudConstants::itemID(c.storedPath), c.itemID);
    }
    EXPECT_EQ(CloudConstants::itemID(CloudConstants::storedPath("a1")), "a1");
}

}  // namespace
}  // namespace tidora

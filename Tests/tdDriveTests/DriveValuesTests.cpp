// The drive's pure rules: items, versions, pages and anchors, the error mapping, the transfer
// progress rule.

#include <gtest/gtest.h>

#include <limits>

#include "BMCoding/PathText.h"
#include "BMProtocol/BMError.h"
#include "BMCloud/CloudError.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/Error.h"
#include "tdDrive/DriveEnumerator.h"
#include "tdDrive/DriveItem.h"
#include "tdDrive/DriveSession.h"
#include "tdDrive/TdDriveExtension.h"

namespace tidora::drive {
namespace {

using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;

// Builds a file whose fields all differ, so each reported property can be traced to a single
// field. For example, version 7 and digest "ab12" become the item version {"ab12", "7"}.
CloudItem file(std::string name) {
    CloudItem item;
    item.id = "f1";
    item.parentId = "d1";
    item.name = std::move(name);
    item.kind = CloudItem::Kind::file;
    item.size = 12;
    item.sha256 = "ab12";
    item.mtime = 1'700'000'000'123;
    item.createdAt = 1'600'000'000'000;
    item.version = 7;
    return item;
}

TEST(DriveItem, RootIsTheDomainsTopFolder) {
    const auto root = DriveItem::root();
    // Two calls compare equal. The root is its own parent and has no size or dates.
    EXPECT_EQ(root, DriveItem::root());
    EXPECT_EQ(root->itemIdentifier(), ItemIdentifier::rootContainer());
    EXPECT_EQ(root->parentItemIdentifier(), ItemIdentifier::rootContainer());
    EXPECT_EQ(root->filename(), "tdDrive");
    EXPECT_EQ(root->contentType(), FileProvider::ContentType::folder());
    EXPECT_EQ(root->capabilities().rawValue, 3u);
    EXPECT_EQ(root->itemVersion(), (FileProvider::ItemVersion{"root", "root"}));
    EXPECT_FALSE(root->documentSize());
    EXPECT_FALSE(root->creationDate());
    EXPECT_FALSE(root->contentModificationDate());
    EXPECT_EQ(root->fileSystemFlags().rawValue, 7u);
}

TEST(DriveItem, FilesAndFoldersReportTheirCloudItem) {
    const DriveItem item(file("notes.txt"));
    EXPECT_EQ(item.itemIdentifier().rawValue(), "f1");
    EXPECT_EQ(item.parentItemIdentifier().rawValue(), "d1");
    EXPECT_EQ(item.filename(), "notes.txt");
    EXPECT_EQ(item.capabilities().rawValue, 47u);
    EXPECT_EQ(item.itemVersion(), (FileProvider::ItemVersion{"ab12", "7"}));
    EXPECT_EQ(item.documentSize(), 12);
    EXPECT_DOUBLE_EQ(item.contentModificationDate()->secondsSince1970(), 1'700'000'000.123);
    EXPECT_DOUBLE_EQ(item.creationDate()->secondsSince1970(), 1'600'000'000.0);

    CloudItem noDigest = file("a");
    noDigest.sha256.reset();
    // Without a digest, the content version becomes "v" followed by the version number.
    EXPECT_EQ(DriveItem(noDigest).itemVersion(), (FileProvider::ItemVersion{"v7", "7"}));

    CloudItem folder = file("Photos");
    folder.kind = CloudItem::Kind::folder;
    folder.size = 5000;
    folder.parentId.reset();
    // A folder reports size 0 despite size 5000 and content version "folder". A missing parent
    // puts it under the root container, and an explicit parent passed to the constructor replaces
    // that.
    const DriveItem asFolder(folder);
    EXPECT_EQ(asFolder.documentSize(), 0);
    EXPECT_EQ(asFolder.itemVersion(), (FileProvider::ItemVersion{"folder", "7"}));
    EXPECT_EQ(asFolder.contentType(), FileProvider::ContentType::folder());
    EXPECT_EQ(asFolder.capabilities().rawValue, 47u);
    EXPECT_EQ(asFolder.parentItemIdentifier(), ItemIdentifier::rootContainer());
    EXPECT_EQ(DriveItem(folder, ItemIdentifier::trashContainer()).parentItemIdentifier(),
              ItemIdentifier::trashContainer());
}

TEST(DriveItem, FlagsFollowTheOwnerExecuteBit) {
    const struct {
        CloudItem::Kind kind;
        std::optional<std::int64_t> mode;
        std::uint64_t flags;
    } cases[] = {
        {CloudItem::Kind::file, 0644, 6},
        {CloudItem::Kind::file, 0755, 7},
        {CloudItem::Kind::file, std::nullopt, 6},
        {CloudItem::Kind::folder, std::nullopt, 7},
    };
    // Modes with the owner execute bit (0100) give 7 and others give 6. A file with no mode counts
    // as not executable, while a folder reports 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? std::to_string(*c.mode) : "no mode");
        CloudItem item = file("x");
        item.kind = c.kind;
        item.mode = c.mode;
        EXPECT_EQ(DriveItem(item).fileSystemFlags().rawValue, c.flags);
    }
}

TEST(DriveItem, ContentTypeComesFromTheLastExtension) {
    const auto data = FileProvider::ContentType::data();
    EXPECT_EQ(DriveItem(file("README")).contentType(), data);
    EXPECT_EQ(DriveItem(file("notes.txt")).contentType(), FileProvider::ContentType::plainText());
    EXPECT_EQ(DriveItem(file("strange.zzqx")).contentType(), data);
    // Only the text after the last dot counts. A name whose only dot leads it, like ".profile",
    // has no extension.
    EXPECT_EQ(PathText::extension("backup.tar.gz"), "gz");
    EXPECT_EQ(PathText::extension(".profile"), "");
}

TEST(DriveItem, ServerIdentifiersAndVersions) {
    // The root and trash containers have no service identifier. Any other identifier is passed
    // through as is.
    EXPECT_EQ(DriveItem::serverID(ItemIdentifier::trashContainer()), std::nullopt);
    EXPECT_EQ(DriveItem::serverID(ItemIdentifier::rootContainer()), std::nullopt);
    EXPECT_EQ(DriveItem::serverID(ItemIdentifier("abc")), "abc");

    const struct {
        const char* text;
        std::optional<std::int64_t> version;
    } cases[] = {
        {"12", 12},
        {"+12", 12},
        {"-3", -3},
        {"", std::nullopt},
        {"root", std::nullopt},
        {"12a", std::nullopt},
        {"+", std::nullopt},
        {"+-3", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    // Only the metadata version is parsed; the content version "x" plays no part. A single leading
    // '+' is allowed. A bare sign, a doubled sign, trailing letters and values beyond the int64
    // range give no version.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DriveItem::serverVersion({.contentVersion = "x", .metadataVersion = c.text}),
                  c.version);
    }
}

TEST(DriveEnumeratorCoding, PagesAndAnchorsAreDecimalInt64) {
    const struct {
        std::string data;
        std::optional<std::int64_t> value;
    } cases[] = {
        {FileProvider::initialPageSortedByName, 0},
        {FileProvider::initialPageSortedByDate, 0},
        {"500", 500},
        {"+42", 42},
        {"-1", -1},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"12 ", std::nullopt},
        {"abc", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    // Both initial page constants decode to 0. Leading '+' and '-' are accepted, while trailing
    // spaces, text and values past the int64 maximum are rejected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(DriveEnumerator::decode(c.data), c.value);
    }
    EXPECT_EQ(DriveEnumerator::encode(500), "500");
    EXPECT_EQ(DriveEnumerator::encode(-7), "-7");
}

template <class E>
FileProvider::Error mapOf(E error) {
    // The error is wrapped as a thrown exception, the form `providerError` takes.
    return providerError(std::make_exception_ptr(std::move(error)));
}

TEST(ProviderError, MapsEveryFailure) {
    using FileProvider::Error;
    const struct {
        const char* name;
        Error given;
        Error expected;
    } cases[] = {
        {"file provider error unchanged", mapOf(Error::fileProvider(ErrorCode::noSuchItem)),
         Error::fileProvider(ErrorCode::noSuchItem)},
        {"signed out", mapOf(BMError(BMErrorCode::cloudSignedOut, "Not signed in to tdDrive")),
         Error::fileProvider(ErrorCode::notAuthenticated)},
        {"other agent error", mapOf(BMError(BMErrorCode::notPermitted, "no")),
         Error::fileProvider(ErrorCode::serverUnreachable)},
        {"401 before its code", mapOf(CloudError("not_found", "gone", 401)),
         Error::fileProvider(ErrorCode::notAuthenticated)},
        {"network", mapOf(CloudError::network("down")),
         Error::fileProvider(ErrorCode::serverUnreachable)},
        {"not found", mapOf(CloudError("not_found", "gone", 404)),
         Error::fileProvider(ErrorCode::noSuchItem)},
        {"quota", mapOf(CloudError("quota_exceeded", "full", 413)),
         Error::fileProvider(ErrorCode::insufficientQuota)},
        {"name conflict", mapOf(CloudError("name_conflict", "taken", 409)),
         Error::fileProvider(ErrorCode::filenameCollision)},
        {"cursor expired", mapOf(CloudError("cursor_expired", "old", 410)),
         Error::fileProvider(ErrorCode::syncAnchorExpired)},
        {"other cloud error",
         mapOf(CloudError("invalid_response", "Unexpected answer from tdDrive: x")),
         Error::cocoa(512, "Unexpected answer from tdDrive: x")},
    };
    // A 401 status gives notAuthenticated even when the code says not_found. Service errors with
    // no matching code fall through to the cocoa domain and keep their message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.given, c.expected);
        // Only cocoa-domain errors carry a description; mapped file provider errors have an empty
        // one.
        EXPECT_TRUE(c.given.description.empty() || c.given.domain == Error::cocoaDomain);
    }
}

TEST(TransferProgress, CountsAtMost99) {
    const struct {
        std::int64_t bytes;
        std::int64_t size;
        std::int64_t units;
    } cases[] = {
        {0, 1000, 0},
        {999, 1000, 99},
        {1000, 1000, 99},
        {500, 1000, 50},
        {5, 0, 99},  // an empty file's total is 1
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 99},
        {std::numeric_limits<std::int64_t>::max() / 2, std::numeric_limits<std::int64_t>::max(),
         49},
    };
    // Units are the floor of bytes times 100 over the size, capped at 99, so 999 of 1000 gives 99
    // and so does 1000 of 1000. At the int64 maximum, bytes times 100 does not fit in int64, yet
    // the rule must still give 99. Half the maximum of the maximum gives 49.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " of " + std::to_string(c.size));
        EXPECT_EQ(TdDriveExtension::transferUnits(c.bytes, c.size), c.units);
    }
}

}  // namespace
}  // namespace tidora::drive

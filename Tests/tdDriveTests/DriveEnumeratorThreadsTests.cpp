// Enumerators: folder pages, the working set, the trash, anchors, change filtering and invalidate.

#include "BMCoding/BMCoding.h"
#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudWire.h"
#include "Support/FileProviderHarness.h"

namespace tidora::testing {
namespace {

using FileProvider::Error;
using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;

// Checks the trash, folder and working-set enumerators against the fake service through recording
// observers: the calls they receive, the page tokens and anchors they hand back, and the request
// targets logged. cloudItem builds a file record and changesAnswer encodes a batch as the JSON
// body the changes endpoint returns, so a test scripts exactly what the feed reports. Anchors are
// the service's cursor in decimal, folder pages are listing offsets, and working-set pages are
// cursors. One harness serves a whole test, so queued answers and counts build up across its
// steps.
CloudItem cloudItem(std::string id, std::optional<std::string> parent, bool deleted = false) {
    CloudItem item;
    // The name is built from id before id is moved on the next line; swapping the two lines would
    // read a moved-from string.
    item.name = id + ".txt";
    item.id = std::move(id);
    item.parentId = std::move(parent);
    item.kind = CloudItem::Kind::file;
    item.deleted = deleted;
    return item;
}

// Scripts one answer of the changes endpoint: a 200 whose JSON body carries exactly these items,
// this cursor and this hasMore flag.
FakeAnswer changesAnswer(std::vector<CloudItem> items, std::int64_t cursor, bool hasMore) {
    const CloudChanges batch{.items = std::move(items), .cursor = cursor, .hasMore = hasMore};
    return FakeAnswer::raw(200, BMCoding::encoder(false).encode(batch), "application/json");
}

// Google Test creates a new fixture for each TEST_F, so each test starts with its own harness and
// fake service.
struct DriveEnumeratorThreads : ::testing::Test {
    FileProviderHarness harness;
};

TEST_F(DriveEnumeratorThreads, TheTrashIsEmptyAndKeepsItsAnchor) {
    const auto trash = harness.enumerator(ItemIdentifier::trashContainer());
    // A live top-level file is added to show that the trash never lists service items: the listing
    // finishes without any didEnumerate.
    harness.cloud.addFile(std::nullopt, "a.txt", "a");
    const auto listed = harness.enumerateItems(trash, FileProvider::initialPageSortedByName);
    EXPECT_EQ(listed->calls(), std::vector<std::string>{"finishEnumerating"});
    EXPECT_FALSE(listed->nextPage());

    // The trash's change feed hands back the given anchor untouched, leading plus included, and
    // sends no request.
    const auto changed = harness.enumerateChanges(trash, "+17");
    EXPECT_EQ(changed->calls(), std::vector<std::string>{"finishEnumeratingChanges"});
    EXPECT_EQ(changed->anchor(), "+17");  // exactly as received
    EXPECT_FALSE(changed->moreComing());
    EXPECT_TRUE(harness.endpoints().empty());

    // The cursor is read through the API before resetCounts, so only the anchor call's own account
    // request is logged.
    const auto cursor = harness.api().account().cursor;
    harness.resetCounts();
    EXPECT_EQ(harness.currentSyncAnchor(trash), std::to_string(cursor));
    EXPECT_EQ(harness.endpoints(), std::vector<std::string>{endpoint::account});
}

TEST_F(DriveEnumeratorThreads, FolderPagesAreListingOffsetsReadAhead) {
    const CloudItem folder = harness.cloud.addFolder(std::nullopt, "Photos");
    const CloudItem inside = harness.cloud.addFile(folder.id, "b.txt", "b");
    harness.resetCounts();
    const auto root = harness.enumerator(ItemIdentifier::rootContainer());

    // The fake reports a next offset of 500 for the first listing and none for the second.
    harness.cloud.queueNextOffsets({500, std::nullopt});
    // Only the folder is listed at the top; the file inside it belongs to the folder's own
    // enumerator.
    const auto first = harness.enumerateItems(root, FileProvider::initialPageSortedByName);
    EXPECT_EQ(first->calls(), (std::vector<std::string>{"didEnumerate", "finishEnumerating"}));
    EXPECT_EQ(first->ids(), std::vector<std::string>{folder.id});
    EXPECT_EQ(first->nextPage(), "500");
    // The next page is asked for as soon as the first has come; taking it asks for nothing more.
    ASSERT_EQ(harness.cloud.waitForRequests(endpoint::children, 2, std::chrono::minutes(1)), 2u);
    const auto second = harness.enumerateItems(root, "500");
    EXPECT_EQ(second->calls(), (std::vector<std::string>{"didEnumerate", "finishEnumerating"}));
    EXPECT_TRUE(second->ids().empty());
    EXPECT_FALSE(second->nextPage());
    EXPECT_EQ(harness.requests(endpoint::children), 2u);

    // Any other page is asked for anew.
    const auto again = harness.enumerateItems(root, FileProvider::initialPageSortedByDate);
    EXPECT_EQ(again->ids(), std::vector<std::string>{folder.id});
    EXPECT_FALSE(again->nextPage());
    // An unreadable page starts the listing again.
    harness.enumerateItems(root, "later");
    // "+0" parses as offset 0 for the folder's enumerator, which gives the fifth target below.
    const auto photos = harness.enumerateItems(harness.enumerator(ItemIdentifier(folder.id)), "+0");
    EXPECT_EQ(photos->ids(), std::vector<std::string>{inside.id});

    // Each listing asks for 500 items at the page's offset, and the root is sent as parentId=root.
    EXPECT_EQ(harness.targets(endpoint::children),
              (std::vector<std::string>{
                  "/v1/children?limit=500&offset=0&parentId=root",
                  "/v1/children?limit=500&offset=500&parentId=root",
                  "/v1/children?limit=500&offset=0&parentId=root",
                  "/v1/children?limit=500&offset=0&parentId=root",
                  "/v1/children?limit=500&offset=0&parentId=" + folder.id,
              }));
    // All five listings share one agent call.
    EXPECT_EQ(harness.agentCalls(), 1u);
}

TEST_F(DriveEnumeratorThreads, TheWorkingSetIsListedFromTheChangeFeed) {
    const auto workingSet = harness.enumerator(ItemIdentifier::workingSet());
    // Item b is a deletion and is left out of the listing; cursor 41 with hasMore true becomes the
    // next page token.
    harness.cloud.queue(endpoint::changes,
                        changesAnswer({cloudItem("a", std::nullopt), cloudItem("b", "F", true),
                                       cloudItem("c", "F")},
                                      41, true));
    harness.cloud.queue(endpoint::changes, changesAnswer({}, 42, false));
    const auto first = harness.enumerateItems(workingSet, FileProvider::initialPageSortedByName);
    EXPECT_EQ(first->ids(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(first->nextPage(), "41");
    // Page "41" becomes since=41, and because this batch has hasMore false, no further page is
    // offered.
    const auto last = harness.enumerateItems(workingSet, "41");
    EXPECT_EQ(last->calls(), (std::vector<std::string>{"didEnumerate", "finishEnumerating"}));
    EXPECT_FALSE(last->nextPage());
    EXPECT_EQ(harness.targets(endpoint::changes),
              (std::vector<std::string>{"/v1/changes?limit=1000&since=0",
                                        "/v1/changes?limit=1000&since=41"}));
}

TEST_F(DriveEnumeratorThreads, UnreadableAnchorsExpireBeforeAnyRequest) {
    for (const auto& container :
         {ItemIdentifier::rootContainer(), ItemIdentifier::trashContainer()}) {
        const auto enumerator = harness.enumerator(container);
        // Covers the empty string, letters, trailing junk, and one past each end of the signed
        // 64-bit range; each expires without a request or an agent call.
        for (const std::string anchor :
             {"", "abc", "12x", "9223372036854775808", "-9223372036854775809"}) {
            SCOPED_TRACE(container.rawValue() + " " + anchor);
            const auto observer = harness.enumerateChanges(enumerator, anchor);
            EXPECT_EQ(observer->calls(), std::vector<std::string>{"finishEnumeratingWithError"});
            EXPECT_EQ(observer->error(), Error::fileProvider(ErrorCode::syncAnchorExpired));
        }
    }
    EXPECT_TRUE(harness.endpoints().empty());
    EXPECT_EQ(harness.agentCalls(), 0u);

    // A leading plus is accepted, so "+5" becomes since=5.
    harness.enumerateChanges(harness.enumerator(ItemIdentifier::rootContainer()), "+5");
    EXPECT_EQ(harness.targets(endpoint::changes),
              std::vector<std::string>{"/v1/changes?limit=1000&since=5"});
}

TEST_F(DriveEnumeratorThreads, ChangesAreFilteredByContainerButDeletionsAreNot) {
    // One live item at the top, one in F, one in G, and two deletions with different parents.
    const std::vector<CloudItem> batch = {cloudItem("top", std::nullopt), cloudItem("inF", "F"),
                                          cloudItem("inG", "G"), cloudItem("goneG", "G", true),
                                          cloudItem("goneTop", std::nullopt, true)};
    const struct {
        ItemIdentifier container;
        std::vector<std::string> updated;
        std::vector<std::string> calls;
    } cases[] = {
        {ItemIdentifier::rootContainer(),
         {"top"},
         {"didUpdate", "didDeleteItems", "finishEnumeratingChanges"}},
        {ItemIdentifier("F"), {"inF"}, {"didUpdate", "didDeleteItems", "finishEnumeratingChanges"}},
        {ItemIdentifier::workingSet(),
         {"top", "inF", "inG"},
         {"didUpdate", "didDeleteItems", "finishEnumeratingChanges"}},
    };
    // An update is kept only when the item's parent matches the container: no parent for the root,
    // any parent for the working set. Both deletions reach every observer, whatever their parent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container.rawValue());
        // Each enumerateChanges consumes one queued answer, so one is queued per case.
        harness.cloud.queue(endpoint::changes, changesAnswer(batch, 90, true));
        const auto observer = harness.enumerateChanges(harness.enumerator(c.container), "80");
        EXPECT_EQ(observer->calls(), c.calls);
        EXPECT_EQ(observer->updated(), c.updated);
        EXPECT_EQ(observer->deleted(), (std::vector<std::string>{"goneG", "goneTop"}));
        // The anchor is the batch's cursor, and moreComing follows its hasMore.
        EXPECT_EQ(observer->anchor(), "90");
        EXPECT_TRUE(observer->moreComing());
    }

    // Nothing for this folder: still the new cursor and the service's hasMore.
    harness.cloud.queue(endpoint::changes, changesAnswer({cloudItem("inG", "G")}, 91, false));
    // F has no matching update and no deletion, so only finishEnumeratingChanges is called.
    const auto quiet = harness.enumerateChanges(harness.enumerator(ItemIdentifier("F")), "90");
    EXPECT_EQ(quiet->calls(), std::vector<std::string>{"finishEnumeratingChanges"});
    EXPECT_EQ(quiet->anchor(), "91");
    EXPECT_FALSE(quiet->moreComing());
}

TEST_F(DriveEnumeratorThreads, FailuresReachTheObserverMapped) {
    const auto root = harness.enumerator(ItemIdentifier::rootContainer());
    // 410 cursor_expired maps to syncAnchorExpired, the same error an unreadable anchor gets.
    harness.cloud.queue(endpoint::changes,
                        FakeAnswer::envelope(410, "cursor_expired", "Cursor too old"));
    const auto expired = harness.enumerateChanges(root, "3");
    EXPECT_EQ(expired->calls(), std::vector<std::string>{"finishEnumeratingWithError"});
    EXPECT_EQ(expired->error(), Error::fileProvider(ErrorCode::syncAnchorExpired));

    // Two 401s make both the listing and its rerun fail: two children requests and two agent calls
    // come before notAuthenticated.
    harness.cloud.queue(endpoint::children,
                        FakeAnswer::envelope(401, "unauthorized", "Token rejected"), 2);
    const auto listed = harness.enumerateItems(root, FileProvider::initialPageSortedByName);
    EXPECT_EQ(listed->calls(), std::vector<std::string>{"finishEnumeratingWithError"});
    EXPECT_EQ(listed->error(), Error::fileProvider(ErrorCode::notAuthenticated));
    EXPECT_EQ(harness.requests(endpoint::children), 2u);
    EXPECT_EQ(harness.agentCalls(), 2u);

    // A failing account request leaves currentSyncAnchor with no anchor rather than raising an
    // error.
    harness.cloud.queue(endpoint::account, FakeAnswer::raw(500, "down"));
    EXPECT_EQ(harness.currentSyncAnchor(root), std::nullopt);
}

TEST_F(DriveEnumeratorThreads, InvalidateCancelsRunningRequestsAndMayBeRepeated) {
    const auto root = harness.enumerator(ItemIdentifier::rootContainer());
    // Taking the anchor first caches the session, so the listing and anchor requests below go
    // straight to the held gates.
    ASSERT_TRUE(harness.currentSyncAnchor(root));  // the session is cached
    const auto listingGate = harness.cloud.hold(endpoint::children);
    const auto anchorGate = harness.cloud.hold(endpoint::account);

    auto listing = std::make_shared<RecordingEnumerationObserver>();
    root->enumerateItems(listing, FileProvider::initialPageSortedByName);
    auto anchor = std::make_shared<Completion<std::optional<FileProvider::SyncAnchor>>>();
    root->currentSyncAnchor(
        [anchor](std::optional<FileProvider::SyncAnchor> value) { anchor->complete(value); });
    // Both requests are in flight before invalidate runs.
    listingGate->waitUntilHeld();
    anchorGate->waitUntilHeld();

    root->invalidate();
    // A second invalidate is allowed and changes nothing the observers see.
    root->invalidate();
    listing->wait();
    EXPECT_EQ(listing->calls(), std::vector<std::string>{"finishEnumeratingWithError"});
    EXPECT_EQ(listing->error(), Error::fileProvider(ErrorCode::serverUnreachable));
    EXPECT_EQ(anchor->wait(), std::nullopt);
    listingGate->open();
    anchorGate->open();
    harness.dropExtension();
    // The held requests finish only after the gates open, yet the completion counts a single call,
    // so a cancelled request never answers twice.
    EXPECT_EQ(anchor->calls(), 1);
}

TEST_F(DriveEnumeratorThreads, AnEnumeratorThatOutlivesTheExtensionStillAnswersOnce) {
    const auto root = harness.enumerator(ItemIdentifier::rootContainer());
    // The enumerator is kept past dropExtension; it still finishes once, with serverUnreachable
    // and no anchor, and sends no request.
    harness.dropExtension();
    const auto listed = harness.enumerateItems(root, FileProvider::initialPageSortedByName);
    EXPECT_EQ(listed->calls(), std::vector<std::string>{"finishEnumeratingWithError"});
    EXPECT_EQ(listed->error(), Error::fileProvider(ErrorCode::serverUnreachable));
    EXPECT_EQ(harness.currentSyncAnchor(root), std::nullopt);
    EXPECT_TRUE(harness.endpoints().empty());
}

}  // namespace
}  // namespace tidora::testing

// Item lookup and contents: the answers given at once, deleted items and folders, the download's
// target, progress and cancellation.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "BMCloud/CloudAPI.h"
#include "BMCoding/UUID.h"
#include "Support/FileProviderHarness.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"

namespace tidora::testing {
namespace {

using FileProvider::Error;
using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every completed count a progress shows, in order.
struct CountLog {
    // Progress handlers may run on other threads, so every access to counts goes through this
    // mutex.
    std::mutex mutex;
    std::vector<std::int64_t> counts;

    void watch(const FileProvider::ProgressPointer& progress) {
        // The handler captures the raw pointer, so the handler stored on the progress keeps no
        // copy of the pointer to that same progress.
        progress->setCompletedUnitCountHandler([this, raw = progress.get()] {
            std::lock_guard lock(mutex);
            counts.push_back(raw->completedUnitCount());
        });
    }
    // Returns a copy taken under the lock, so callers check a fixed snapshot while reports may
    // still arrive.
    std::vector<std::int64_t> read() {
        std::lock_guard lock(mutex);
        return counts;
    }
};

// Members are built in declaration order. The harness, and the fakes in it, make their folders
// before TMPDIR is pointed at temporary. On teardown this runs in reverse: TMPDIR is restored
// first and the folder is removed last.
struct DriveContentsThreads : ::testing::Test {
    TempDir temporary;
    FileProviderHarness harness;
    // The process's temporary folder, where targets lie while the domain has no manager (set after
    // the fakes have made their own folders).
    ScopedEnv tmpdir{"TMPDIR", temporary.str().c_str()};

    // Deletes through the API and then clears the request and agent counts, so a test's counts
    // start after the deletion. The item returned is the cloud's stored copy, now deleted.
    CloudItem trashed(const CloudItem& item) {
        harness.api().delete_(item.id, std::nullopt);
        harness.resetCounts();
        return *harness.cloud.item(item.id);
    }
};

// The root, the trash and the working set are answered without the session, which is made to fail
// here. Each completion has already run once before wait, and each progress has zero total units.
TEST_F(DriveContentsThreads, ContainersAreAnsweredAtOnceWithoutAskingAnyone) {
    harness.failSession(BMError(BMErrorCode::cloudSignedOut, "Not signed in to tdDrive"));
    const auto root = harness.startItem(ItemIdentifier::rootContainer());
    EXPECT_EQ(root.completion->calls(), 1);  // before the call returned
    EXPECT_EQ(root.wait().item->itemIdentifier(), ItemIdentifier::rootContainer());
    EXPECT_EQ(root.progress->totalUnitCount(), 0);

    // Trash and working-set lookups are refused with noSuchItem, not answered with an item.
    for (const auto& container : {ItemIdentifier::trashContainer(), ItemIdentifier::workingSet()}) {
        SCOPED_TRACE(container.rawValue());
        const auto pending = harness.startItem(container);
        EXPECT_EQ(pending.completion->calls(), 1);
        EXPECT_EQ(pending.wait().item, nullptr);
        EXPECT_EQ(pending.wait().error, Error::fileProvider(ErrorCode::noSuchItem));
        EXPECT_EQ(pending.progress->totalUnitCount(), 0);
    }
    EXPECT_EQ(harness.agentCalls(), 0u);
    EXPECT_TRUE(harness.endpoints().empty());
}

// Whether the lookup finds a folder, a deleted item or an unknown id, the progress has one unit in
// total and reaches one completed.
TEST_F(DriveContentsThreads, LookupsEndAtOneOfOneWhateverTheAnswer) {
    const CloudItem folder = harness.cloud.addFolder(std::nullopt, "Photos");
    const CloudItem gone = trashed(harness.cloud.addFile(folder.id, "old.txt", "old"));
    const struct {
        const char* name;
        std::string id;
        std::optional<ErrorCode> error;
    } cases[] = {
        {"folder", folder.id, std::nullopt},
        {"deleted", gone.id, ErrorCode::noSuchItem},
        {"unknown", "nope", ErrorCode::noSuchItem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pending = harness.startItem(ItemIdentifier(c.id));
        const auto outcome = pending.wait();
        EXPECT_EQ(outcome.error,
                  c.error ? std::optional(Error::fileProvider(*c.error)) : std::nullopt);
        EXPECT_EQ(outcome.item == nullptr, c.error.has_value());
        EXPECT_EQ(pending.progress->totalUnitCount(), 1);
        // waitForCount is used because the completed count can be reported after the completion
        // has delivered its outcome.
        waitForCount(pending.progress, 1);
    }
}

// The fetch is given a stale version ("old", "1") and still returns the current one: the item's
// sha256 and version number.
TEST_F(DriveContentsThreads, FetchHandsOverAFreshFileWithTheItemReadBeforeIt) {
    const CloudItem file = harness.cloud.addFile(std::nullopt, "notes.txt", "hello, drive", 0644);
    const auto first =
        harness.fetchContents(ItemIdentifier(file.id), FileProvider::ItemVersion{"old", "1"});
    ASSERT_FALSE(first.error) << first.error->what();
    ASSERT_TRUE(first.url);
    // The downloaded file lies in the process's temporary folder under a canonical UUID name.
    // Parsing it and printing it back gives the same string, and its mode 0644 comes from the
    // stored item.
    EXPECT_EQ(first.url->parent_path(), temporary.path());
    EXPECT_TRUE(UUID::fromString(first.url->filename().string()));
    EXPECT_EQ(first.url->filename().string(),
              UUID::fromString(first.url->filename().string())->uuidString());
    EXPECT_EQ(bytesOf(*first.url), "hello, drive");
    EXPECT_EQ(first.item->itemVersion(),
              (FileProvider::ItemVersion{*file.sha256, std::to_string(file.version)}));
    EXPECT_EQ((std::filesystem::status(*first.url).permissions() & std::filesystem::perms::all),
              static_cast<std::filesystem::perms>(0644));

    // A second fetch writes a new file rather than reusing the first, and it reads the item again,
    // asks for the download again and fetches the blob again. The agent is asked only once over
    // both fetches.
    const auto second = harness.fetchContents(ItemIdentifier(file.id));
    ASSERT_TRUE(second.url);
    EXPECT_NE(*second.url, *first.url);
    EXPECT_EQ(bytesOf(*first.url), "hello, drive");  // the first file is the host's, untouched
    EXPECT_EQ(harness.requests(endpoint::item), 2u);
    EXPECT_EQ(harness.requests(endpoint::download), 2u);
    EXPECT_EQ(harness.requests(endpoint::blob), 2u);
    EXPECT_EQ(harness.agentCalls(), 1u);
}

TEST_F(DriveContentsThreads, AFetchNamesItsFileWhileTheBytesArriveInOrder) {
    // 3 MiB of bytes following (i × 7919) mod 251, so a chunk written at the wrong offset shows up
    // as a mismatch.
    std::string contents(3 << 20, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>((i * 7919) % 251);
    const CloudItem file = harness.cloud.addFile(std::nullopt, "big.bin", contents);
    // The blob body stops after 2 MiB until the gate opens. The wait below asks for only 1 MiB, so
    // it finishes while the fetch is still open.
    const auto gate = harness.cloud.holdBodyAfter(endpoint::blob, 2 << 20);
    const auto pending = harness.startFetch(ItemIdentifier(file.id));
    std::mutex mutex;
    std::condition_variable arrived;
    // Notifying under the mutex means a report between the predicate check and the wait cannot be
    // lost.
    pending.progress->setReceivedFileHandler([&] {
        const std::lock_guard lock(mutex);
        arrived.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] {
            const auto received = pending.progress->receivedFile();
            return received && received->bytes >= (1 << 20);
        }));
    }
    // The service holds the rest: what the file holds so far is the start of the contents.
    const auto received = *pending.progress->receivedFile();
    EXPECT_EQ(received.file.parent_path(), temporary.path());
    EXPECT_EQ(bytesOf(received.file).substr(0, static_cast<std::size_t>(received.bytes)),
              contents.substr(0, static_cast<std::size_t>(received.bytes)));
    // The file is named and partly written while the completion has not yet run.
    EXPECT_EQ(pending.completion->calls(), 0);

    gate->open();
    const auto outcome = pending.wait();
    ASSERT_FALSE(outcome.error) << outcome.error->what();
    // The final URL is the same file the progress named while the bytes were still arriving.
    EXPECT_EQ(*outcome.url, received.file);
    EXPECT_EQ(pending.progress->receivedFile()->bytes, static_cast<std::int64_t>(contents.size()));
    EXPECT_EQ(bytesOf(*outcome.url), contents);
}

// Folders and deleted files fail with noSuchItem before any download request, and leave nothing in
// the temporary folder.
TEST_F(DriveContentsThreads, FoldersAndDeletedFilesHaveNoContents) {
    const CloudItem folder = harness.cloud.addFolder(std::nullopt, "Photos");
    const CloudItem gone = trashed(harness.cloud.addFile(std::nullopt, "old.txt", "old"));
    for (const auto& id : {folder.id, gone.id}) {
        const auto pending = harness.startFetch(ItemIdentifier(id));
        const auto outcome = pending.wait();
        EXPECT_EQ(outcome.error, Error::fileProvider(ErrorCode::noSuchItem));
        EXPECT_FALSE(outcome.url);
        EXPECT_EQ(outcome.item, nullptr);
        EXPECT_EQ(pending.progress->completedUnitCount(), 0);
    }
    EXPECT_EQ(harness.requests(endpoint::download), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(DriveContentsThreads, ProgressShows100OnlyOnSuccess) {
    // Four cases: success with a large file, success with an empty file, storage answering HTTP
    // 500 (reported as cocoa error 512), and a body dropped after 1000 bytes (reported as
    // serverUnreachable).
    const struct {
        const char* name;
        std::string contents;
        std::optional<FakeAnswer> blobAnswer;
        std::optional<Error> error;
    } cases[] = {
        {"large file", std::string(3 << 20, 'x'), std::nullopt, std::nullopt},
        {"empty file", "", std::nullopt, std::nullopt},
        {"storage refuses", "abc", FakeAnswer::raw(500, "no"),
         Error::cocoa(512, "Storage answered HTTP 500")},
        {"cut short", std::string(1 << 20, 'y'), FakeAnswer{.served = true, .dropAfter = 1000},
         Error::fileProvider(ErrorCode::serverUnreachable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudItem file =
            harness.cloud.addFile(std::nullopt, std::string(c.name) + ".bin", c.contents);
        if (c.blobAnswer) harness.cloud.queue(endpoint::blob, *c.blobAnswer);
        // Holding the blob request lets the log's handler be set before any progress can be
        // reported; waitUntilHeld makes sure the request has arrived before the gate opens.
        const auto gate = harness.cloud.hold(endpoint::blob);
        const auto pending = harness.startFetch(ItemIdentifier(file.id));
        CountLog log;
        log.watch(pending.progress);
        gate->waitUntilHeld();
        gate->open();
        const auto outcome = pending.wait();
        harness.cloud.hold(endpoint::blob)->open();  // later requests pass freely

        EXPECT_EQ(outcome.error, c.error);
        auto counts = log.read();
        // On success the last report is 100 and the downloaded bytes match. Every earlier report,
        // and every report of a failed fetch, stays at or below 99.
        if (!c.error) {
            ASSERT_FALSE(counts.empty());
            EXPECT_EQ(counts.back(), 100);
            counts.pop_back();
            EXPECT_EQ(bytesOf(*outcome.url), c.contents);
        }
        for (const auto count : counts) EXPECT_LE(count, 99);
        EXPECT_EQ(pending.progress->completedUnitCount() == 100, !c.error);
    }
}

// Cancelling while the blob is held ends the fetch as serverUnreachable. The completion runs once,
// even after the held response is released and the extension is dropped, and no partial file is
// left behind.
TEST_F(DriveContentsThreads, ACancelledFetchCompletesOnceAsUnreachable) {
    const CloudItem file =
        harness.cloud.addFile(std::nullopt, "big.bin", std::string(1 << 20, 'z'));
    const auto gate = harness.cloud.hold(endpoint::blob);
    const auto pending = harness.startFetch(ItemIdentifier(file.id));
    gate->waitUntilHeld();
    pending.progress->cancel();

    const auto outcome = pending.wait();
    EXPECT_EQ(outcome.error, Error::fileProvider(ErrorCode::serverUnreachable));
    EXPECT_FALSE(outcome.url);
    EXPECT_LT(pending.progress->completedUnitCount(), 100);
    gate->open();
    harness.dropExtension();
    EXPECT_EQ(pending.completion->calls(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(DriveContentsThreads, AnExpiredTokenOnTheReadIsRefreshedOnce) {
    const CloudItem file = harness.cloud.addFile(std::nullopt, "a.txt", "alpha");
    // Looking up the item first gets the session set up, and resetCounts then clears that setup,
    // so the counts below cover only the refresh.
    ASSERT_FALSE(harness.item(ItemIdentifier(file.id)).error);
    harness.resetCounts();
    const auto unauthorized = FakeAnswer::envelope(401, "unauthorized", "Token rejected");

    // One 401 on the item read leads to one agent call and a second item request, and the fetch
    // succeeds with a single blob request.
    harness.cloud.queue(endpoint::item, unauthorized);
    const auto refreshed = harness.fetchContents(ItemIdentifier(file.id));
    EXPECT_FALSE(refreshed.error);
    EXPECT_EQ(harness.agentCalls(), 1u);
    EXPECT_EQ(harness.requests(endpoint::item), 2u);
    EXPECT_EQ(harness.requests(endpoint::blob), 1u);

    harness.resetCounts();
    // Two queued 401s mean the rerun fails as well. The fetch then gives up as notAuthenticated
    // after a single refresh, without ever asking for the download.
    harness.cloud.queue(endpoint::item, unauthorized, 2);
    EXPECT_EQ(harness.fetchContents(ItemIdentifier(file.id)).error,
              Error::fileProvider(ErrorCode::notAuthenticated));
    EXPECT_EQ(harness.agentCalls(), 1u);
    EXPECT_EQ(harness.requests(endpoint::item), 2u);
    EXPECT_EQ(harness.requests(endpoint::download), 0u);
}

}  // namespace
}  // namespace tidora::testing

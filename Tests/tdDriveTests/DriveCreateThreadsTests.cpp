// Creation against the fake service: refusals answered at once with no request, folders created,
// taken over or numbered, files uploaded under a free name with progress held below 100 until the
// end, creations in the trash, may-already-exist, and the rerun after a 401.

#include <set>

#include "BMCloud/CloudTransfers.h"
#include "tdDriveTests/DriveChangeSupport.h"

namespace tidora::testing {
namespace {

using FileProvider::ContentType;
using FileProvider::CreateItemOptions;
using FileProvider::ErrorCode;
using FileProvider::ItemFields;
using FileProvider::ItemIdentifier;

// A template with only a name, type and parent set; by default it is a data file at the root.
TemplateItem newItem(const std::string& name, ContentType type = ContentType::data(),
                     ItemIdentifier parent = ItemIdentifier::rootContainer()) {
    TemplateItem made;
    made.name = name;
    made.type = type;
    made.parent = std::move(parent);
    return made;
}

std::string name(const ChangeOutcome& outcome) {
    return outcome.item ? outcome.item->filename() : "(no item)";
}

// Local-only names and links are refused before any request or agent call. The completion has run
// by the time startCreate returns, and the progress has zero total units.
TEST(DriveCreateThreads, LocalOnlyNamesAndLinksAreRefusedAtOnceWithNoRequest) {
    const auto links = FileProvider::Error::cocoa(FileProvider::CocoaErrorCode::featureUnsupported,
                                                  "Links are not stored in tdDrive");
    const auto excluded = FileProvider::Error::fileProvider(ErrorCode::excludedFromSync);
    const struct {
        const char* name;
        ContentType type;
        FileProvider::Error error;
    } cases[] = {
        {".DS_Store", ContentType::data(), excluded},
        {"._", ContentType::data(), excluded},
        {"._report.pdf", ContentType::data(), excluded},
        {".localized", ContentType::folder(), excluded},
        {".~lock.notes.odt#", ContentType::data(), excluded},
        {"photo.jpg.icloud", ContentType::data(), excluded},
        {".icloud", ContentType::data(), excluded},
        {".DS_Store", ContentType::symbolicLink(), excluded},
        {"link", ContentType::symbolicLink(), links},
        {"alias", ContentType::aliasFile(), links},
    };
    FileProviderHarness harness;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type.identifier());
        const auto pending =
            harness.startCreate(newItem(c.name, c.type).pointer(), ItemFields::contents,
                                harness.contentsFile("x", "x"));
        // Answered before the call returned.
        EXPECT_EQ(pending.completion->calls(), 1);
        EXPECT_EQ(pending.progress->totalUnitCount(), 0);
        const ChangeOutcome outcome = pending.wait();
        EXPECT_FALSE(outcome.item);
        EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_TRUE(harness.cloud.requests().empty());
    EXPECT_EQ(harness.agentCalls(), 0u);
}

// Near misses by suffix, case or a missing tail are created normally, each with its own folder
// request.
TEST(DriveCreateThreads, NamesThatOnlyLookLocalAreCreated) {
    FileProviderHarness harness;
    for (const char* name : {".DS_Store2", ".ds_store", "x.ICLOUD", ".~lock"}) {
        SCOPED_TRACE(name);
        const ChangeOutcome outcome =
            harness.createItem(newItem(name, ContentType::folder()).pointer(), {}, std::nullopt);
        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(outcome.item->filename(), name);
    }
    EXPECT_EQ(harness.cloud.requests(endpoint::folders).size(), 4u);
}

TEST(DriveCreateThreads, FolderIsCreatedTakenOverOrNumbered) {
    enum class There { nothing, folder, file };
    const struct {
        const char* name;
        There there;
        std::size_t folderRequests;
        const char* answered;
        bool sameAsExisting;
    } cases[] = {
        {"free name", There::nothing, 1, "Docs", false},
        {"a folder of that name", There::folder, 1, "Docs", true},
        // The clash-avoiding tries start again from the name itself.
        {"a file of that name", There::file, 3, "Docs 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem parent = harness.cloud.addFolder(std::nullopt, "Parent");
        std::optional<CloudItem> existing;
        if (c.there == There::folder) existing = harness.cloud.addFolder(parent.id, "Docs", 5);
        if (c.there == There::file) existing = harness.cloud.addFile(parent.id, "Docs", "x");

        const auto pending = harness.startCreate(
            newItem("Docs", ContentType::folder(), ItemIdentifier(parent.id)).pointer(), {},
            std::nullopt);
        const ChangeOutcome outcome = pending.wait();

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(outcome.item->filename(), c.answered);
        EXPECT_EQ(outcome.item->parentItemIdentifier(), ItemIdentifier(parent.id));
        // A folder creation leaves no fields pending and no contents to fetch, and its progress
        // ends at 100.
        EXPECT_EQ(outcome.remainingFields, ItemFields());
        EXPECT_FALSE(outcome.fetchContents);
        EXPECT_EQ(pending.progress->completedUnitCount(), 100);
        EXPECT_EQ(harness.cloud.requests(endpoint::folders).size(), c.folderRequests);
        // An existing folder of the same name is taken over: the outcome has its identifier and
        // version, and its stored mtime stays 5.
        if (c.sameAsExisting) {
            EXPECT_EQ(outcome.item->itemIdentifier(), ItemIdentifier(existing->id));
            EXPECT_EQ(outcome.item->itemVersion(), versionOf(*existing));
            // Taken over unchanged: not given the new folder's date.
            EXPECT_EQ(harness.cloud.item(existing->id)->mtime, 5);
        }
    }
}

// A root file named "Docs" forces the three folder requests. A given date is sent in milliseconds,
// rounded half away from zero: .0025 s is 2.5 ms and becomes 3, while .0004 s is 0.4 ms and
// becomes 0.
TEST(DriveCreateThreads, FolderDateIsSentInRoundedMillisecondsOrLeftOut) {
    const struct {
        const char* name;
        std::optional<double> seconds;
        const char* first;
    } cases[] = {
        {"half away from zero", 1'700'000'000.0025, "\"mtime\":1700000000003"},
        {"below a half", 1'700'000'000.0004, "\"mtime\":1700000000000"},
        {"no date", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        harness.cloud.addFile(std::nullopt, "Docs", "x");
        TemplateItem folder = newItem("Docs", ContentType::folder());
        if (c.seconds) folder.modified = Date::fromSecondsSince1970(*c.seconds);
        // The time in milliseconds before the call is a lower bound for the mtime that the
        // numbered tries stamp.
        const std::int64_t before = Date::now().microsecondsSince1970() / 1000;

        ASSERT_FALSE(harness.createItem(folder.pointer(), {}, std::nullopt).error);

        const auto sent = harness.cloud.requests(endpoint::folders);
        ASSERT_EQ(sent.size(), 3u);
        if (c.first) {
            for (const auto& request : sent)
                EXPECT_NE(request.body.find(c.first), std::string::npos) << request.body;
        } else {
            // With no date, the first request leaves mtime out. The two numbered tries carry the
            // mtime that the service stored on "Docs 2".
            EXPECT_EQ(sent[0].body.find("mtime"), std::string::npos) << sent[0].body;
            // The numbered tries carry the current time.
            const auto made = harness.cloud.childrenOf(std::nullopt);
            const auto docs2 = std::find_if(made.begin(), made.end(),
                                            [](const auto& i) { return i.name == "Docs 2"; });
            ASSERT_NE(docs2, made.end());
            EXPECT_GE(docs2->mtime, before);
            EXPECT_NE(sent[1].body.find("\"mtime\":" + std::to_string(docs2->mtime)),
                      std::string::npos);
            EXPECT_NE(sent[2].body.find("\"mtime\":" + std::to_string(docs2->mtime)),
                      std::string::npos);
        }
    }
}

// The upload asks the service to rename on a clash and names no item to replace, so the existing
// a.txt is kept and the new file becomes "a.txt 2".
TEST(DriveCreateThreads, FileIsUploadedUnderTheNameTheServiceChooses) {
    FileProviderHarness harness;
    harness.cloud.addFile(std::nullopt, "a.txt", "old");
    const auto contents = harness.contentsFile("a.txt", "new bytes");

    const ChangeOutcome outcome =
        harness.createItem(newItem("a.txt").pointer(), ItemFields::contents, contents);

    ASSERT_TRUE(outcome.item) << outcome.error->what();
    EXPECT_EQ(outcome.item->filename(), "a.txt 2");
    EXPECT_EQ(harness.cloud.contents(outcome.item->itemIdentifier().rawValue()), "new bytes");
    const auto sent = harness.cloud.requests(endpoint::uploads);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("\"onConflict\":\"rename\""), std::string::npos) << sent[0].body;
    EXPECT_EQ(sent[0].body.find("replaceItemId"), std::string::npos) << sent[0].body;
}

TEST(DriveCreateThreads, ProgressStaysBelow100UntilTheUploadHasSucceeded) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"several parts", std::string(5000, 'p')},
        {"empty file", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        // With 1024-byte parts, 5000 bytes make five parts, so several progress reports come
        // before the end.
        harness.cloud.setPartSize(1024);
        // Holding the uploads request lets the handler be installed before any progress can be
        // reported.
        const auto gate = harness.cloud.hold(endpoint::uploads);
        std::mutex mutex;
        std::vector<std::int64_t> counts;

        const auto pending = harness.startCreate(newItem("big.bin").pointer(), ItemFields::contents,
                                                 harness.contentsFile("big.bin", c.bytes));
        EXPECT_EQ(pending.progress->totalUnitCount(), 100);
        const auto progress = pending.progress;
        progress->setCompletedUnitCountHandler([&] {
            std::lock_guard lock(mutex);
            counts.push_back(progress->completedUnitCount());
        });
        gate->waitUntilHeld();
        gate->open();
        const ChangeOutcome outcome = pending.wait();
        // The handler captures locals by reference, so it is cleared before they are read and
        // before they go out of scope.
        progress->setCompletedUnitCountHandler(nullptr);

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        std::lock_guard lock(mutex);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), 100);
        for (std::size_t i = 0; i + 1 < counts.size(); ++i)
            EXPECT_LE(counts[i], 99) << "report " << i;
        if (!c.bytes.empty()) {
            // A multi-part upload must report progress between the start and the final 100.
            EXPECT_GT(counts.size(), 2u);
        }
    }
}

TEST(DriveCreateThreads, FailuresOfTheFileRoad) {
    FileProviderHarness harness;
    // No contents: refused from the job, before any request.
    const ChangeOutcome missing =
        harness.createItem(newItem("a.txt").pointer(), ItemFields::contents, std::nullopt);
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->is(ErrorCode::noSuchItem));
    EXPECT_TRUE(harness.cloud.requests().empty());

    // A package is not a folder: its directory goes the file road and is refused by the upload.
    const auto bundle =
        harness.contentsFile("App.app/Contents/Info.plist", "x").parent_path().parent_path();
    const ChangeOutcome package = harness.createItem(
        newItem("App.app", ContentType::package()).pointer(), ItemFields::contents, bundle);
    EXPECT_EQ(package.error,
              FileProvider::Error::cocoa(FileProvider::CocoaErrorCode::fileWriteUnknown,
                                         "App.app is not a regular file"));
    EXPECT_TRUE(harness.cloud.requests(endpoint::uploads).empty());
}

// A single 401 leads to one refresh and one rerun: two requests to the endpoint, two agent calls
// (the first session and the refresh), and exactly one stored child, so the rerun makes no
// duplicate.
TEST(DriveCreateThreads, A401IsAnsweredByOneRefreshAndOneRerun) {
    const struct {
        const char* name;
        ContentType type;
        std::string endpoint;
    } cases[] = {
        {"folder", ContentType::folder(), endpoint::folders},
        {"file", ContentType::data(), endpoint::uploads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        harness.cloud.queue(c.endpoint,
                            FakeAnswer::envelope(401, "unauthorized", "Sign in to tdDrive again"));

        const ChangeOutcome outcome = harness.createItem(
            newItem("New", c.type).pointer(), ItemFields::contents, harness.contentsFile("n", "n"));

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(harness.requests(c.endpoint), 2u);
        EXPECT_EQ(harness.agentCalls(), 2u);
        EXPECT_EQ(harness.cloud.childrenOf(std::nullopt).size(), 1u);
    }
}

// A creation inside the trash is stored, then deleted; what is stored never takes over a live
// item of the same name, which the deletion would then take away.
TEST(DriveCreateThreads, CreationInTheTrashIsStoredThenDeleted) {
    // The expected requests: a file is uploaded in one part and then removed. A folder takes three
    // folder requests, because "Kept" clashes and is retried and then numbered, and is then
    // removed.
    const struct {
        const char* name;
        ContentType type;
        std::vector<std::string> endpoints;
    } cases[] = {
        {"file",
         ContentType::data(),
         {endpoint::uploads, endpoint::part, endpoint::complete, endpoint::remove}},
        {"folder",
         ContentType::folder(),
         {endpoint::folders, endpoint::folders, endpoint::folders, endpoint::remove}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem live = c.type == ContentType::folder()
                                   ? harness.cloud.addFolder(std::nullopt, "Kept")
                                   : harness.cloud.addFile(std::nullopt, "Kept", "k");

        // mayAlreadyExist is passed to show that, in the trash, it does not match the live "Kept".
        const ChangeOutcome outcome =
            harness.createItem(newItem("Kept", c.type, ItemIdentifier::trashContainer()).pointer(),
                               ItemFields::contents, harness.contentsFile("k", "k"),
                               CreateItemOptions::mayAlreadyExist);

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(harness.endpoints(), c.endpoints);
        EXPECT_EQ(outcome.item->parentItemIdentifier(), ItemIdentifier::trashContainer());
        EXPECT_NE(outcome.item->itemIdentifier(), ItemIdentifier(live.id));
        EXPECT_TRUE(harness.cloud.item(outcome.item->itemIdentifier().rawValue())->deleted);
        EXPECT_FALSE(harness.cloud.item(live.id)->deleted);
    }
}

// With mayAlreadyExist, a file of the same name and bytes in the same folder is answered without
// uploading. Other bytes, or no option, lead to a renamed upload.
TEST(DriveCreateThreads, MayAlreadyExistAnswersTheSameFileWithoutUploading) {
    const struct {
        const char* name;
        const char* stored;
        CreateItemOptions options;
        std::size_t uploads;
        const char* answered;
    } cases[] = {
        {"same name and bytes", "same", CreateItemOptions::mayAlreadyExist, 0, "a.txt"},
        {"same name, other bytes", "other", CreateItemOptions::mayAlreadyExist, 1, "a.txt 2"},
        {"without the option", "same", {}, 1, "a.txt 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem folder = harness.cloud.addFolder(std::nullopt, "F");
        const CloudItem stored = harness.cloud.addFile(folder.id, "a.txt", c.stored);
        // A root a.txt with the same bytes must not be matched: the answer has to be the file in
        // the target folder.
        harness.cloud.addFile(std::nullopt, "a.txt", "same");

        const ChangeOutcome outcome = harness.createItem(
            newItem("a.txt", ContentType::data(), ItemIdentifier(folder.id)).pointer(),
            ItemFields::contents, harness.contentsFile("a.txt", "same"), c.options);

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(name(outcome), c.answered);
        EXPECT_EQ(harness.requests(endpoint::uploads), c.uploads);
        if (c.uploads == 0) {
            EXPECT_EQ(outcome.item->itemIdentifier(), ItemIdentifier(stored.id));
        }
    }
}

}  // namespace
}  // namespace tidora::testing

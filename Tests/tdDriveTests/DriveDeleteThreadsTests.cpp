// Deletion against the fake service: which requests each kind of item costs, what counts as
// deleted already, the refusal of a folder that still has children, and the rerun after a 401.

#include "BMCloud/CloudAPI.h"
#include "tdDriveTests/DriveChangeSupport.h"

namespace tidora::testing {
namespace {

using FileProvider::DeleteItemOptions;
using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;
using FileProvider::ItemVersion;

// Runs the extension's delete path against the fake service and checks the endpoints logged in
// order, the mapped error and the stored deleted flag. Each case gets a fresh FileProviderHarness,
// so request logs and stored items never carry over between cases. The tests cover item kinds and
// the recursive option, the shape of the emptiness query and the removal target, a whole-step
// rerun after one 401, and failures that arrive after the fetch has succeeded.
TEST(DriveDeleteThreads, RequestsAndAnswerPerKindOfItem) {
    enum class Kind { unknown, deletedFile, file, emptyFolder, fullFolder };
    const struct {
        const char* name;
        Kind kind;
        DeleteItemOptions options;
        std::vector<std::string> endpoints;
        std::optional<ErrorCode> error;
        bool deletedAfter;
    } cases[] = {
        {"unknown to the service", Kind::unknown, {}, {endpoint::item}, std::nullopt, false},
        {"deleted already", Kind::deletedFile, {}, {endpoint::item}, std::nullopt, true},
        {"file", Kind::file, {}, {endpoint::item, endpoint::remove}, std::nullopt, true},
        {"file, recursive",
         Kind::file,
         DeleteItemOptions::recursive,
         {endpoint::item, endpoint::remove},
         std::nullopt,
         true},
        {"empty folder",
         Kind::emptyFolder,
         {},
         {endpoint::item, endpoint::children, endpoint::remove},
         std::nullopt,
         true},
        {"folder with children",
         Kind::fullFolder,
         {},
         {endpoint::item, endpoint::children},
         ErrorCode::directoryNotEmpty,
         false},
        {"folder with children, recursive",
         Kind::fullFolder,
         DeleteItemOptions::recursive,
         {endpoint::item, endpoint::remove},
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        // This id is never added to the fake, so the unknown case expects one item fetch, no
        // removal and no error.
        std::string id = "item-unknown";
        std::optional<std::string> child;
        if (c.kind == Kind::file || c.kind == Kind::deletedFile)
            id = harness.cloud.addFile(std::nullopt, "a.txt", "a").id;
        if (c.kind == Kind::emptyFolder || c.kind == Kind::fullFolder)
            id = harness.cloud.addFolder(std::nullopt, "Docs").id;
        // One child makes the folder non-empty; without the recursive option the listing finds it
        // and the call fails with directoryNotEmpty before any removal is sent.
        if (c.kind == Kind::fullFolder) child = harness.cloud.addFile(id, "inside.txt", "x").id;
        // The deletion is made directly through the API and its requests are cleared, so the log
        // holds only the extension's own fetch, which finds the item deleted and sends nothing
        // more.
        if (c.kind == Kind::deletedFile) {
            harness.api().delete_(id, std::nullopt);
            harness.cloud.clearRequests();
        }

        const DeletionOutcome outcome = harness.deleteItem(ItemIdentifier(id), {}, c.options);

        EXPECT_EQ(harness.endpoints(), c.endpoints);
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(outcome.error->is(*c.error)) << outcome.error->what();
        } else {
            // Google Test evaluates the streamed message only when the expectation fails, which is
            // when an error is present, so the dereference runs only on a filled optional.
            EXPECT_FALSE(outcome.error) << outcome.error->what();
        }
        // Skipped when the fake returns no record for the id, so deletedAfter goes unchecked for
        // the never-added id.
        if (const auto stored = harness.cloud.item(id)) {
            EXPECT_EQ(stored->deleted, c.deletedAfter);
        }
        // Even the recursive case leaves the child's own record live: the expected endpoints show
        // a single removal, for the folder only.
        if (child) {
            EXPECT_FALSE(harness.cloud.item(*child)->deleted);
        }
    }
}

TEST(DriveDeleteThreads, AskForOneChildAndSendNoBaseVersion) {
    FileProviderHarness harness;
    const CloudItem folder = harness.cloud.addFolder(std::nullopt, "Empty");

    // A base version is handed to startDelete here; the exact removal target checked below shows
    // that it is not sent.
    const auto pending = harness.startDelete(ItemIdentifier(folder.id), ItemVersion{"folder", "7"});
    EXPECT_EQ(pending.progress->totalUnitCount(), 1);
    EXPECT_FALSE(pending.wait().error);

    // The count is set once the handler has returned: the job is over when the workers are.
    harness.dropExtension();
    EXPECT_EQ(pending.progress->completedUnitCount(), 1);
    // The emptiness check asks for at most one child from offset 0, since a single child is enough
    // to refuse a non-recursive delete.
    const auto listing = harness.cloud.requests(endpoint::children);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_NE(listing[0].target.find("parentId=" + folder.id), std::string::npos)
        << listing[0].target;
    EXPECT_NE(listing[0].target.find("offset=0"), std::string::npos) << listing[0].target;
    EXPECT_NE(listing[0].target.find("limit=1"), std::string::npos) << listing[0].target;
    const auto deletion = harness.cloud.requests(endpoint::remove);
    ASSERT_EQ(deletion.size(), 1u);
    EXPECT_EQ(deletion[0].target, "/v1/items/" + folder.id);
}

TEST(DriveDeleteThreads, A401RunsTheWholeStepAgainWithAFreshSession) {
    FileProviderHarness harness;
    const CloudItem file = harness.cloud.addFile(std::nullopt, "a.txt", "a");
    // Only the first removal is answered with 401; the second removal, which follows a fresh
    // fetch, succeeds.
    harness.cloud.queue(endpoint::remove,
                        FakeAnswer::envelope(401, "unauthorized", "Sign in to tdDrive again"));

    const DeletionOutcome outcome = harness.deleteItem(ItemIdentifier(file.id), {});

    EXPECT_FALSE(outcome.error) << outcome.error->what();
    EXPECT_EQ(harness.endpoints(), (std::vector<std::string>{endpoint::item, endpoint::remove,
                                                             endpoint::item, endpoint::remove}));
    // agentCalls counts one per run of the step, so the rerun takes a fresh session.
    EXPECT_EQ(harness.agentCalls(), 2u);
    EXPECT_TRUE(harness.cloud.item(file.id)->deleted);
}

TEST(DriveDeleteThreads, FailuresAfterTheFetchAreMapped) {
    const struct {
        const char* name;
        FakeAnswer answer;
        int times;
        ErrorCode error;
    } cases[] = {
        // Gone between the fetch and the delete: not a success.
        {"not_found from the delete", FakeAnswer::envelope(404, "not_found", "No such item"), 1,
         ErrorCode::noSuchItem},
        {"401 twice", FakeAnswer::envelope(401, "unauthorized", "Sign in"), 2,
         ErrorCode::notAuthenticated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem file = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        // times repeats the canned answer: the 401 case needs two so that the rerun fails as well,
        // while the fetch before each removal still succeeds.
        harness.cloud.queue(endpoint::remove, c.answer, c.times);

        const DeletionOutcome outcome = harness.deleteItem(ItemIdentifier(file.id), {});

        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->is(c.error)) << outcome.error->what();
        EXPECT_FALSE(harness.cloud.item(file.id)->deleted);
    }
}

}  // namespace
}  // namespace tidora::testing

// A cloud service that misbehaves, met by the engine and the agent's cloud service over the
// loopback fake: completions that describe another item than the one sent, refusals of the
// storage, and undos of cloud items that cannot come back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BMCloud/CloudTransfers.h"
#include "BMEngine/Cloud/CloudService.h"
#include "BMEngineTests/Cloud/CloudServiceSupport.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"
#include "FakeCloud/FakeCloud.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Every file below a folder (or the file itself) with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    // Keys are full path strings, so comparing two maps checks both which files exist and their
    // bytes.
    std::map<std::string, std::string> files;
    // A plain file is its own single entry, and a path that no longer exists gives an empty map,
    // so a deleted file shows up in a comparison.
    if (fs::is_regular_file(root)) files[root.string()] = readFile(root);
    if (fs::is_directory(root)) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path());
        }
    }
    return files;
}

// An engine whose cloud service is signed in at the fake service.
struct CloudEngine {
    EngineHome home{History::memory};
    FakeCloud fake;
    std::unique_ptr<Engine> engine;

    CloudEngine() {
        // The service is signed in with a token that the fake issues, and it is placed in home
        // before the engine is made from it.
        home.cloudService = signedInService(home, fake.baseURL(), fake.issueToken(), home.store);
        engine = home.engine();
    }

    fs::path write(const std::string& relative, const std::string& bytes) const {
        const fs::path path = home.path(relative);
        // Parents are created so that nested paths such as "Documents/item3/a.jpg" can be written.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Moves the path to the cloud drive as the application does; the operation's one item.
    OperationItem move(const fs::path& path) {
        // Each move plans an offload of exactly one path and cleans just that item.
        const CleanPlan plan = engine->scans().cloudOffloadPlan({path.string()});
        EXPECT_EQ(plan.items.size(), 1u);
        const OperationSummary summary = engine->cleaning().clean(
            request(plan.id, {plan.items.at(0).id}, CleanMode::cloud, false, true), app);
        // The operation read back from the engine must hold the same items as the summary that
        // clean returned.
        EXPECT_EQ(engine->cleaning().operation(summary.id).items, summary.items)
            << "recorded otherwise than answered";
        return summary.items.at(0);
    }
};

// Each case makes the fake misreport the upload's completion. The item must fail with
// kStoredCopyDiffers and no storedPath, and every local byte must stay as it was.
TEST(CloudFaultsThreads, ACompletionThatDescribesAnotherItemKeepsTheLocalCopy) {
    CloudEngine cloud;
    // 64 characters, the length of a hex SHA-256 digest, so only the digest's value is wrong.
    const std::string zeros(64, '0');
    const struct {
        const char* name;
        FakeCompletionLie lie;
        bool folder;
    } cases[] = {
        {"size 1, digest of zeros, nothing stored",
         {.size = 1, .sha256 = zeros, .storeNothing = true},
         false},
        {"another digest", {.sha256 = zeros}, false},
        {"another size", {.size = 2999}, false},
        {"a folder", {.kind = CloudItem::Kind::folder}, false},
        {"nothing stored", {.storeNothing = true}, false},
        {"another name, inside a folder", {.name = "other.jpg"}, true},
        {"nothing stored, inside a folder", {.storeNothing = true}, true},
    };
    // Each case gets its own path, because the failed cases leave their files in place.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Documents/item" + std::to_string(index++);
        fs::path moved;
        if (c.folder) {
            cloud.write(name + "/a.jpg", std::string(3000, 'a'));
            cloud.write(name + "/b.jpg", std::string(1000, 'b'));
            moved = cloud.home.path(name);
        } else {
            // 3000 bytes, so a reported size of 1 or 2999 is a mismatch.
            moved = cloud.write(name, std::string(3000, 'r'));
        }
        const auto before = tree(moved);
        cloud.fake.lieAtCompletion(c.lie);

        const OperationItem item = cloud.move(moved);
        EXPECT_EQ(item.status, ItemStatus::failed);
        EXPECT_EQ(item.message, kStoredCopyDiffers);
        EXPECT_EQ(item.storedPath, std::nullopt);
        EXPECT_EQ(tree(moved), before);
    }
    // The same moves of a service that answers truly go through.
    const fs::path honest = cloud.write("Documents/honest.txt", "honest");
    // With no lie armed, a move goes through and the local file is removed, so the failures above
    // come from the lies.
    EXPECT_EQ(cloud.move(honest).status, ItemStatus::done);
    EXPECT_FALSE(fs::exists(honest));
}

// A 401 from the storage endpoints, with an XML body, fails only that transfer and keeps the
// session and its token. A 401 in the service's own envelope from POST /v1/uploads signs out and
// empties the held token. The local file keeps its 50 bytes in every case.
TEST(CloudFaultsThreads, OnlyTheServiceEndsTheSessionNotItsStorage) {
    const struct {
        const char* name;
        std::string endpoint;
        FakeAnswer answer;
        bool restore;
        bool signedOutAfter;
    } cases[] = {
        {"a part refused by the storage", "PUT /storage/part",
         FakeAnswer::raw(401, "<Error/>", "application/xml"), false, false},
        {"a download refused by the storage", "GET /storage/blob",
         FakeAnswer::raw(401, "<Error/>", "application/xml"), true, false},
        {"an upload refused by the service", "POST /v1/uploads",
         FakeAnswer::envelope(401, "unauthorized", "Sign in again"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHome home;
        auto service = home.signedIn();
        const std::string token = home.heldToken();
        const fs::path file = home.file("Documents/a.txt", 50);
        home.fake.queue(c.endpoint, c.answer);
        if (c.restore) {
            // The restore case needs a stored item to download, so one is added directly at the
            // fake.
            const CloudItem stored = home.fake.addFile(std::nullopt, "b.txt", "b");
            const auto results = service->restore({stored.id}, std::nullopt);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].error, "Storage answered HTTP 401");
        } else {
            const CloudMoveResult result = service->moveToCloud(file.string(), {});
            ASSERT_TRUE(std::holds_alternative<CloudError>(result));
            EXPECT_EQ(std::get<CloudError>(result).status, 401);
        }
        EXPECT_EQ(service->isSignedIn(), !c.signedOutAfter);
        EXPECT_EQ(home.heldToken(), c.signedOutAfter ? std::string() : token);
        EXPECT_EQ(readFile(file), std::string(50, 'x'));
    }
}

// An undo whose cloud copy cannot come back reports a failed item with the reason and counts 0
// done, 1 failed and 0 restored. The operation stays recorded as done, so after the item is
// undeleted a later undo restores the file.
TEST(CloudFaultsThreads, AnUndoThatBringsNothingBackSaysSoAndCanBeMadeAgain) {
    CloudEngine cloud;
    const fs::path file = cloud.write("Documents/notes.txt", "my notes");
    const OperationItem moved = cloud.move(file);
    ASSERT_EQ(moved.status, ItemStatus::done) << moved.message.value_or("");
    ASSERT_FALSE(fs::exists(file));
    const std::string id = *moved.cloudItemID();
    // history(1) returns the latest operation, which is the move just made.
    const std::string operationID = cloud.engine->cleaning().history(1).at(0).id;

    const std::string inTrash =
        "The cloud copy is in Recently deleted \u2014 restore it there first";
    const struct {
        const char* name;
        std::function<void()> breakIt;
        std::string reason;
    } cases[] = {
        {"gone from the service",
         [&] {
             // The next lookup of the item answers 404 with a message, and that message becomes
             // the reason.
             cloud.fake.queue("GET /v1/items/{id}",
                              FakeAnswer::envelope(404, "not_found", "No such item"));
         },
         "No such item"},
        {"in Recently deleted", [&] { cloud.home.cloudService->delete_({id}); }, inTrash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        const OperationSummary answer = cloud.engine->cleaning().undo(operationID);
        ASSERT_EQ(answer.items.size(), 1u);
        EXPECT_EQ(answer.items[0].status, ItemStatus::failed);
        EXPECT_EQ(answer.items[0].message, c.reason);
        EXPECT_EQ(answer.doneCount, 0);
        EXPECT_EQ(answer.failedCount, 1);
        EXPECT_EQ(answer.restoredCount, 0);
        EXPECT_TRUE(answer.restorable);
        EXPECT_FALSE(fs::exists(file));
        // Recorded as it was, with the reason, so that it can be undone again.
        const OperationItem recorded = cloud.engine->cleaning().operation(operationID).items.at(0);
        EXPECT_EQ(recorded.status, ItemStatus::done);
        EXPECT_EQ(recorded.message, c.reason);
        EXPECT_TRUE(recorded.isRestorable());
    }

    cloud.home.cloudService->undelete({id});
    const OperationSummary answer = cloud.engine->cleaning().undo(operationID);
    EXPECT_EQ(answer.items.at(0).status, ItemStatus::restored);
    // Once the file is restored, nothing in the operation is left to undo.
    EXPECT_FALSE(answer.restorable);
    EXPECT_EQ(readFile(file), "my notes");
}

}  // namespace
}  // namespace tidora

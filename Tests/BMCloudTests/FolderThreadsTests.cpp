// Folder uploads and clash-free folders against the fake service.

#include <functional>

#include "BMCloudTests/CloudTestSupport.h"
#include "BMCoding/BMCoding.h"

namespace tidora::testing {

// Fixture helpers that run a tree upload expecting failure, and that list the folder names
// requested from the fake service.
class FolderThreads : public CloudFixture {
protected:
    // Returns the thrown error. On success it records a test failure and returns a default error,
    // so the caller's comparison fails too.
    CloudError treeFailure(const std::string& path, const std::string& name) {
        try {
            (void)transfers().uploadTree(path, std::nullopt, name, std::nullopt);
        } catch (const CloudError& error) {
            return error;
        }
        ADD_FAILURE() << "the upload succeeded";
        return {};
    }
    // Names are taken from every folder-creation request in order, including attempts the service
    // refused with a conflict.
    std::vector<std::string> folderNamesAsked() const {
        std::vector<std::string> names;
        for (const auto& r : fake.requests("POST /v1/folders"))
            names.push_back(readJson(r.body).find("name")->string());
        return names;
    }
};

// "Photos" already exists, so the first creation attempt clashes and "Photos 2" is made. Then
// "sub" is created inside it; files never go through the folder-creation route.
TEST_F(FolderThreads, ATreeArrivesUnderAFreeName) {
    fake.addFolder(std::nullopt, "Photos");
    file("Local/b.txt", 20);
    file("Local/a.txt", 10);
    file("Local/sub/deep.txt", 5);
    const std::string top = (temp.path() / "Local").string();
    std::vector<std::int64_t> totals;
    const auto result =
        transfers().uploadTree(top, std::nullopt, "Photos", CloudOrigin{"Mac", top},
                               [&](std::int64_t total) { totals.push_back(total); });
    EXPECT_EQ(result.folder.name, "Photos 2");
    EXPECT_EQ(result.folder.origin, (CloudOrigin{"Mac", top}));
    // The created folder's mtime is the local root folder's mtime, converted to milliseconds.
    EXPECT_EQ(result.folder.mtime, result.fingerprint.root.mtimeMillis());
    // Four entries: a.txt, b.txt, sub and sub/deep.txt.
    EXPECT_EQ(result.fingerprint.entries.size(), 4u);
    EXPECT_EQ(folderNamesAsked(), (std::vector<std::string>{"Photos", "Photos 2", "sub"}));

    const auto children = fake.childrenOf(result.folder.id);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].name, "a.txt");
    EXPECT_EQ(children[2].name, "sub");
    // Subfolders also carry their local folder's mtime.
    EXPECT_EQ(children[2].mtime, FileFingerprint::of(top + "/sub").mtimeMillis());
    EXPECT_EQ(fake.contents(fake.childrenOf(children[2].id).at(0).id).size(), 5u);
    // Files go up in walk order (a, b, then sub/deep); the total of each adds to the ones before.
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 35);
    // 10 is a.txt alone, and 30 adds b.txt's 20; 35 adds deep.txt's 5.
    EXPECT_NE(std::find(totals.begin(), totals.end(), 10), totals.end());
    EXPECT_NE(std::find(totals.begin(), totals.end(), 30), totals.end());
    // Every file upload inside the tree uses onConflict "fail" and carries no origin. Only the top
    // folder was given one.
    for (const auto& upload : fake.requests("POST /v1/uploads")) {
        EXPECT_EQ(readJson(upload.body).find("onConflict")->string(), "fail");
        EXPECT_EQ(readJson(upload.body).find("origin"), nullptr);
    }
}

// An empty folder produces no entries, no children and no progress calls.
TEST_F(FolderThreads, AnEmptyFolderIsOnlyTheTopFolder) {
    int calls = 0;
    const auto result = transfers().uploadTree(temp.mkdir("Empty").string(), std::nullopt, "Empty",
                                               std::nullopt, [&](std::int64_t) { ++calls; });
    EXPECT_TRUE(result.fingerprint.entries.empty());
    EXPECT_TRUE(fake.childrenOf(result.folder.id).empty());
    EXPECT_EQ(calls, 0);
}

// "Photos" and "Photos 2" through "Photos 100" are all taken. After 100 attempts the last conflict
// is rethrown, carrying the existing item it met.
TEST_F(FolderThreads, AHundredNamesAreTriedThenTheConflictReturns) {
    fake.addFolder(std::nullopt, "Photos");
    for (int n = 2; n <= 100; ++n) fake.addFolder(std::nullopt, "Photos " + std::to_string(n));
    try {
        (void)transfers().createFolderAvoidingClash(std::nullopt, "Photos", 0, std::nullopt);
        ADD_FAILURE() << "a folder was made";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code, "name_conflict");
        ASSERT_TRUE(error.existing);
        EXPECT_EQ(error.existing->name, "Photos 100");
    }
    const auto asked = folderNamesAsked();
    // 1 plain name plus 99 numbered ones gives 100 requests.
    EXPECT_EQ(asked.size(), 100u);
    EXPECT_EQ(asked.back(), "Photos 100");
    // A name ending in a number gets a second one.
    fake.addFolder(std::nullopt, "Backup 2");
    // A taken "Backup 2" gives "Backup 2 2", not "Backup 3".
    EXPECT_EQ(transfers().createFolderAvoidingClash(std::nullopt, "Backup 2", 0, std::nullopt).name,
              "Backup 2 2");
}

TEST_F(FolderThreads, OnlyANameConflictIsTriedAgain) {
    // The queued answer is broken and ends in a "network" error. That error must not start a retry
    // under another name.
    fake.queue("POST /v1/folders", FakeAnswer{.status = 201, .body = R"({"id":)", .dropAfter = 2});
    try {
        (void)transfers().createFolderAvoidingClash(std::nullopt, "Photos", 0, std::nullopt);
        ADD_FAILURE() << "a folder was made";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code, "network");
    }
    // A single request shows no suffixed name was tried.
    EXPECT_EQ(fake.requests("POST /v1/folders").size(), 1u);
}

TEST_F(FolderThreads, LinksAndNamesThatAreNotUTF8AreRefusedBeforeAnyRequest) {
    file("WithLink/a.txt", 1);
    temp.link("WithLink/sub/link", temp.path() / "WithLink/a.txt");
    file("WithBadName/ok.txt", 1);
    // The byte 0xFF can never occur in UTF-8, so this name is invalid.
    file("WithBadName/sub/bad\xFF.txt", 1);
    const struct {
        const char* folder;
        std::string messageStart;
    } cases[] = {
        {"WithLink", "sub/link is a link or special file"},
        {"WithBadName", "A name inside the folder is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const CloudError error = treeFailure((temp.path() / c.folder).string(), c.folder);
        EXPECT_EQ(error.code, "unsupported_file");
        EXPECT_TRUE(error.message.starts_with(c.messageStart)) << error.message;
    }
    // The fake saw no requests at all, so the whole tree is checked before even the top folder is
    // created.
    EXPECT_TRUE(fake.requests().empty());
}

// The first two file uploads succeed and the third is refused with 413. Nothing already stored is
// removed.
TEST_F(FolderThreads, AFailureKeepsWhatWasUploadedBefore) {
    file("Three/a", 1);
    file("Three/b", 2);
    file("Three/c", 3);
    fake.queue("POST /v1/uploads", FakeAnswer::service(), 2);
    fake.queue("POST /v1/uploads", FakeAnswer::envelope(413, "quota_exceeded", "Full"));
    EXPECT_EQ(treeFailure((temp.path() / "Three").string(), "Three"),
              CloudError("quota_exceeded", "Full", 413));
    // The top folder stays in place with the two files that made it.
    const auto top = fake.childrenOf(std::nullopt);
    ASSERT_EQ(top.size(), 1u);
    const auto kept = fake.childrenOf(top[0].id);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "a");
    EXPECT_EQ(kept[1].name, "b");
}

}  // namespace tidora::testing

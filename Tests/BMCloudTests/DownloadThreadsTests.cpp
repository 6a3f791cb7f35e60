// Downloads and folder restores against the fake service.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "BMCloudTests/CloudTestSupport.h"
#include "BMPlatform/Directory.h"

namespace tidora::testing {

class DownloadThreads : public CloudFixture {
protected:
    // Names in a folder, sorted.
    std::vector<std::string> namesIn(const std::filesystem::path& folder) const {
        // listNames fills the vector in whatever order the directory gives. Sorting lets tests
        // compare it with a fixed list.
        std::vector<std::string> names;
        Directory::listNames(folder.string(), names);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string contentsOf(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the file as raw bytes up to its end, so binary content comes back unchanged.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The fake stores the time in milliseconds. 1'700'000'000'123 ms must land as 1'700'000'000 s plus
// 123'000'000 ns. The mode is stored as 04755, but only 0755 is expected, so the setuid bit is not
// applied. The missing parents "new/parents" are created on the way, and the progress totals must
// end at the full 10 bytes.
TEST_F(DownloadThreads, AFileArrivesWithItsModeAndTime) {
    const CloudItem item = fake.addFile(std::nullopt, "f", "0123456789", 04755, 1'700'000'000'123);
    std::vector<std::int64_t> totals;
    const auto to = temp.path() / "new/parents/f";
    transfers().download(item, to.string(), [&](std::int64_t n) { totals.push_back(n); });
    EXPECT_EQ(contentsOf(to), "0123456789");
    const auto status = Directory::entryStatus(to.string());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->st_mode & 07777, 0755u);
    EXPECT_EQ(status->st_mtim.tv_sec, 1'700'000'000);
    EXPECT_EQ(status->st_mtim.tv_nsec, 123'000'000);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 10);
    EXPECT_EQ(namesIn(temp.path() / "new/parents"), (std::vector<std::string>{"f"}));
    // The storage GET must carry no Authorization header: the token is not sent to the storage
    // address.
    const auto get = fake.requests("GET /storage/blob");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].header("Authorization"), std::nullopt);
}

TEST_F(DownloadThreads, AFailedDownloadLeavesNothingBehind) {
    const CloudItem item = fake.addFile(std::nullopt, "f", "0123456789");
    // Answers the download-link request with a chosen URL, so the checks on the storage address
    // itself can be exercised.
    const auto rewritten = [](const std::string& url) {
        return FakeAnswer::raw(200, R"({"url":")" + url + R"(","expiresAt":1,"size":10})",
                               "application/json");
    };
    // Each case queues one faulty answer on one endpoint and gives the error code and message
    // start it expects. In every case the destination folder must end empty, so no partial or
    // staging file is left. A drop after 9 of 10 bytes counts as a network failure. A non-2xx
    // status counts as download_failed. A body too short, too long, or of the right length with
    // other bytes counts as integrity. A non-HTTP download URL is refused as invalid_response.
    const struct {
        const char* name;
        std::string endpoint;
        FakeAnswer answer;
        std::string code;
        std::string message;  // its start
    } cases[] = {
        {"9 of 10 bytes", "GET /storage/blob", FakeAnswer{.served = true, .dropAfter = 9},
         "network", "tdDrive could not be reached: "},
        {"refused", "GET /storage/blob", FakeAnswer::raw(403, "<Error/>", "application/xml"),
         "download_failed", "Storage answered HTTP 403"},
        {"short", "GET /storage/blob", FakeAnswer::raw(200, "abc", "application/octet-stream"),
         "integrity", "Downloaded 3 bytes, expected 10"},
        {"long", "GET /storage/blob",
         FakeAnswer::raw(200, "0123456789A", "application/octet-stream"), "integrity",
         "Downloaded more than 10 bytes"},
        {"other bytes", "GET /storage/blob",
         FakeAnswer::raw(200, "9876543210", "application/octet-stream"), "integrity",
         "The downloaded file does not match its checksum"},
        {"ftp address", "GET /v1/items/{id}/download", rewritten("ftp://127.0.0.1/x"),
         "invalid_response", "Bad download URL"},
        {"file address", "GET /v1/items/{id}/download", rewritten("file:///etc/hostname"),
         "invalid_response", "Bad download URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue(c.endpoint, c.answer);
        // A fresh folder per case keeps what one case leaves behind from hiding or failing
        // another.
        const auto folder = temp.mkdir(c.name);
        const CloudError error =
            failureOf([&] { transfers().download(item, (folder / "f").string()); });
        EXPECT_EQ(error.code, c.code);
        EXPECT_TRUE(error.message.starts_with(c.message)) << error.message;
        EXPECT_TRUE(namesIn(folder).empty());
    }
}

TEST_F(DownloadThreads, AStorageThatDripsOrStallsIsCutOffAndLeavesNothing) {
    // Dripped a byte at a time, it would take about forty seconds.
    const CloudItem item = fake.addFile(std::nullopt, "f", std::string(2000, 'x'));
    // Each reading of the floor's clock is half a minute after the one before, so that a window of
    // a minute passes within a few of the exchange's checks, whatever the machine's pace.
    std::atomic<int> readings{0};
    // readings++ yields the old count, so the clock reads 0 s, 30 s, 60 s and so on, and the
    // 60-second window in the expected message passes after only a few checks.
    const auto floorClock = [&] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(30) * readings++);
    };
    // The floor is judged on this session's own clock, not the real one. Both a held body (no
    // bytes at all) and a drip of one byte per 20 ms must end with the same stalled error.
    const auto floored = std::make_shared<HttpSession>(
        HttpSession::Timeouts{.connect = std::chrono::seconds(60),
                              .restIdle = std::chrono::seconds(60),
                              .storageIdle = std::chrono::seconds(10)},
        floorClock);
    // The engine is built on the floored session, not the fixture's session, so only this test
    // sees the fake clock.
    const CloudTransfers engine(api, floored, 3, 3, waits.sleeper());
    const CloudError stalled(
        "network",
        "The download from tdDrive stalled: less than 1024 bytes a second for 60 seconds");
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "dripping");
        const auto folder = temp.mkdir(held ? "held" : "dripping");
        std::shared_ptr<FakeGate> gate;
        if (held) {
            gate = fake.hold("GET /storage/blob");
        } else {
            fake.queue("GET /storage/blob", FakeAnswer{.served = true,
                                                       .trickle = std::chrono::milliseconds(20),
                                                       .trickleBytes = 1});
        }
        EXPECT_EQ(failureOf([&] { engine.download(item, (folder / "f").string()); }), stalled);
        // The gate is opened only after the failure, so the fake's held request can finish and the
        // next round starts clean.
        if (gate) gate->open();
        EXPECT_TRUE(namesIn(folder).empty());
    }
}

TEST_F(DownloadThreads, StagingEntriesAreToldBeforeTheyExist) {
    const CloudItem file = fake.addFile(std::nullopt, "f", "data");
    const CloudItem top = fake.addFolder(std::nullopt, "Top");
    (void)fake.addFile(top.id, "inner", "inner");
    std::vector<std::string> told;
    // The announce callback also checks that each path it is given does not exist yet. Staging
    // entries must be reported before they are created.
    const CloudTransfers engine = transfers().announcingStaging([&](const std::string& path) {
        EXPECT_FALSE(Directory::entryExists(path)) << path;
        told.push_back(path);
    });

    const auto folder = temp.mkdir("file");
    engine.download(file, (folder / "f").string());
    ASSERT_EQ(told.size(), 1u);
    // A single-file download stages next to its destination, under a name starting
    // ".tidora-download-".
    EXPECT_EQ(std::filesystem::path(told[0]).parent_path(), folder);
    EXPECT_TRUE(std::filesystem::path(told[0]).filename().string().starts_with(".tidora-download-"))
        << told[0];

    // A folder restore tells its staging folder only: the files fetched into it go with it.
    told.clear();
    // The restore reports only one path, its ".tidora-restore-" folder, even though the tree holds
    // a file.
    engine.downloadTree(top, (folder / "Top").string());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(std::filesystem::path(told[0]).filename().string().starts_with(".tidora-restore-"))
        << told[0];
    // After success no staging name remains, only the final "Top" and "f".
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Top", "f"}));

    // A staging entry that cannot be told is never made.
    const CloudTransfers refusing = transfers().announcingStaging(
        [](const std::string&) { throw std::runtime_error("journal full"); });
    const auto empty = temp.mkdir("refused");
    const auto to = (empty / "f").string();
    // When the callback throws, the download fails as write_failed, with the exception's text
    // after the destination path, and nothing is created.
    EXPECT_EQ(failureOf([&] { refusing.download(file, to); }),
              CloudError("write_failed", "Could not write " + to + ": journal full"));
    EXPECT_TRUE(namesIn(empty).empty());
}

// Bodies reach the file in blocks of a megabyte: a tail shorter than a block is written too, and
// a write that fails is reported whether it comes with a full block or with the tail.
TEST_F(DownloadThreads, TheWholeBodyReachesTheFileOrTheWriteFailureIsReported) {
    // 10 bytes is shorter than one block. 3 MiB + 5 is three full blocks followed by a 5-byte
    // tail.
    for (const std::size_t size : {std::size_t{10}, std::size_t{3 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
        const CloudItem item = fake.addFile(std::nullopt, "f" + std::to_string(size), bytes);
        const auto to = temp.path() / ("f" + std::to_string(size));
        std::int64_t received = 0;
        transfers().download(item, to.string(), [&](std::int64_t n) { received = n; });
        EXPECT_EQ(contentsOf(to), bytes);
        EXPECT_EQ(received, static_cast<std::int64_t>(size));

        // Fetches a fresh link and writes the body straight through the session into a read-only
        // descriptor, with maxBytes set to the file's size so the length check does not fail
        // first.
        const std::string url = api.download(item.id).url;
        const Directory::UniqueFd readOnly(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
        const HttpSession::FileTarget target{.fd = readOnly.get(),
                                             .maxBytes = static_cast<std::int64_t>(size)};
        try {
            session->get(
                HttpRequest{.method = "GET", .url = url, .headers = {}, .body = std::nullopt},
                target);
            // Reaching this line means a failed write was swallowed.
            ADD_FAILURE() << "a write into a read-only descriptor succeeded";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::localFile);
            EXPECT_TRUE(error.description().starts_with("Write failed: ")) << error.description();
        }
    }
}

TEST_F(DownloadThreads, NothingIsReplacedNotEvenADanglingLink) {
    const CloudItem item = fake.addFile(std::nullopt, "f", "data");
    // The destination is a symlink to a missing target. It must be refused as existing and left as
    // a link, with no staging entry beside it.
    const auto to = temp.link("dest", "/nonexistent");
    EXPECT_EQ(failureOf([&] { transfers().download(item, to.string()); }),
              CloudError("destination_exists", to.string() + " already exists"));
    EXPECT_TRUE(Directory::isLink(to.string()));
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"dest"}));
}

// The folder times are milliseconds: 1'600'000'000'500 must land as 1'600'000'000 s plus
// 500'000'000 ns. The totals end at 150, which is a.txt's 100 bytes plus b.txt's 50; the 501 empty
// files add nothing.
TEST_F(DownloadThreads, AFolderIsRestoredWhole) {
    const CloudItem top = fake.addFolder(std::nullopt, "Top", 1'600'000'000'500);
    fake.addFile(top.id, "a.txt", std::string(100, 'a'), 0640);
    const CloudItem sub = fake.addFolder(top.id, "sub", 1'500'000'000'000);
    fake.addFile(sub.id, "b.txt", std::string(50, 'b'));
    const CloudItem many = fake.addFolder(top.id, "many");
    for (int i = 0; i < 501; ++i) fake.addFile(many.id, "m" + std::to_string(i), "");
    const auto to = temp.path() / "Restored";
    std::vector<std::int64_t> totals;
    transfers().downloadTree(top, to.string(), [&](std::int64_t n) { totals.push_back(n); });

    EXPECT_EQ(namesIn(to), (std::vector<std::string>{"a.txt", "many", "sub"}));
    EXPECT_EQ(contentsOf(to / "sub/b.txt"), std::string(50, 'b'));
    EXPECT_EQ(namesIn(to / "many").size(), 501u);
    EXPECT_EQ(Directory::entryStatus((to / "a.txt").string())->st_mode & 0777, 0640u);
    EXPECT_EQ(Directory::entryStatus(to.string())->st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(Directory::entryStatus(to.string())->st_mtim.tv_nsec, 500'000'000);
    EXPECT_EQ(Directory::entryStatus((to / "sub").string())->st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"Restored"}));
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 150);
    // Adding a bool counts each children request whose target ends with many's id. The 501
    // children of "many" must take two listing pages, so the restore follows a second page.
    std::size_t pagesOfMany = 0;
    for (const auto& r : fake.requests("GET /v1/children"))
        pagesOfMany += r.target.ends_with("parentId=" + many.id);
    EXPECT_EQ(pagesOfMany, 2u);
}

TEST_F(DownloadThreads, AnInvalidChildNameLeavesNoStaging) {
    const struct {
        const char* name;
        std::string child;
    } cases[] = {
        {"parent", ".."}, {"empty", ""}, {"slash", "a/b"}, {"NUL", std::string("a\0b", 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudItem top = fake.addFolder(std::nullopt, std::string("T-") + c.name);
        fake.addFile(top.id, "fine", "x");
        CloudItem bad = fake.addFile(top.id, "placeholder", "x");
        // bad is a local copy. Renaming it leaves the fake's own item alone, and only the queued
        // listing, which holds just this item and no nextOffset, carries the unsafe name.
        bad.name = c.child;
        fake.queue("GET /v1/children",
                   FakeAnswer::raw(200,
                                   R"({"items":[)" +
                                       writeJson(JSONEncoder(JsonLayout::compact).toJson(bad),
                                                 JsonLayout::compact) +
                                       "]}",
                                   "application/json"));
        const auto parent = temp.mkdir(c.name);
        EXPECT_EQ(failureOf([&] { transfers().downloadTree(top, (parent / "out").string()); }),
                  CloudError("invalid_name", "The cloud folder contains an invalid name"));
        // Neither "out" nor a staging folder may remain in the parent after the refusal.
        EXPECT_TRUE(namesIn(parent).empty());
    }
}

TEST_F(DownloadThreads, ADestinationThatAppearsMeanwhileIsLeftAlone) {
    const CloudItem top = fake.addFolder(std::nullopt, "Top");
    fake.addFile(top.id, "a", "x");
    const auto to = temp.path() / "out";
    const auto gate = fake.hold("GET /storage/blob");
    // The intruder waits until the restore is held fetching the file. It then creates the
    // destination with its own file inside, and only then lets the fetch go on. The restore must
    // notice the destination at its final step and leave the intruder's folder and file untouched.
    std::thread intruder([&] {
        gate->waitUntilHeld();
        std::filesystem::create_directory(to);
        std::ofstream(to / "mine") << "keep";
        gate->open();
    });
    const CloudError error = failureOf([&] { transfers().downloadTree(top, to.string()); });
    // Joining before the checks makes sure the intruder's writes are complete.
    intruder.join();
    EXPECT_EQ(error, CloudError("destination_exists", to.string() + " appeared while restoring"));
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"out"}));
    EXPECT_EQ(namesIn(to), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(contentsOf(to / "mine"), "keep");
}

TEST_F(DownloadThreads, AMissingParentFailsBeforeAnyRequest) {
    const CloudItem top = fake.addFolder(std::nullopt, "Top");
    // Requests are cleared first, so the empty log at the end shows the restore failed on creating
    // its staging folder under the missing "none" before listing anything.
    fake.clearRequests();
    const CloudError error =
        failureOf([&] { transfers().downloadTree(top, (temp.path() / "none/out").string()); });
    EXPECT_EQ(error.code, "write_failed");
    EXPECT_TRUE(
        error.message.starts_with("Could not create " + temp.str() + "/none/.tidora-restore-"))
        << error.message;
    EXPECT_TRUE(fake.requests().empty());
}

// 1'234'567'000 ms must land as 1'234'567 s on the empty folder. With no bytes to fetch, the
// progress callback is never called.
TEST_F(DownloadThreads, AnEmptyFolderKeepsItsTime) {
    const CloudItem top = fake.addFolder(std::nullopt, "Empty", 1'234'567'000);
    int calls = 0;
    transfers().downloadTree(top, (temp.path() / "e").string(), [&](std::int64_t) { ++calls; });
    EXPECT_TRUE(namesIn(temp.path() / "e").empty());
    EXPECT_EQ(Directory::entryStatus((temp.path() / "e").string())->st_mtim.tv_sec, 1'234'567);
    EXPECT_EQ(calls, 0);
}

}  // namespace tidora::testing

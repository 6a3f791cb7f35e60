// File uploads in parts against the fake service.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <future>

#include "BMCloudTests/CloudTestSupport.h"
#include "BMCoding/BMCoding.h"

namespace tidora::testing {

namespace {

// The etag expected for a zero-byte part, as AnEmptyFileIsOneEmptyPart checks.
const std::string kEmptyMD5 = "d41d8cd98f00b204e9800998ecf8427e";

// Reports gathered from any thread.
class Reports {
public:
    // The lambda captures this, so the Reports object must outlive any upload using the callback.
    // The mutex serializes calls arriving from several threads.
    TransferProgressCallback callback() {
        return [this](std::int64_t total) {
            std::lock_guard lock(m_mutex);
            m_totals.push_back(total);
        };
    }
    // Returns a copy taken under the lock, so the caller never sees a vector being appended to.
    std::vector<std::int64_t> totals() const {
        std::lock_guard lock(m_mutex);
        return m_totals;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::int64_t> m_totals;
};

}  // namespace

class UploadThreads : public CloudFixture {
protected:
    // Named as the local file unless told otherwise.
    static CloudTransfers::FileUpload request(const std::string& path,
                                              const std::string& name = {}) {
        // Uploads to the top level with no origin, replacement or base version, and refuses
        // conflicts. An empty name falls back to the path's file name.
        return CloudTransfers::FileUpload{
            .fileURL = path,
            .parentID = std::nullopt,
            .name = name.empty() ? std::filesystem::path(path).filename().string() : name,
            .origin = std::nullopt,
            .replaceItemID = std::nullopt,
            .baseVersion = std::nullopt,
            .onConflict = "fail"};
    }
    // Returns the thrown error, or records a test failure and returns a default error if the
    // upload succeeds.
    CloudError uploadFailure(const CloudTransfers& engine, const std::string& path,
                             const std::string& name = {}) {
        try {
            (void)engine.upload(request(path, name));
        } catch (const CloudError& error) {
            return error;
        }
        ADD_FAILURE() << "the upload succeeded";
        return {};
    }
    // One list per address request, holding the part numbers asked for, in request order.
    std::vector<std::vector<std::int64_t>> addressRequests() const {
        std::vector<std::vector<std::int64_t>> asked;
        for (const auto& r : fake.requests("POST /v1/uploads/{id}/parts")) {
            std::vector<std::int64_t> numbers;
            const Json body = readJson(r.body);
            for (const auto& n : body.find("partNumbers")->array()) numbers.push_back(n.integer());
            asked.push_back(numbers);
        }
        return asked;
    }
    // Counts the DELETE requests, that is, how many times an upload was aborted.
    std::size_t aborts() const { return fake.requests("DELETE /v1/uploads/{id}").size(); }
};

// 2500 bytes at a part size of 1000 make three parts: 1000, 1000 and 500. The completion must list
// them numbered 1 to 3 in order.
TEST_F(UploadThreads, PartsAreStoredAndCompletedInOrder) {
    fake.setPartSize(1000);
    const std::string path = file("f.bin", 2500);
    ASSERT_EQ(::chmod(path.c_str(), 04751), 0);
    Reports reports;
    const CloudItem item = transfers().upload(request(path), reports.callback());
    EXPECT_EQ(fake.contents(item.id),
              std::string(std::istreambuf_iterator<char>(std::ifstream(path).rdbuf()), {}));
    EXPECT_EQ(item.sha256, CloudTransfers::sha256(path));

    const Json body = readJson(fake.requests("POST /v1/uploads").front().body);
    // The session request carries the full mode 04751, setuid included.
    EXPECT_EQ(body.find("mode")->integer(), 04751);
    EXPECT_EQ(body.find("mtime")->integer(), FileFingerprint::of(path).mtimeMillis());
    EXPECT_EQ(body.find("onConflict")->string(), "fail");
    const auto parts = readJson(fake.requests("POST /v1/uploads/{id}/complete").front().body)
                           .find("parts")
                           ->array();
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(parts[i].find("partNumber")->integer(), static_cast<std::int64_t>(i + 1));
    const auto totals = reports.totals();
    ASSERT_FALSE(totals.empty());
    // Reports can come from several threads in any order, so only the largest is checked: the
    // whole 2500.
    EXPECT_EQ(*std::max_element(totals.begin(), totals.end()), 2500);
    // Requests to the storage carry no Authorization header.
    for (const auto& put : fake.requests("PUT /storage/part"))
        EXPECT_EQ(put.header("Authorization"), std::nullopt);
    // Every upload the fake opened has been completed or aborted.
    EXPECT_EQ(fake.openUploads(), 0u);
}

// A zero-byte file still sends exactly one PUT, and the completion lists one part with the etag of
// empty bytes.
TEST_F(UploadThreads, AnEmptyFileIsOneEmptyPart) {
    const std::string path = file("empty", 0);
    (void)transfers().upload(request(path));
    const auto parts = readJson(fake.requests("POST /v1/uploads/{id}/complete").front().body)
                           .find("parts")
                           ->array();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].find("etag")->string(), kEmptyMD5);
    EXPECT_EQ(fake.requests("PUT /storage/part").size(), 1u);
}

// With three retries there are 1 + 3 = 4 PUTs, with waits growing 1, 2, 3. The last 503 becomes
// "upload_failed" with that status, and the upload is aborted once.
TEST_F(UploadThreads, TransientStorageFailuresAreRetriedWithGrowingWaits) {
    fake.queue("PUT /storage/part", FakeAnswer::envelope(503, "busy", "Busy"), 10);
    const CloudError error = uploadFailure(transfers(3, 3), file("f", 10));
    EXPECT_EQ(error.code, "upload_failed");
    EXPECT_EQ(error.status, 503);
    // The message quotes the storage's answer after the part number.
    EXPECT_TRUE(error.message.starts_with("Storage answered HTTP 503 for part 1 {"))
        << error.message;
    EXPECT_EQ(fake.requests("PUT /storage/part").size(), 4u);
    EXPECT_EQ(waits.waits(), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(aborts(), 1u);
    EXPECT_EQ(fake.openUploads(), 0u);
}

// A 403 from the storage is taken as an expired address. A new address for part 1 is asked for and
// the PUT is repeated without waiting.
TEST_F(UploadThreads, AnExpiredAddressIsRenewedAtOnce) {
    fake.queue("PUT /storage/part", FakeAnswer::raw(403, "<Error/>", "application/xml"));
    (void)transfers().upload(request(file("f", 10)));
    const auto puts = fake.requests("PUT /storage/part");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_NE(puts[0].target, puts[1].target);
    EXPECT_EQ(addressRequests(), (std::vector<std::vector<std::int64_t>>{{1}}));
    EXPECT_TRUE(waits.waits().empty());
}

TEST_F(UploadThreads, ForbiddenToTheLastAttempt) {
    // retries + 1 answers of 403 cover every attempt. Each retry asks for one new address, so with
    // 0 retries no address is requested at all.
    for (const int retries : {3, 0}) {
        SCOPED_TRACE(retries);
        // Clearing the log makes the request and abort counts belong to this case only.
        fake.clearRequests();
        fake.queue("PUT /storage/part", FakeAnswer::raw(403, "no", "text/plain"), retries + 1);
        const CloudError error = uploadFailure(transfers(3, retries), file("f", 10));
        EXPECT_EQ(error.code, "upload_failed");
        EXPECT_EQ(error.status, 403);
        EXPECT_EQ(addressRequests().size(), static_cast<std::size_t>(retries));
        EXPECT_EQ(aborts(), 1u);
    }
}

// Surrounding quotes and letter case are ignored in the etag. A weak "W/" prefix is not stripped:
// it is lower-cased and kept, and only the trailing quote goes, so it mismatches. A missing etag
// appears empty in the message.
TEST_F(UploadThreads, TheStoredETagMustBeThePartsMD5) {
    const struct {
        const char* name;
        std::string etag;
        std::optional<std::string> message;  // of the "integrity" failure
    } cases[] = {
        {"quoted upper case", "\"D41D8CD98F00B204E9800998ECF8427E\"", std::nullopt},
        {"another", "\"0123\"",
         "Part 1 was stored with a different checksum (0123 \u2260 " + kEmptyMD5 + ")"},
        {"weak", "W/\"" + kEmptyMD5 + "\"",
         "Part 1 was stored with a different checksum (w/\"" + kEmptyMD5 + " \u2260 " + kEmptyMD5 +
             ")"},
        {"missing", "", "Part 1 was stored with a different checksum ( \u2260 " + kEmptyMD5 + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        // Every case uses a zero-byte file, so the expected MD5 is kEmptyMD5.
        const std::string path = file(c.name, 0);
        FakeAnswer answer = FakeAnswer::service();
        answer.etag = c.etag;
        fake.queue("PUT /storage/part", answer);
        if (c.message) {
            EXPECT_EQ(uploadFailure(transfers(3, 3), path), CloudError("integrity", *c.message));
            EXPECT_EQ(fake.requests("PUT /storage/part").size(), 1u);  // never retried
            EXPECT_EQ(aborts(), 1u);
        } else {
            EXPECT_NO_THROW((void)transfers().upload(request(path)));
        }
    }
}

// At a part size of 1, 250 bytes make 250 parts. With none listed in the session, addresses are
// asked for in batches: 1–100, 101–200 and 201–250.
TEST_F(UploadThreads, MissingAddressesAreAskedForAHundredAtATime) {
    fake.setPartSize(1);
    fake.setListedParts(0);
    (void)transfers().upload(request(file("f", 250)));
    const auto asked = addressRequests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].front(), 1);
    EXPECT_EQ(asked[0].back(), 100);
    EXPECT_EQ(asked[1].front(), 101);
    EXPECT_EQ(asked[1].back(), 200);
    EXPECT_EQ(asked[2].front(), 201);
    EXPECT_EQ(asked[2].back(), 250);
    EXPECT_EQ(asked[2].size(), 50u);

    fake.clearRequests();
    // Three addresses come with the session, so a 5-byte file only needs parts 4 and 5, asked for
    // together.
    fake.setListedParts(3);
    (void)transfers().upload(request(file("g", 5)));
    EXPECT_EQ(addressRequests(), (std::vector<std::vector<std::int64_t>>{{4, 5}}));
}

// An address answer that leaves out a needed part fails with "invalid_response" and aborts the
// upload.
TEST_F(UploadThreads, AnAddressAnswerWithoutThePartFails) {
    fake.setListedParts(0);
    fake.queue("POST /v1/uploads/{id}/parts",
               FakeAnswer::raw(200, R"({"parts":[]})", "application/json"));
    EXPECT_EQ(uploadFailure(transfers(), file("f", 3)),
              CloudError("invalid_response", "No upload URL for part 1"));
    EXPECT_EQ(aborts(), 1u);
}

// 30 bytes at a part size of 10 make three parts, and the session lists addresses for the first
// two. A failure asking for part 3's address must end the upload without waiting for parts 1 and
// 2.
TEST_F(UploadThreads, AFailedAddressRequestEndsThePartsInFlightAtOnce) {
    fake.setPartSize(10);
    fake.setListedParts(2);
    const struct {
        const char* name;
        FakeAnswer answer;
        CloudError error;
    } cases[] = {
        {"refused", FakeAnswer::envelope(500, "busy", "Try again later"),
         CloudError("busy", "Try again later", 500)},
        {"no address", FakeAnswer::raw(200, R"({"parts":[]})", "application/json"),
         CloudError("invalid_response", "No upload URL for part 3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        const std::string path = file("f", 30);
        // Parts 1 and 2 are held at the storage until the end; part 3 needs an address.
        const auto gate = fake.hold("PUT /storage/part");
        fake.queue("POST /v1/uploads/{id}/parts", c.answer);
        auto failure =
            std::async(std::launch::async, [&] { return uploadFailure(transfers(), path); });
        // Only an upload that waits for the held parts runs into this bound.
        const bool ended = failure.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // The gate is opened before the assertion. Otherwise a failed check would leave the held
        // PUTs waiting, and the future's destructor would block on the upload forever.
        gate->open();
        ASSERT_TRUE(ended) << "the upload waited for the parts in flight";
        EXPECT_EQ(failure.get(), c.error);
        EXPECT_EQ(aborts(), 1u);
    }
}

TEST_F(UploadThreads, ALayoutThatCannotHoldTheFileIsRefused) {
    const std::string path = file("f", 10);
    // Builds a session answer with the given multipart flag, part size and part count, and an
    // empty parts list.
    const auto session = [](bool multipart, const std::string& size, const std::string& count) {
        return FakeAnswer::raw(200,
                               R"({"uploadId":"u","multipart":)" +
                                   std::string(multipart ? "true" : "false") + R"(,"partSize":)" +
                                   size + R"(,"partCount":)" + count + R"(,"parts":[]})",
                               "application/json");
    };
    const struct {
        const char* name;
        FakeAnswer answer;
    } cases[] = {
        {"no parts", session(true, "5", "0")},
        {"empty parts", session(true, "0", "3")},
        {"too small", session(true, "3", "3")},
        {"offsets overflow", session(true, "4611686018427387904", "4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        fake.queue("POST /v1/uploads", c.answer);
        EXPECT_EQ(uploadFailure(transfers(), path),
                  CloudError("invalid_response", "Bad upload layout"));
        // Layouts are checked before any part is sent, and each refused session is aborted once.
        EXPECT_EQ(fake.requests("PUT /storage/part").size(), 0u);
        EXPECT_EQ(aborts(), 1u);
    }
}

TEST_F(UploadThreads, PutsInFlightStayWithinTheConcurrency) {
    fake.setPartSize(100);
    const std::string path = file("f", 1200);
    // A concurrency of 0 still lets one PUT run. A concurrency of 2 must keep no more than two in
    // flight at once.
    for (const int concurrency : {0, 2}) {
        SCOPED_TRACE(concurrency);
        // Each case gets its own fake service, so maxPutsInFlight starts fresh.
        FakeCloud local;
        const auto localSession = std::make_shared<HttpSession>();
        CloudAPI localAPI(local.baseURL(), local.issueToken(), localSession);
        local.setPartSize(100);
        // 1200 bytes at 100 per part make 12 PUTs. Each is delayed 5 ms so that PUTs have time to
        // overlap.
        local.queue("PUT /storage/part",
                    FakeAnswer{.served = true, .delay = std::chrono::milliseconds(5)}, 12);
        (void)CloudTransfers(localAPI, localSession, concurrency, 3, waits.sleeper())
            .upload(request(path));
        EXPECT_LE(local.maxPutsInFlight(), std::max(concurrency, 1));
        EXPECT_EQ(local.requests("PUT /storage/part").size(), 12u);
    }
}

// The session request is held until the file has been rewritten with other bytes of the same size,
// or cut to 1500 bytes. The upload must then refuse with "file_changed" and abort.
TEST_F(UploadThreads, ContentsChangedAfterHashingAreRefused) {
    const std::string path = file("f", 3000);
    fake.setPartSize(1000);
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"rewritten",
         [&] {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(3000, 'z');
         }},
        {"shrunk", [&] { ASSERT_EQ(::truncate(path.c_str(), 1500), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        const auto gate = fake.hold("POST /v1/uploads");
        // The change waits until the request is actually held, then releases it. This orders the
        // change after hashing and before any part is read.
        std::thread change([&] {
            gate->waitUntilHeld();
            c.change();
            gate->open();
        });
        const CloudError error = uploadFailure(transfers(), path);
        change.join();
        fake.hold("POST /v1/uploads")->open();
        EXPECT_EQ(error,
                  CloudError("file_changed", "The file changed while it was being uploaded"));
        EXPECT_EQ(aborts(), 1u);
        // Restores the 3000-byte file for the next case.
        file("f", 3000);
    }
}

// A digest passed in is sent in the session request and returned on the item. The parts' bytes are
// still checked against it.
TEST_F(UploadThreads, AGivenDigestIsNamedAndStillCheckedAgainstTheBytes) {
    fake.setPartSize(1000);
    const std::string path = file("f", 2500);
    const std::string right = CloudTransfers::sha256(path);
    auto given = request(path);
    given.sha256 = right;
    EXPECT_EQ(transfers().upload(given).sha256, right);
    EXPECT_EQ(readJson(fake.requests("POST /v1/uploads").front().body).find("sha256")->string(),
              right);

    // A digest of other bytes (the file changed after it was worked out) never completes.
    fake.clearRequests();
    given.sha256 = std::string(64, '0');
    // A new name, so this upload does not meet the "f" stored just before, which onConflict "fail"
    // would refuse.
    given.name = "g";
    try {
        (void)transfers().upload(given);
        ADD_FAILURE() << "the upload succeeded";
    } catch (const CloudError& error) {
        EXPECT_EQ(error,
                  CloudError("file_changed", "The file changed while it was being uploaded"));
    }
    EXPECT_EQ(aborts(), 1u);
    // The mismatch is found before completion, so no complete request is ever sent.
    EXPECT_TRUE(fake.requests("POST /v1/uploads/{id}/complete").empty());
}

// The file is changed as part 1 reaches the service. Either only its mtime moves, or it is
// rewritten at the same size. Either way the upload ends with "file_changed", is aborted, and
// never completes.
TEST_F(UploadThreads, AFileWrittenOrTouchedDuringTheUploadIsRefused) {
    fake.setPartSize(1000);
    const std::string path = file("f", 3000);
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"touched",
         [&] {
             // UTIME_OMIT leaves the access time alone, and only the modification time is set.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         }},
        {"rewritten",
         [&] {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(3000, 'z');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        // Parts arrive on the service's threads.
        std::atomic<bool> changed{false};
        fake.onPart([&](std::int64_t n) {
            // exchange ensures the change runs once, even if part 1 reaches the hook again or on
            // several threads.
            if (n == 1 && !changed.exchange(true)) c.change();
        });
        const CloudError error = uploadFailure(transfers(1, 3), path);
        EXPECT_EQ(error.code, "file_changed");
        EXPECT_EQ(aborts(), 1u);
        EXPECT_EQ(fake.requests("POST /v1/uploads/{id}/complete").size(), 0u);
        // Clears the hook and restores the file before the next case.
        fake.onPart({});
        file("f", 3000);
    }
}

TEST_F(UploadThreads, ADroppedPartRollsTheProgressBack) {
    const std::int64_t size = 4 * 1024 * 1024;
    const std::string path = file("f", static_cast<std::size_t>(size));
    // The first PUT is dropped after 2 MiB. It is retried once after a wait of 1.
    fake.queue("PUT /storage/part", FakeAnswer{.served = true, .dropAfter = 2 * 1024 * 1024});
    Reports reports;
    (void)transfers().upload(request(path), reports.callback());
    const auto totals = reports.totals();
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), size);
    // Two PUTs in all, the dropped one and its retry, so the 4 MiB file went up as a single part.
    EXPECT_EQ(fake.requests("PUT /storage/part").size(), 2u);
    EXPECT_EQ(waits.waits(), (std::vector<long>{1}));
    // The dropped attempt's bytes left the total before the retry counted its own.
    bool dropped = false;
    for (std::size_t i = 1; i < totals.size(); ++i) dropped = dropped || totals[i] < totals[i - 1];
    EXPECT_TRUE(dropped);
    // Because of the rollback, the total never rises above the file size.
    EXPECT_LE(*std::max_element(totals.begin(), totals.end()), size);
}

// Links and folders are refused by the name given in the request, before any request is sent.
TEST_F(UploadThreads, OnlyRegularFilesGoUp) {
    const std::string target = file("target", 3);
    const std::string link = temp.link("link", target).string();
    EXPECT_EQ(uploadFailure(transfers(), link, "link"),
              CloudError("unsupported_file", "link is not a regular file"));
    EXPECT_EQ(uploadFailure(transfers(), temp.str(), "dir"),
              CloudError("unsupported_file", "dir is not a regular file"));
    EXPECT_TRUE(fake.requests().empty());
}

// At most 300 bytes of the storage's answer are quoted. Here 299 bytes plus a two-byte character
// make 301, so the cut falls inside the character and nothing is quoted at all.
TEST_F(UploadThreads, AStorageAnswerIsQuotedUpTo300Bytes) {
    const struct {
        const char* name;
        std::string body;
        std::string tail;
    } cases[] = {
        {"long", std::string(1000, 'x'), std::string(300, 'x')},
        {"cut inside a character", std::string(299, 'x') + "\xC3\xA9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue("PUT /storage/part", FakeAnswer::raw(400, c.body, "text/plain"));
        EXPECT_EQ(
            uploadFailure(transfers(), file("f", 3)),
            CloudError("upload_failed", "Storage answered HTTP 400 for part 1 " + c.tail, 400));
    }
}

}  // namespace tidora::testing

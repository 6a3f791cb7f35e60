// Addresses that must not be used, silent and slow servers, cancellation and answers that are
// not what a REST call expects.

#include <thread>

#include "BMCloudTests/CloudTestSupport.h"

namespace tidora::testing {

class FaultsThreads : public CloudFixture {};

// The raw server answers any connection with a fixed reply. Its port, colon included, is added to
// each refused base except the file URLs, so a base that was wrongly contacted would reach it. An
// empty received log shows that none was, and each refusal names the request path.
TEST_F(FaultsThreads, OnlyHttpsOrLoopbackHttpIsEverContacted) {
    FakeRawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    const std::string port = raw.baseURL().substr(raw.baseURL().rfind(':'));
    const char* refused[] = {"http://tddrive.invalid", "ftp://127.0.0.1", "file:///tmp",
                             "gopher://127.0.0.1",     "127.0.0.1",       "http//127.0.0.1"};
    for (const char* base : refused) {
        const std::string url =
            std::string(base) + (std::string(base).starts_with("file") ? "" : port);
        SCOPED_TRACE(url);
        EXPECT_EQ(failureOf([&] { (void)CloudAPI(url, "secret", session).account(); }),
                  CloudError("invalid_request", "Bad URL for /v1/account"));
    }
    EXPECT_TRUE(raw.received().empty());
    // These addresses are only checked by the rule, without connecting to them.
    for (const char* allowed :
         {"http://127.0.0.1", "http://localhost", "http://[::1]", "https://drive.tidora.app"}) {
        SCOPED_TRACE(allowed);
        EXPECT_TRUE(HttpSession::isAllowedAddress(allowed));
    }
}

TEST_F(FaultsThreads, StorageAddressesAreHeldToTheSameRule) {
    // The upload session hands back a part URL with the file scheme. The upload must refuse it as
    // invalid_response and leave the local source file in place.
    fake.queue(
        "POST /v1/uploads",
        FakeAnswer::raw(
            200,
            R"({"uploadId":"u","multipart":false,"partSize":1,"partCount":1,"parts":[{"partNumber":1,"url":"file:///tmp/x"}]})",
            "application/json"));
    const std::string path = file("f", 1);
    EXPECT_EQ(failureOf([&] {
                  (void)transfers().upload({.fileURL = path,
                                            .parentID = std::nullopt,
                                            .name = "f",
                                            .origin = std::nullopt,
                                            .replaceItemID = std::nullopt,
                                            .baseVersion = std::nullopt,
                                            .onConflict = "fail"});
              }),
              CloudError("invalid_response", "Bad upload URL"));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(FaultsThreads, ASilentServerFailsAfterTheIdleLimit) {
    const auto quick = std::make_shared<HttpSession>(
        HttpSession::Timeouts{.connect = std::chrono::seconds(5),
                              .restIdle = std::chrono::seconds(1),
                              .storageIdle = std::chrono::seconds(1)});
    // The account request is held with no answer, and the 1-second REST idle limit must turn that
    // into a network failure. The gate is opened afterwards to release the fake.
    const auto gate = fake.hold("GET /v1/account");
    const CloudError error =
        failureOf([&] { (void)CloudAPI(fake.baseURL(), fake.issueToken(), quick).account(); });
    gate->open();
    EXPECT_EQ(error.code, "network");
    EXPECT_TRUE(error.message.starts_with("tdDrive could not be reached: ")) << error.message;
}

TEST_F(FaultsThreads, ASlowSteadyAnswerGetsThrough) {
    // The idle limit is forty times the gap between pieces, so a busy machine that stalls the
    // server for a while still never leaves a whole limit without bytes; the answer as a whole
    // takes longer than the limit.
    const auto quick = std::make_shared<HttpSession>(
        HttpSession::Timeouts{.connect = std::chrono::seconds(5),
                              .restIdle = std::chrono::seconds(4),
                              .storageIdle = std::chrono::seconds(4)});
    const std::string account =
        R"({"user":{"id":"u","email":"me@example.com"},"device":{"id":"d","name":"Mac"},)"
        R"("quotaBytes":100,"usedBytes":1,"cursor":7})";
    FakeAnswer slow = FakeAnswer::raw(200, account, "application/json");
    slow.trickle = std::chrono::milliseconds(100);
    slow.trickleBytes = 2;  // about sixty pieces: six seconds in all
    fake.queue("GET /v1/account", slow);
    // The answer takes about six seconds in all, longer than the 4-second limit. It reads in full
    // because the idle limit counts the time between pieces, not the whole exchange.
    EXPECT_EQ(CloudAPI(fake.baseURL(), fake.issueToken(), quick).account().cursor, 7);
}

TEST_F(FaultsThreads, CancellationEndsAHeldPutAndStillAborts) {
    const std::string path = file("f", 100);
    const auto gate = fake.hold("PUT /storage/part");
    const Cancellation cancellation = Cancellation::make();
    // cancelledBy binds the API to the cancellation, so the engine's calls end when it is
    // cancelled.
    const CloudTransfers engine(api.cancelledBy(cancellation), session, 3, 3, waits.sleeper());
    std::optional<CloudError> error;
    std::thread upload([&] {
        error = failureOf([&] {
            (void)engine.upload({.fileURL = path,
                                 .parentID = std::nullopt,
                                 .name = "f",
                                 .origin = std::nullopt,
                                 .replaceItemID = std::nullopt,
                                 .baseVersion = std::nullopt,
                                 .onConflict = "fail"});
        });
    });
    // Cancel only once the part PUT is known to be in flight.
    gate->waitUntilHeld();
    cancellation.cancel();
    // The PUT is held until after the upload has ended: only the cancellation can end it.
    upload.join();
    gate->open();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, CloudError("upload_failed", "The transfer was cancelled"));
    // A cancelled transfer is not retried, so no waits are recorded, and the upload session is
    // still deleted exactly once.
    EXPECT_TRUE(waits.waits().empty());
    EXPECT_EQ(fake.requests("DELETE /v1/uploads/{id}").size(), 1u);
}

TEST_F(FaultsThreads, AnswersThatAreNotWhatACallExpects) {
    // A server whose first reply line is not HTTP is refused as "Not an HTTP response".
    FakeRawServer notHttp("SSH-2.0-OpenSSH_9.2p1\r\n");
    EXPECT_EQ(failureOf([&] { (void)CloudAPI(notHttp.baseURL(), "t", session).account(); }),
              CloudError("invalid_response", "Not an HTTP response"));

    // A 17 MiB success body of spaces is refused as an unexpected answer. A body of the same size
    // with status 500 still yields http_500 with its status.
    fake.queue("GET /v1/account",
               FakeAnswer::raw(200, std::string(17 * 1024 * 1024, ' '), "application/json"));
    const CloudError oversized = failureOf([&] { (void)api.account(); });
    EXPECT_EQ(oversized.code, "invalid_response");
    EXPECT_TRUE(oversized.message.starts_with("Unexpected answer from tdDrive: "))
        << oversized.message;
    // An oversized error answer is still judged by its status.
    fake.queue("GET /v1/account", FakeAnswer::raw(500, std::string(17 * 1024 * 1024, 'x')));
    EXPECT_EQ(failureOf([&] { (void)api.account(); }),
              CloudError("http_500", "tdDrive answered HTTP 500", 500));

    // Nothing listens on port 1 of the loopback address, so the refused connection counts as a
    // network failure.
    EXPECT_EQ(failureOf([&] { (void)CloudAPI("http://127.0.0.1:1", "t", session).account(); }).code,
              "network");
}

TEST_F(FaultsThreads, ManyThreadsShareOneSession) {
    const CloudItem folder = fake.addFolder(std::nullopt, "F");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Eight threads each create ten folders through the one API and session and list them as they
    // go. That is 80 folders, with no failure on any thread.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                try {
                    (void)api.createFolder(folder.id,
                                           "t" + std::to_string(t) + "-" + std::to_string(i), 0,
                                           std::nullopt);
                    (void)api.allChildren(folder.id);
                } catch (const CloudError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fake.childrenOf(folder.id).size(), 80u);
}

}  // namespace tidora::testing

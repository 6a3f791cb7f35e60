// The session cache, the rerun after a 401 answer, the agent's refusals and the work wrapper, seen
// through item lookups of a file on the fake service.

#include "Support/FileProviderHarness.h"

namespace tidora::testing {
namespace {

using FileProvider::Error;
using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;

// Each test gets a fresh harness holding one file, "a.txt", added with no parent. `harness` is
// declared first so it is built before `file` and `id` read from it.
struct DriveSessionThreads : ::testing::Test {
    FileProviderHarness harness;
    const CloudItem file = harness.cloud.addFile(std::nullopt, "a.txt", "alpha");
    const ItemIdentifier id{file.id};
};

// Three lookups cost one agent call. The first lookup fetches the session and the next two reuse
// it, while every lookup still sends its own item request.
TEST_F(DriveSessionThreads, FirstOperationAsksTheAgentThenTheCacheServes) {
    EXPECT_EQ(harness.agentCalls(), 0u);  // making the extension asks no one
    for (int i = 0; i < 3; ++i) {
        const auto outcome = harness.item(id);
        ASSERT_FALSE(outcome.error) << outcome.error->what();
        EXPECT_EQ(outcome.item->filename(), "a.txt");
    }
    EXPECT_EQ(harness.agentCalls(), 1u);
    EXPECT_EQ(harness.requests(endpoint::item), 3u);
    // The request carries the token from the agent's session, so the cached session is the one
    // actually used against the service.
    EXPECT_EQ(harness.cloud.requests(endpoint::item).back().header("Authorization"),
              "Bearer " + harness.token);
}

// With one 401, the refresh and rerun succeed. With two, the rerun is also rejected and the result
// is notAuthenticated, with no second refresh. Both cases show one agent call and two item
// requests.
TEST_F(DriveSessionThreads, A401IsAnsweredByOneRefreshAndOneRerun) {
    const struct {
        int rejections;
        std::optional<ErrorCode> error;
    } cases[] = {{1, std::nullopt}, {2, ErrorCode::notAuthenticated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rejections);
        // The same harness serves both cases, so this lookup makes sure a session is cached before
        // the counters are zeroed. The single agent call counted below is then the refresh alone.
        ASSERT_FALSE(harness.item(id).error);  // the session is cached
        harness.resetCounts();
        harness.cloud.queue(endpoint::item,
                            FakeAnswer::envelope(401, "unauthorized", "Token rejected"),
                            c.rejections);

        const auto outcome = harness.item(id);
        EXPECT_EQ(outcome.error,
                  c.error ? std::optional(Error::fileProvider(*c.error)) : std::nullopt);
        EXPECT_EQ(harness.agentCalls(), 1u);
        EXPECT_EQ(harness.requests(endpoint::item), 2u);
    }
}

TEST_F(DriveSessionThreads, AgentRefusalsAreMappedAndTheCacheCleared) {
    const struct {
        BMErrorCode code;
        ErrorCode mapped;
    } cases[] = {
        {BMErrorCode::cloudSignedOut, ErrorCode::notAuthenticated},
        {BMErrorCode::notPermitted, ErrorCode::serverUnreachable},
        {BMErrorCode::timeout, ErrorCode::serverUnreachable},
        {BMErrorCode::agentUnavailable, ErrorCode::serverUnreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code.raw()));
        // The previous case left the agent refusing, so it is told to answer again before a good
        // session can be cached.
        harness.answerSession(harness.session());
        ASSERT_FALSE(harness.item(id).error);
        harness.resetCounts();

        // A rejected token sends the step to the agent, which refuses.
        harness.failSession(BMError(c.code, "refused"));
        harness.cloud.queue(endpoint::item,
                            FakeAnswer::envelope(401, "unauthorized", "Token rejected"));
        EXPECT_EQ(harness.item(id).error, Error::fileProvider(c.mapped));
        EXPECT_EQ(harness.agentCalls(), 1u);
        // After the refusal there is no rerun: only the rejected request reached the service.
        EXPECT_EQ(harness.requests(endpoint::item), 1u);

        // Nothing is cached any more: the next operation asks again, and reaches no service.
        EXPECT_EQ(harness.item(id).error, Error::fileProvider(c.mapped));
        EXPECT_EQ(harness.agentCalls(), 2u);
        // The second lookup also fails at the agent, so the item request count stays at one.
        EXPECT_EQ(harness.requests(endpoint::item), 1u);
    }
}

// Each address gets its own harness so that agent and request counts start from zero. The
// addresses are free text, a non-http scheme and an empty string.
TEST(DriveSessionUnusableAddressThreads, TheSessionIsNotKept) {
    for (const char* address : {"not a url", "ftp://127.0.0.1/", ""}) {
        SCOPED_TRACE(address);
        FileProviderHarness harness;
        const ItemIdentifier id{harness.cloud.addFile(std::nullopt, "a.txt", "alpha").id};
        harness.answerSession(
            CloudSession{.serviceURL = address, .token = harness.token, .deviceName = "Test Mac"});
        EXPECT_EQ(harness.item(id).error, Error::fileProvider(ErrorCode::notAuthenticated));
        EXPECT_EQ(harness.item(id).error, Error::fileProvider(ErrorCode::notAuthenticated));
        // Each step asked the agent again rather than reusing the unusable session.
        EXPECT_EQ(harness.agentCalls(), 2u);

        harness.answerSession(harness.session());
        EXPECT_FALSE(harness.item(id).error);
        EXPECT_EQ(harness.agentCalls(), 3u);
        // Only the lookup made with the good session reached the service. The two earlier lookups
        // failed before sending any request.
        EXPECT_EQ(harness.requests(endpoint::item), 1u);
    }
}

TEST_F(DriveSessionThreads, AJobCancelledWhileQueuedCompletesOnce) {
    ASSERT_FALSE(harness.item(id).error);
    harness.resetCounts();
    const auto gate = harness.cloud.hold(endpoint::item);
    // Every worker waits at the gate; the next lookup stays queued.
    std::vector<Pending<ItemOutcome>> busy;
    // Sixteen started lookups are taken to occupy every worker. Each one blocks at the held gate.
    for (int i = 0; i < 16; ++i) busy.push_back(harness.startItem(id));
    // Waiting until all sixteen requests have arrived means the next lookup cannot reach a worker.
    // It stays queued rather than racing them.
    ASSERT_EQ(harness.cloud.waitForRequests(endpoint::item, 16, answerLimit), 16u);
    const auto queued = harness.startItem(id);
    // The cancel happens while the job is still queued, before any worker is free to run it.
    queued.progress->cancel();
    gate->open();

    const auto outcome = queued.wait();
    // Once the gate opens, the cancelled job reports serverUnreachable. Its progress still reaches
    // one completed unit.
    EXPECT_EQ(outcome.error, Error::fileProvider(ErrorCode::serverUnreachable));
    EXPECT_EQ(queued.progress->completedUnitCount(), 1);
    for (const auto& pending : busy) EXPECT_FALSE(pending.wait().error);
    harness.dropExtension();  // every job has ended: a late second completion would show now
    // The completion handler ran exactly once, even though the job was cancelled and later
    // dequeued.
    EXPECT_EQ(queued.completion->calls(), 1);
}

TEST_F(DriveSessionThreads, InvalidateLeavesRunningOperationsAlone) {
    const auto gate = harness.cloud.hold(endpoint::item);
    const auto pending = harness.startItem(id);
    // The request is already in flight when `invalidate` runs. The lookup still completes with the
    // item, so invalidation does not cut short an operation that is running.
    gate->waitUntilHeld();
    harness.extension().invalidate();
    gate->open();
    const auto outcome = pending.wait();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.item->itemIdentifier(), id);
}

}  // namespace
}  // namespace tidora::testing

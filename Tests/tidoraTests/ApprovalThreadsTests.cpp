// `tidora approval` run as a process against a fake agent.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::approvalRequest;
using testing::FakeAgent;
using testing::runAgainst;

// Only completed exits 0; pending, failed and denied exit 4. A failure adds an em dash and its
// reason, and the JSON form decodes to a request with the same status.
TEST(ApprovalCommandThreads, ShowsTheRequestAndExits0OnlyWhenCompleted) {
    FakeAgent agent;
    const struct {
        ApprovalRequest request;
        int status;
        const char* line;
    } cases[] = {
        {approvalRequest("ap1", ApprovalStatus::pending), 4, "Clean 2 items: pending\n"},
        {approvalRequest("ap1", ApprovalStatus::completed, testing::operation("op1", false, {})), 0,
         "Clean 2 items: completed\n"},
        {approvalRequest("ap1", ApprovalStatus::failed, {}, "Disk full"), 4,
         "Clean 2 items: failed \u2014 Disk full\n"},
        {approvalRequest("ap1", ApprovalStatus::denied), 4, "Clean 2 items: denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The reply is replaced before each case on the same agent, so the --human and --json runs
        // of a case see the same request.
        agent.reply("getApproval", BMResult::Approval{c.request});
        auto result = runAgainst(agent, {"approval", "ap1", "--human"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.line);
        result = runAgainst(agent, {"approval", "ap1", "--json"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(BMCoding::decoder().decode<ApprovalRequest>(result.out).status, c.request.status);
    }
    // No --wait reads once without waiting.
    const auto requests = agent.requests();
    const auto* read = requests.front().method.get<BMMethod::GetApproval>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, "ap1");
    EXPECT_EQ(read->waitSeconds, 0);

    // An error from the agent exits 1 and writes its message to stderr with an "error: " prefix.
    agent.fail("getApproval", BMError(BMErrorCode::approvalNotFound, "No approval request ap9"));
    const auto result = runAgainst(agent, {"approval", "ap9", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: No approval request ap9\n");
}

// The handler counts reads: the first two answer pending and the third answers completed.
TEST(ApprovalCommandThreads, WaitReadsAgainUntilDecided) {
    FakeAgent agent;
    auto reads = std::make_shared<std::atomic<int>>(0);
    agent.on("getApproval", [reads](const BMMethod&) {
        const auto status = ++*reads < 3 ? ApprovalStatus::pending : ApprovalStatus::completed;
        return BMOutcome::success(BMResult::Approval{
            approvalRequest("ap1", status, testing::operation("op1", false, {}))});
    });
    const auto result = runAgainst(agent, {"approval", "ap1", "--wait", "300", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Clean 2 items: completed\n");
    // Three reads were made, each asked to wait as listed, 240 seconds in all within the 300
    // given; the loop ends at the completed third read.
    EXPECT_EQ(agent.approvalWaits(), (std::vector<std::int64_t>{120, 60, 60}));
}

}  // namespace
}  // namespace tidora

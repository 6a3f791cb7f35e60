// Filing and following approval requests against a fake agent.

#include "TidoraClient/Approvals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Support/FakeAgent.h"
#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::approvalRequest;
using testing::FakeAgent;
using testing::operation;

// Files every request as ap1 and answers `pendingReads` reads with pending, then completed.
struct ApprovalAgent : FakeAgent {
    // Each getApproval call bumps one counter shared by every copy of the handler through the
    // shared_ptr. The first pendingReads reads answer pending, and later reads answer completed
    // with operation op1 attached. With 2, reads one and two are pending and read three is
    // completed.
    explicit ApprovalAgent(int pendingReads) {
        reply("requestApproval",
              BMResult::Approval{approvalRequest("ap1", ApprovalStatus::pending)});
        on("getApproval",
           [reads = std::make_shared<std::atomic<int>>(0), pendingReads](const BMMethod&) {
               const auto status =
                   ++*reads <= pendingReads ? ApprovalStatus::pending : ApprovalStatus::completed;
               return BMOutcome::success(
                   BMResult::Approval{approvalRequest("ap1", status, operation("op1", false, {}))});
           });
    }
};

TEST(ApprovalsThreads, FileAndWaitReportsTheFilingThenReadsUntilDecided) {
    ApprovalAgent agent(2);
    const CleanRequest request = testing::cleanRequest("p1", {"a"}, CleanMode::automatic);
    std::vector<std::string> seen;
    // The callback records how many requests the agent had seen when it ran. "after 1 request(s)"
    // shows that it fires once, right after requestApproval and before any getApproval.
    const ApprovalRequest last = Approvals::fileAndWait(
        agent.client(), request, "a note", 90, [&](const ApprovalRequest& filed) {
            seen.push_back(filed.id + " after " + std::to_string(agent.requests().size()) +
                           " request(s)");
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"ap1 after 1 request(s)"}));
    EXPECT_EQ(last.status, ApprovalStatus::completed);
    // With 90 seconds allowed and two pending answers, three reads are needed before the request
    // is decided.
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"requestApproval", "getApproval",
                                                         "getApproval", "getApproval"}));
    // More than a minute left: a minute per read.
    EXPECT_EQ(agent.approvalWaits(), (std::vector<std::int64_t>{60, 60, 60}));
    const auto requests = agent.requests();
    // The first request the agent saw is the filing: it carries the clean request unchanged, the
    // given note and no title.
    const auto* filed = requests.front().method.get<BMMethod::RequestApproval>();
    EXPECT_EQ(filed->request, request);
    EXPECT_FALSE(filed->title);
    EXPECT_EQ(filed->note, "a note");
}

TEST(ApprovalsThreads, NoWaitLeavesTheRequestPendingAfterFiling) {
    // A zero or negative wait stops after filing, so the pending status from requestApproval is
    // what comes back and no read is made.
    for (const std::int64_t wait : {std::int64_t{0}, std::int64_t{-5}}) {
        SCOPED_TRACE(wait);
        ApprovalAgent agent(0);
        const ApprovalRequest last =
            Approvals::fileAndWait(agent.client(), CleanRequest{}, std::nullopt, wait, {});
        EXPECT_EQ(last.status, ApprovalStatus::pending);
        EXPECT_EQ(agent.methods(), (std::vector<std::string>{"requestApproval"}));
    }
}

// Up to a 120-second budget, the first read asks for the whole wait and later reads ask for 60
// each. Zero and negatives below -5 appear as 0, while -5 itself is passed through. With 300 and
// two pending answers: 120, 60, 60.
TEST(ApprovalsThreads, ReadWaitsAtMost120sFirstThenAMinuteAtATime) {
    const struct {
        std::int64_t wait;
        int pendingReads;
        std::vector<std::int64_t> waits;
    } cases[] = {
        {0, 5, {0}}, {-600, 5, {0}}, {-5, 5, {-5}}, {50, 0, {50}}, {300, 2, {120, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        ApprovalAgent agent(c.pendingReads);
        const ApprovalRequest last = Approvals::read(agent.client(), "ap1", c.wait);
        EXPECT_EQ(agent.approvalWaits(), c.waits);
        // The request ends completed only when there were more reads than pending answers.
        EXPECT_EQ(last.status, c.pendingReads < static_cast<int>(c.waits.size())
                                   ? ApprovalStatus::completed
                                   : ApprovalStatus::pending);
    }
}

// Agent errors come back as the same BMError. When filing fails, the filed callback is never
// called and nothing follows.
TEST(ApprovalsThreads, AgentFailuresPassThrough) {
    FakeAgent agent;
    agent.fail("getApproval", BMError(BMErrorCode::approvalNotFound, "No approval request ap9"));
    EXPECT_THROW(Approvals::read(agent.client(), "ap9", 10), BMError);
    agent.fail("requestApproval", BMError(BMErrorCode::notPermitted, "Automation is read only"));
    try {
        Approvals::fileAndWait(
            agent.client(), CleanRequest{}, std::nullopt, 10,
            [](const ApprovalRequest&) { ADD_FAILURE() << "nothing was filed"; });
        ADD_FAILURE() << "no error";
    } catch (const BMError& error) {
        EXPECT_EQ(error, BMError(BMErrorCode::notPermitted, "Automation is read only"));
    }
}

}  // namespace
}  // namespace tidora::client

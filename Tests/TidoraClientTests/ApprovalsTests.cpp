/*
 * Tests of `Approvals`. `outcome` turns an approval request into the operation it ran, or throws a
 * `BMError` chosen by the request's status and message. `line` and `waitingLine` produce the text
 * shown for a request.
 */
#include "TidoraClient/Approvals.h"

#include <gtest/gtest.h>

#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::approvalRequest;
using testing::operation;

TEST(Approvals, OutcomeOfEachStatus) {
    const OperationSummary ran = operation("op1", false, {});
    // Each case pairs a request with the error `outcome` must throw; `std::nullopt` means it must
    // return the `ran` summary instead.
    const struct {
        ApprovalRequest request;
        std::optional<BMError> error;
    } cases[] = {
        {approvalRequest("ap1", ApprovalStatus::pending),
         BMError(
             BMErrorCode::confirmationRequired,
             "Still waiting for the user to approve in Tidora. Check later: tidora approval ap1")},
        {approvalRequest("ap1", ApprovalStatus::denied, {}, "ignored"),
         BMError(BMErrorCode::notPermitted, "The user denied the request.")},
        {approvalRequest("ap1", ApprovalStatus::expired),
         BMError(BMErrorCode::notPermitted, "The request expired.")},
        {approvalRequest("ap1", ApprovalStatus::expired, {}, "Too late"),
         BMError(BMErrorCode::notPermitted, "Too late")},
        {approvalRequest("ap1", ApprovalStatus::failed),
         BMError(BMErrorCode::notPermitted, "The request failed.")},
        {approvalRequest("ap1", ApprovalStatus::failed, {}, "Disk full"),
         BMError(BMErrorCode::notPermitted, "Disk full")},
        {approvalRequest("ap1", ApprovalStatus::completed),
         BMError(BMErrorCode::internalError, "Approved, but no result recorded")},
        {approvalRequest("ap1", ApprovalStatus::completed, ran), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request.status.raw()) + " " + c.request.message.value_or("-"));
        // `outcome` either returns, which passes only for a case expecting no error, or throws a
        // `BMError` that must equal the expected one exactly, code and message.
        try {
            const OperationSummary summary = Approvals::outcome(c.request);
            EXPECT_FALSE(c.error) << "no error thrown";
            EXPECT_EQ(summary, ran);
        } catch (const BMError& error) {
            ASSERT_TRUE(c.error) << error.message;
            EXPECT_EQ(error, *c.error);
        }
    }
}

TEST(Approvals, LinesShowTitleStatusSizeAndMessage) {
    EXPECT_EQ(Approvals::line(approvalRequest("a", ApprovalStatus::pending)),
              "Clean 2 items: pending");
    // The message follows the status after an em dash, and only when the request has one.
    EXPECT_EQ(Approvals::line(approvalRequest("a", ApprovalStatus::failed, {}, "Disk full")),
              "Clean 2 items: failed \u2014 Disk full");
    EXPECT_EQ(Approvals::waitingLine(approvalRequest("ap7", ApprovalStatus::pending)),
              "Waiting for approval in Tidora (Clean 2 items, 1.5 MB)\u2026 id ap7");
}

}  // namespace
}  // namespace tidora::client

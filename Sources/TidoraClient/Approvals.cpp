/*
 * Files a clean request for the user's approval through the agent and polls it until it leaves
 * pending or a deadline passes; read polls an already filed request the same way. outcome turns a
 * request's status into the operation's summary or a BMError, and waitingLine and line format a
 * request for display.
 */
#include "TidoraClient/Approvals.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Deadline.h"

namespace tidora::client::Approvals {

ApprovalRequest fileAndWait(const AgentClient& client, const CleanRequest& request,
                            const std::optional<std::string>& note, std::int64_t wait,
                            const Filed& filed) {
    ApprovalRequest approval =
        client.call(BMMethod::RequestApproval{.request = request, .note = note});
    // The callback sees the request right after filing, before any poll, so a caller can show its
    // id while waiting; an answer that is already final skips the loop.
    if (filed) filed(approval);
    const Deadline deadline = Deadline::after(wait);
    while (approval.status == ApprovalStatus::pending && !deadline.reached()) {
        // Each poll asks the agent to hold for the time left, kept within 1 to 60 seconds: 150 s
        // left asks for 60, 0 asks for 1.
        const std::int64_t poll = std::clamp<std::int64_t>(deadline.secondsLeft(), 1, 60);
        approval = client.call(BMMethod::GetApproval{.id = approval.id, .waitSeconds = poll});
    }
    return approval;
}

ApprovalRequest read(const AgentClient& client, const std::string& id, std::int64_t wait) {
    // The read's time-out is its wait plus 600 s; a wait that would make it zero or negative reads
    // without waiting.
    const std::int64_t firstWait = wait <= -600 ? 0 : std::min<std::int64_t>(wait, 120);
    ApprovalRequest request =
        client.call(BMMethod::GetApproval{.id = id, .waitSeconds = firstWait});
    const Deadline deadline = Deadline::after(wait);
    // After the first read, which may wait up to 120 s, every further poll waits 60 s until the
    // deadline.
    while (request.status == ApprovalStatus::pending && !deadline.reached())
        request = client.call(BMMethod::GetApproval{.id = id, .waitSeconds = 60});
    return request;
}

OperationSummary outcome(const ApprovalRequest& request) {
    switch (request.status) {
    case ApprovalStatus::pending:
        // The message carries the id, so the request can be read again later.
        throw BMError(
            BMErrorCode::confirmationRequired,
            "Still waiting for the user to approve in Tidora. Check later: tidora approval " +
                request.id);
    case ApprovalStatus::denied:
        throw BMError(BMErrorCode::notPermitted, "The user denied the request.");
    case ApprovalStatus::expired:
        throw BMError(BMErrorCode::notPermitted, request.message.value_or("The request expired."));
    case ApprovalStatus::completed:
        if (request.result) return *request.result;
        // Completed must carry a result; one without is reported as an internal error rather than
        // success.
        throw BMError(BMErrorCode::internalError, "Approved, but no result recorded");
    case ApprovalStatus::failed:
        throw BMError(BMErrorCode::notPermitted, request.message.value_or("The request failed."));
    }
    // Reached only for a status outside the cases above.
    throw BMError(BMErrorCode::internalError, "Unknown approval status");
}

std::string waitingLine(const ApprovalRequest& request) {
    return "Waiting for approval in Tidora (" + request.title + ", " +
           ByteCount::format(request.totalBytes) + ")\u2026 id " + request.id;
}

std::string line(const ApprovalRequest& request) {
    std::string text = request.title + ": " + std::string(request.status.raw());
    if (request.message) text += " \u2014 " + *request.message;
    return text;
}

}  // namespace tidora::client::Approvals

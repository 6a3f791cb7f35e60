#pragma once
// Approval requests as every client of the agent follows them: filing a clean for the user's
// approval and reading it until the user has decided or the client's wait ends, reading one request
// with a wait, turning a decided request into the result of the clean it held, and the lines that
// show a request. Calls block the calling thread on the agent client; nothing is printed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "BMXPC/AgentClient.h"

namespace tidora::client::Approvals {

// Called once with the request as the agent filed it, before the wait for the user starts.
using Filed = std::function<void(const ApprovalRequest& filed)>;

// Files `request` for the user's approval with `note` and reads it again until it is no longer
// pending or `wait` seconds have passed (0 or less: no read after filing). Each read asks the agent
// to hold its answer for the time left, rounded up and kept within 1 to 60 s. Returns the last
// state read. Throws BMError; `filed` may throw BMError too, which ends the wait with it.
ApprovalRequest fileAndWait(const AgentClient& client, const CleanRequest& request,
                            const std::optional<std::string>& note, std::int64_t wait,
                            const Filed& filed);

// Reads request `id` once with a wait of `wait` seconds, cut to 120 s (a wait of -600 s or less is
// no wait), then again with 60 s waits while it is pending and `wait` seconds have not passed.
// Returns the last state read. Throws BMError.
ApprovalRequest read(const AgentClient& client, const std::string& id, std::int64_t wait);

// The summary of the clean an approved request ran. Throws BMError: confirmation_required while
// pending, not_permitted when denied, expired or failed, internal_error when completed without a
// result.
OperationSummary outcome(const ApprovalRequest& request);

// "Waiting for approval in Tidora (<title>, <size>)… id <id>": what a client shows while it waits.
std::string waitingLine(const ApprovalRequest& request);

// "<title>: <status>" and " — <message>" when it has one.
std::string line(const ApprovalRequest& request);

}  // namespace tidora::client::Approvals

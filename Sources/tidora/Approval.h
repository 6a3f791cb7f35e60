#pragma once
// `tidora approval <id>`: one approval request, optionally waited for; and the waiting that `clean`
// and `uninstall` share: filing a request, reading it until it is decided, and Approvals::outcome,
// which turns a request at the end of a wait into the result of the command that filed it.

#include <cstdint>
#include <optional>
#include <string>

#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "BMXPC/AgentClient.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

namespace Approvals {

// Files `request` for the user's approval and reads it until it is no longer pending or `wait`
// seconds have passed. In text, the "Waiting for approval …" line comes first. Throws BMError.
ApprovalRequest fileAndWait(const AgentClient& client, const CleanRequest& request,
                            const std::optional<std::string>& note, std::int64_t wait, bool json);

// The summary of the clean an approved request ran. Throws BMError: confirmation_required while
// pending, not_permitted when denied, expired or failed, internal_error when completed without a
// result.
OperationSummary outcome(const ApprovalRequest& request);

}  // namespace Approvals

struct Approval {
    GlobalOptions options;
    std::string id;
    // Seconds to keep reading while the request is pending.
    std::int64_t wait = 0;

    static CLI::App* configure(CLI::App& root, Approval& command);
    // 0 when the request ended completed, else 4; a failed read gives its failure's status.
    int run() const;

    // "<title>: <status>" and " — <message>" when it has one.
    static std::string line(const ApprovalRequest& request);
};

}  // namespace tidora

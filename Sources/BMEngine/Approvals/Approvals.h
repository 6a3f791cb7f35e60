#pragma once
// Approval requests: a client files a clean it may not run by itself, the user approves or denies
// it in the application, and on approval the stored clean runs once, as that client. Owns the
// requests (ApprovalBook) and the lock that guards them; nothing reaches the disk, so every request
// is gone when the agent ends. Every call may come from any thread; a reader waiting for a
// decision holds no lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Approvals/ApprovalBook.h"
#include "BMEngine/Clean/Cleaning.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Settings/Settings.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/ClientInfo.h"

namespace tidora {

class Approvals {
public:
    // Shows a new approval request to the user.
    using Presenter = std::function<void(const std::string& approvalID)>;

    struct Collaborators {
        const Settings& settings;
        PlanStore& plans;
        Cleaning& cleaning;
        // Absent: requests are only listed among the pending ones.
        Presenter present;
        std::function<Date()> clock;
        // Seconds a request stays pending.
        double lifetime = 600;
    };

    explicit Approvals(Collaborators collaborators);
    Approvals(const Approvals&) = delete;
    Approvals& operator=(const Approvals&) = delete;

    // Files a clean for the user to approve and shows it to them; returns it pending. Throws
    // not_permitted below level with_approval, invalid_request for a dry run, and what the plan
    // lookup and the validation throw.
    ApprovalRequest requestApproval(const CleanRequest& request,
                                    const std::optional<std::string>& title,
                                    const std::optional<std::string>& note,
                                    const ClientInfo& actor);
    // The request, once it has left pending or after waitSeconds (0 to 120) of system time;
    // waits with the lock released. Throws approval_not_found.
    ApprovalRequest approval(const std::string& id, std::int64_t waitSeconds);
    // The pending requests, oldest first.
    std::vector<ApprovalRequest> pendingApprovals();
    // The user's decision; approving runs the stored clean once, as the requesting client. A
    // request no longer pending (or being resolved) comes back unchanged. Throws
    // approval_not_found.
    ApprovalRequest resolveApproval(const std::string& id, bool approve);

private:
    using Lock = std::unique_lock<std::mutex>;

    const Collaborators m_with;
    // Guards the requests.
    std::mutex m_mutex;
    ApprovalBook m_book;
};

}  // namespace tidora

#pragma once
// The approval requests Approvals holds: each filed request with the clean it stands for, their
// expiry, and the wake-up of readers that wait for a decision. Approvals owns one and guards it
// with its own mutex (every call is made with that mutex held); nothing here reaches the disk, so
// every request is gone when the agent ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/ClientInfo.h"

namespace tidora {

class ApprovalBook {
public:
    // The clean to run on approval and the client that asked for it.
    struct StoredClean {
        CleanRequest request;
        ClientInfo actor;
    };

    // Seconds a decided or expired request stays readable after its expiry time.
    static constexpr double keptAfterExpiry = 3'600;

    // `lifetime`: seconds a request stays pending after it was filed.
    explicit ApprovalBook(double lifetime) : m_lifetime(lifetime) {}
    ApprovalBook(const ApprovalBook&) = delete;
    ApprovalBook& operator=(const ApprovalBook&) = delete;

    double lifetime() const { return m_lifetime; }

    // Marks every pending request whose expiry time has come (at or before now) as expired, its
    // stored clean forgotten, and drops every other final request whose expiry lies an hour or more
    // before now.
    void expire(Date now);
    // Keeps a new pending request and the clean it stands for, both under the request's id.
    void file(const ApprovalRequest& request, StoredClean clean);
    // Absent for an id never filed or already dropped.
    std::optional<ApprovalRequest> find(const std::string& id) const;
    // The pending requests, oldest first; equal times keep id order.
    std::vector<ApprovalRequest> pending() const;
    // Takes the stored clean out, so that it can run at most once. Absent once taken, and once the
    // request has expired.
    std::optional<StoredClean> take(const std::string& id);
    // Stores the request as given (a decision, or a clean's outcome) in place of whatever its entry
    // holds, and wakes the readers waiting for it.
    void settle(const ApprovalRequest& request);
    // Waits until a request is settled or `timeout` has passed (a spurious wake-up may end it
    // early). `lock` holds the engine's mutex; it is released while waiting and held again after.
    void waitForChange(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);

    // The message of an expired request: "Nobody approved it within <whole minutes> minutes."
    std::string expiryMessage() const;

private:
    double m_lifetime;
    std::map<std::string, ApprovalRequest> m_requests;
    std::map<std::string, StoredClean> m_cleans;
    std::condition_variable m_changed;
};

}  // namespace tidora

/*
 * Keeps approval requests and their stored cleans in two maps keyed by request id. file fills both
 * maps, take removes the clean alone, settle overwrites the request and wakes waiters, and expire
 * ages entries. A pending request can run only while its clean is still in m_cleans, so both
 * expiring and taking end its chance to run.
 */
#include "BMEngine/Approvals/ApprovalBook.h"

#include <algorithm>
#include <cmath>

namespace tidora {

void ApprovalBook::expire(Date now) {
    for (auto entry = m_requests.begin(); entry != m_requests.end();) {
        ApprovalRequest& request = entry->second;
        if (request.status == ApprovalStatus::pending) {
            if (request.expiresAt <= now) {
                request.status = ApprovalStatus::expired;
                request.message = expiryMessage();
                // Dropping the clean here means a later take finds nothing, so an expired request
                // can never run.
                m_cleans.erase(entry->first);
            }
            ++entry;
        } else if (request.expiresAt.addingSeconds(keptAfterExpiry) <= now) {
            entry = m_requests.erase(entry);
        } else {
            ++entry;
        }
    }
}

void ApprovalBook::file(const ApprovalRequest& request, StoredClean clean) {
    m_requests[request.id] = request;
    m_cleans[request.id] = std::move(clean);
}

std::optional<ApprovalRequest> ApprovalBook::find(const std::string& id) const {
    const auto found = m_requests.find(id);
    if (found == m_requests.end()) return std::nullopt;
    return found->second;
}

std::vector<ApprovalRequest> ApprovalBook::pending() const {
    std::vector<ApprovalRequest> result;
    for (const auto& [id, request] : m_requests) {
        if (request.status == ApprovalStatus::pending) result.push_back(request);
    }
    // A stable sort keeps the map's id order among requests with the same createdAt.
    std::stable_sort(result.begin(), result.end(),
                     [](const ApprovalRequest& a, const ApprovalRequest& b) {
                         return a.createdAt < b.createdAt;
                     });
    return result;
}

std::optional<ApprovalBook::StoredClean> ApprovalBook::take(const std::string& id) {
    const auto found = m_cleans.find(id);
    if (found == m_cleans.end()) return std::nullopt;
    StoredClean clean = std::move(found->second);
    m_cleans.erase(found);
    return clean;
}

void ApprovalBook::settle(const ApprovalRequest& request) {
    m_requests[request.id] = request;
    m_changed.notify_all();
}

void ApprovalBook::waitForChange(std::unique_lock<std::mutex>& lock,
                                 std::chrono::milliseconds timeout) {
    m_changed.wait_for(lock, timeout);
}

std::string ApprovalBook::expiryMessage() const {
    // The minutes are truncated: 600 seconds gives 10, and 90 seconds gives 1.
    const auto minutes = static_cast<std::int64_t>(std::trunc(m_lifetime / 60));
    return "Nobody approved it within " + std::to_string(minutes) + " minutes.";
}

}  // namespace tidora

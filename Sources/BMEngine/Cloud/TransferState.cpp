/*
 * Keeps running transfers in a map keyed by a random id, plus a vector of the same ids in the
 * order they began. begin adds to both, end removes from both, and current looks up the last id in
 * the vector to find the newest entry. Each method holds m_mutex for its whole body.
 */
#include "BMEngine/Cloud/TransferState.h"

#include <algorithm>

#include "BMCoding/UUID.h"

namespace tidora {

// An empty Clock falls back to Date::now, so m_clock can always be called.
TransferState::TransferState(Clock clock) : m_clock(clock ? std::move(clock) : Clock(Date::now)) {}

std::string TransferState::begin(CloudTransfer::Direction direction, std::string name,
                                 std::int64_t totalBytes) {
    // The id is made before the lock is taken.
    std::string id = UUID::random().uuidString();
    const std::lock_guard lock(m_mutex);
    m_transfers[id] = CloudTransfer{.direction = direction,
                                    .name = std::move(name),
                                    .doneBytes = 0,
                                    .totalBytes = totalBytes,
                                    .startedAt = m_clock()};
    m_order.push_back(id);
    return id;
}

void TransferState::update(const std::string& id, std::int64_t doneBytes) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_transfers.find(id);
    if (found != m_transfers.end()) found->second.doneBytes = doneBytes;
}

std::optional<CloudTransfer> TransferState::current() const {
    const std::lock_guard lock(m_mutex);
    if (m_order.empty()) return std::nullopt;
    // begin and end change both containers under one lock, so the last id in m_order always has an
    // entry and at() finds it.
    return m_transfers.at(m_order.back());
}

void TransferState::end(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    m_transfers.erase(id);
    std::erase(m_order, id);
}

}  // namespace tidora

/*
 * Keeps a clean's live progress: built from the chosen items, then moved along by begin, advance
 * and finish for each item and closed by end, while snapshot hands other threads a copy; every
 * method after the constructor holds m_lock.
 */
#include "BMEngine/Execute/CleanTracker.h"

#include <algorithm>

#include "BMProtocol/ByteSum.h"

namespace tidora {

// An ID listed twice counts twice in totalItems and totalBytes but keeps its first size in
// m_sizes.
CleanTracker::CleanTracker(std::string planID, const std::vector<PlanItem>& items, Date now) {
    m_progress.planID = std::move(planID);
    m_progress.active = true;
    m_progress.totalItems = static_cast<std::int64_t>(items.size());
    for (const PlanItem& item : items) {
        m_sizes.try_emplace(item.id, item.sizeBytes);
        m_progress.totalBytes = addBytes(m_progress.totalBytes, item.sizeBytes);
    }
    m_progress.startedAt = now;
}

void CleanTracker::begin(const std::string& itemID) {
    std::lock_guard lock(m_lock);
    m_progress.currentItemID = itemID;
    m_progress.currentBytes = 0;
}

void CleanTracker::advance(const std::string& itemID, std::int64_t bytes) {
    std::lock_guard lock(m_lock);
    // Reports for an item that is no longer current are dropped, and bytes are capped at the
    // item's planned size: 150 reported for a 100-byte item shows 100.
    if (m_progress.currentItemID != itemID) return;
    const auto size = m_sizes.find(itemID);
    m_progress.currentBytes = size == m_sizes.end() ? bytes : std::min(bytes, size->second);
}

void CleanTracker::finish(const OperationItem& outcome) {
    std::lock_guard lock(m_lock);
    m_progress.finished.push_back(CleanProgress::Finished{outcome.itemID, outcome.status});
    const auto size = m_sizes.find(outcome.itemID);
    // finishedBytes grows by the planned size whatever the outcome's status; an unknown ID adds
    // nothing.
    if (size != m_sizes.end())
        m_progress.finishedBytes = addBytes(m_progress.finishedBytes, size->second);
    if (m_progress.currentItemID == outcome.itemID) {
        m_progress.currentItemID.reset();
        m_progress.currentBytes = 0;
    }
}

// The finished list and totals stay for later snapshots.
void CleanTracker::end() {
    std::lock_guard lock(m_lock);
    m_progress.active = false;
    m_progress.currentItemID.reset();
    m_progress.currentBytes = 0;
}

CleanProgress CleanTracker::snapshot() const {
    std::lock_guard lock(m_lock);
    return m_progress;
}

}  // namespace tidora

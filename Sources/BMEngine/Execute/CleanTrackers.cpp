/*
 * Keeps a map from plan id to the tracker of the clean running on that plan. track builds a
 * Registration, which inserts the tracker under the map's lock and replaces any earlier one. The
 * Registration's destructor ends its tracker and erases the entry only if the entry still holds
 * that same tracker. progress snapshots the registered tracker under the lock, or returns an idle
 * record when the plan has no tracker.
 */
#include "BMEngine/Execute/CleanTrackers.h"

#include <utility>

namespace tidora {

CleanTrackers::Registration::Registration(CleanTrackers& trackers, std::string planID,
                                          std::shared_ptr<CleanTracker> tracker)
    : m_trackers(trackers), m_planID(std::move(planID)), m_tracker(std::move(tracker)) {
    const std::lock_guard lock(m_trackers.m_mutex);
    m_trackers.m_trackers[m_planID] = m_tracker;
}

CleanTrackers::Registration::~Registration() {
    // Called before the map's lock is taken, so ending never waits on the map.
    m_tracker->end();
    const std::lock_guard lock(m_trackers.m_mutex);
    const auto found = m_trackers.m_trackers.find(m_planID);
    if (found != m_trackers.m_trackers.end() && found->second == m_tracker)
        m_trackers.m_trackers.erase(found);
}

CleanTrackers::Registration CleanTrackers::track(const std::string& planID,
                                                 std::shared_ptr<CleanTracker> tracker) {
    return Registration(*this, planID, std::move(tracker));
}

CleanProgress CleanTrackers::progress(const std::string& planID) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_trackers.find(planID);
    if (found != m_trackers.end()) return found->second->snapshot();
    CleanProgress idle;
    idle.planID = planID;
    return idle;
}

}  // namespace tidora

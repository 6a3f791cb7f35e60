#pragma once
// The trackers of the cleans running now, one per plan, so that clean-progress requests find the
// clean of the plan they name. Cleaning owns one: a clean registers its tracker for as long as it
// runs, and the registration ends the tracker on every way out.
//
// Threading: every call may come from any thread; one lock of its own guards the map, never held
// while calling out other than to a tracker (whose lock is never held together with another).

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "BMEngine/Execute/CleanTracker.h"
#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

class CleanTrackers {
public:
    // A clean's tracker, registered under its plan until this ends; then the tracker is ended
    // (inactive, no current item) and dropped unless a newer clean of the plan has taken its place.
    // Must not outlive the CleanTrackers it came from.
    class Registration {
    public:
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CleanTrackers;
        Registration(CleanTrackers& trackers, std::string planID,
                     std::shared_ptr<CleanTracker> tracker);

        CleanTrackers& m_trackers;
        const std::string m_planID;
        const std::shared_ptr<CleanTracker> m_tracker;
    };

    CleanTrackers() = default;
    CleanTrackers(const CleanTrackers&) = delete;
    CleanTrackers& operator=(const CleanTrackers&) = delete;

    // Makes `tracker` the one answering for the plan, in place of any other.
    [[nodiscard]] Registration track(const std::string& planID,
                                     std::shared_ptr<CleanTracker> tracker);
    // The progress of the clean running on the plan, or the idle record (the plan's id, inactive,
    // nothing counted) when none runs.
    CleanProgress progress(const std::string& planID) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<CleanTracker>> m_trackers;
};

}  // namespace tidora

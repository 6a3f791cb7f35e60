#pragma once
// The progress of one background scan, category by category. The scanner's measuring threads and
// the engine's searches report into it at the same time; the engine turns it into a ScanProgress
// whenever a client polls. Shared by reference (std::shared_ptr) among them for the scan's life.
// Scans that share one walk share its steps: each has a tracker of its own (its id, start, plan and
// error) that follows the tracker the walk reports to.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/ScanProgress.h"

namespace tidora {

// Thread-safe: every operation takes the tracker's own lock and the lock of its steps for its whole
// run (listed once per category), always in that order, and never calls out while holding them.
// Reports for categories the tracker was not built with are ignored. A step's status only moves forward: waiting, running, done. Byte sums
// that would leave the 64-bit range stop at its edge.
class ScanTracker {
public:
    using Clock = std::function<Date()>;

    // `categories` are distinct and give the order of the snapshot's steps; those of `searched`
    // have a search phase of their own and end only after searchFinished. `clock` gives "now".
    ScanTracker(std::string id, std::vector<CleanCategory> categories,
                std::set<CleanCategory> searched, Date startedAt, Clock clock = Date::now);
    ScanTracker(const ScanTracker&) = delete;
    ScanTracker& operator=(const ScanTracker&) = delete;

    // The folder or kind of object a category's search is looking at now.
    void searching(CleanCategory category, const std::string& what);
    void searchFinished(CleanCategory category);
    // For each category of `categories`: its number of items to measure is known, and grows by
    // counts[category] (0 when absent). Counts of other categories are ignored.
    void listed(const std::map<CleanCategory, std::int64_t>& counts,
                const std::set<CleanCategory>& categories);
    void measuring(CleanCategory category, const std::string& path);
    // One listed candidate is measured; `item` is the plan item it became, none when dropped.
    void measured(CleanCategory category, const std::optional<PlanItem>& item);
    // Items found without measuring (added whole).
    void found(CleanCategory category, const std::vector<PlanItem>& items);
    // Ends the scan: every step not yet done becomes done. May be called again. A tracker sharing
    // its steps ends them for every tracker that shares them: call it once the walk is over.
    void finish(std::optional<std::string> planID, std::optional<std::string> error);

    // From now on this tracker shows the steps of `walk`'s tracker, which a walk shared with this
    // scan reports to: a report to either is seen in both. Both were built with the same categories
    // and searched set, nothing has been reported to this one, and `walk` never follows another.
    void follow(const ScanTracker& walk);

    ScanProgress snapshot() const;

private:
    struct State {
        ScanProgress::Step step;
        bool searched = false;
        bool searchDone = false;
        bool listed = false;
    };

    // The steps of every category, shared by the trackers of scans that share one walk.
    struct Steps {
        std::mutex lock;
        std::map<CleanCategory, State> states;
    };

    // Runs one report for a category under the lock: start, change, completion test.
    template <class Change>
    void report(CleanCategory category, Change change);
    static double fraction(const State& state);
    std::shared_ptr<Steps> steps() const;

    // Guards the members below it.
    mutable std::mutex m_lock;
    const std::string m_id;
    const Date m_startedAt;
    const std::vector<CleanCategory> m_order;
    const Clock m_clock;
    std::shared_ptr<Steps> m_steps;
    std::optional<std::string> m_planID;
    std::optional<std::string> m_error;
    bool m_finished = false;
};

}  // namespace tidora

#pragma once
// Scans asked for at the same time share their walk. The costly part of a scan (the rule scan, the
// engine's searches, the user's rules and learning) depends only on its options, so a scan whose
// options equal those of a walk still waiting for its turn joins that walk instead of queueing one
// of its own; each scan then makes its own plan from the shared result. At most a few walks run at
// once; the others wait in the order they were asked for. Scans owns one.
//
// A scan never joins a walk that has already started: the walk it gets begins after it was asked
// for, so it sees every change made to the disk before that.
//
// Threading: walk() may be called from any thread, several calls at once. The walk runs at utility
// priority (WorkPriority) on a thread that one of the scans sharing it starts and waits for, never
// under the lock; nothing is left running once every call has returned.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/CleaningSettings.h"

namespace tidora {

class ScanWalks {
public:
    // What a walk found, before each scan's own steps (rescan merge, order, storing the plan).
    struct Walked {
        Date startedAt;
        CleaningSettings settings;
        std::vector<PlanItem> items;
        std::vector<SkipNote> skipped;
    };
    // The walk itself, for options whose basePlanID is absent; reports to the tracker when given.
    using Walk = std::function<Walked(const ScanOptions& options, ScanTracker* tracker)>;

    // `maxRunning` below 1 is taken as 1.
    ScanWalks(Walk walk, std::size_t maxRunning);
    ScanWalks(const ScanWalks&) = delete;
    ScanWalks& operator=(const ScanWalks&) = delete;

    // The result of a walk with these options (basePlanID aside) that starts after this call: joins
    // the waiting walk with equal options or queues a new one, waits for its turn and its end, and
    // runs it on this thread unless another scan sharing it does. The first tracker given to a walk
    // gets its reports; every later one follows that tracker (ScanTracker::follow), so `tracker`
    // must live until this returns. Rethrows what the walk threw.
    std::shared_ptr<const Walked> walk(const ScanOptions& options, ScanTracker* tracker);

    // Blocks until `scans` calls, or more, wait for walks that have not started. For tests.
    void waitUntilQueued(std::size_t scans) const;

private:
    struct Shared {
        ScanOptions options;
        // Wakes the calls that share the walk when it is admitted and when it is done.
        std::condition_variable changed;
        // The tracker the walk reports to: the first one given.
        ScanTracker* tracker = nullptr;
        // Calls that joined it while it waited.
        std::size_t scans = 0;
        // Admitted: it may start. Taken: a call runs it.
        bool admitted = false;
        bool taken = false;
        bool done = false;
        std::shared_ptr<const Walked> result;
        std::exception_ptr failure;
    };

    // Lets waiting walks start while fewer than the limit run. Called with the lock held.
    void admit();

    const Walk m_walk;
    const std::size_t m_maxRunning;

    mutable std::mutex m_mutex;
    // Wakes waitUntilQueued().
    mutable std::condition_variable m_queued;
    // Walks not yet admitted, in the order they were asked for.
    std::list<std::shared_ptr<Shared>> m_waiting;
    std::size_t m_running = 0;
    // Calls that wait for walks that have not started.
    std::size_t m_queuedScans = 0;
};

}  // namespace tidora

#pragma once
// Background scans: each runs on a thread of its own with a tracker that clients poll by the scan's
// id. Scans owns one and hands it the scan to run; a scan's progress can be asked for at least
// an hour after it started, whether it has finished or not.
//
// Threading: every call may come from any thread; one lock of its own guards the jobs and the
// threads, never held while a scan runs. The destructor waits for the scans still running, so the
// owner declares it after everything a scan uses.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/ScanProgress.h"

namespace tidora {

class ScanJobs {
public:
    using Clock = std::function<Date()>;
    // Runs one scan, reporting into the tracker, and returns the id of the plan it stored. Called
    // on the scan's thread; whatever it throws becomes the scan's error.
    using Scan = std::function<std::string(ScanTracker& tracker)>;

    // Seconds a scan's progress is kept at least.
    static constexpr double retention = 3'600;

    explicit ScanJobs(Clock clock);
    // Waits for the scans still running.
    ~ScanJobs();
    ScanJobs(const ScanJobs&) = delete;
    ScanJobs& operator=(const ScanJobs&) = delete;

    // Starts `scan` on a thread of its own under a fresh id, with a tracker of the given steps
    // (see ScanTracker), and returns its first progress, every step waiting. Jobs an hour old go
    // first, finished or not, and the threads of finished scans are joined.
    ScanProgress start(std::vector<CleanCategory> categories, std::set<CleanCategory> searched,
                       Scan scan);
    // Throws BMError plan_not_found "No scan <id> (scans are kept for an hour)" for an unknown id.
    ScanProgress progress(const std::string& id) const;
    // Blocks until every scan started so far has ended (its progress finished).
    void waitUntilIdle() const;

private:
    struct Job {
        std::shared_ptr<ScanTracker> tracker;
        Date started;
    };
    // A scan's thread; done is set as its last step, so joining it then never waits long.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    const Clock m_clock;
    mutable std::mutex m_mutex;
    // Signalled each time a scan ends.
    mutable std::condition_variable m_ended;
    std::map<std::string, Job> m_jobs;
    std::vector<Worker> m_workers;
    // Scans started and not yet ended.
    std::size_t m_running = 0;
};

}  // namespace tidora

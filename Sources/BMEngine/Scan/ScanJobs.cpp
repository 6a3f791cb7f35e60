#include "BMEngine/Scan/ScanJobs.h"

#include <exception>
#include <utility>

#include "BMEngine/ShortID.h"
#include "BMProtocol/BMError.h"

namespace tidora {

ScanJobs::ScanJobs(Clock clock) : m_clock(std::move(clock)) {}

ScanJobs::~ScanJobs() {
    std::vector<Worker> workers;
    {
        const std::lock_guard lock(m_mutex);
        workers = std::move(m_workers);
    }
    for (Worker& worker : workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

ScanProgress ScanJobs::start(std::vector<CleanCategory> categories,
                             std::set<CleanCategory> searched, Scan scan) {
    const std::lock_guard lock(m_mutex);
    const Date now = m_clock();
    // A job an hour old goes, finished or not; a scan still running stores its plan all the same.
    std::erase_if(
        m_jobs, [&](const auto& job) { return now.secondsSince(job.second.started) >= retention; });
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });

    const std::string id = shortID();
    auto tracker =
        std::make_shared<ScanTracker>(id, std::move(categories), std::move(searched), now, m_clock);
    // Taken before the scan starts, so that it shows every step waiting.
    const ScanProgress started = tracker->snapshot();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, scan = std::move(scan), tracker, done] {
        std::optional<std::string> planID;
        std::optional<std::string> error;
        try {
            planID = scan(*tracker);
        } catch (const std::exception& failure) {
            // A scan fails only when something unforeseen (memory) gives out.
            error = failure.what();
        }
        tracker->finish(planID, error);
        {
            const std::lock_guard ended(m_mutex);
            --m_running;
        }
        m_ended.notify_all();
        // Last, so that joining the thread once this is set never waits for the lock held then.
        done->store(true);
    });
    ++m_running;
    m_workers.push_back(Worker{std::move(thread), std::move(done)});
    m_jobs[id] = Job{tracker, now};
    return started;
}

void ScanJobs::waitUntilIdle() const {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [&] { return m_running == 0; });
}

ScanProgress ScanJobs::progress(const std::string& id) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end()) {
        throw BMError(BMErrorCode::planNotFound, "No scan " + id + " (scans are kept for an hour)");
    }
    return found->second.tracker->snapshot();
}

}  // namespace tidora

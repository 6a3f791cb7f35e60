#pragma once
// The pool the drive extension runs its jobs on: a fixed number of threads taking jobs in the order
// they were given. Every job given is run exactly once: the threads drain the queue before they
// end, and a job given after stop() runs at once on the caller's thread. Once stop() has returned,
// every cancellation made by jobCancellation() is set, so such a job's cloud calls fail at once and
// it still answers.
//
// Thread-safe. stop() (and the destructor) must not be called from one of the pool's own jobs.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "BMCloud/Cancellation.h"

namespace tidora::drive {

class DriveWorkers {
public:
    using Job = std::function<void()>;

    static constexpr int defaultThreads = 16;

    explicit DriveWorkers(int threads = defaultThreads);
    ~DriveWorkers();
    DriveWorkers(const DriveWorkers&) = delete;
    DriveWorkers& operator=(const DriveWorkers&) = delete;

    // Queues the job; returns at once (see above for a stopped pool). A job must not throw.
    void submit(Job job);
    // Runs what is queued, then joins the threads and sets every job cancellation. A second call
    // does nothing.
    void stop();

    // A fresh flag for one job: set by its own cancel(), and once the pool has stopped (at once when
    // it has).
    Cancellation jobCancellation() const { return m_stopped.child(); }

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    const Cancellation m_stopped = Cancellation::make();
};

}  // namespace tidora::drive

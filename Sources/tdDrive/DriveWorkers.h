#pragma once
// The pool the drive extension runs its jobs on: a fixed number of threads taking jobs in the order
// they were given. Every job given is run exactly once: the threads drain the queue before they
// end, and a job given after stop() runs at once on the caller's thread (its cancellation is set
// by then, so its cloud calls fail at once and it still answers).
//
// Thread-safe. stop() (and the destructor) must not be called from one of the pool's own jobs.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
    // Runs what is queued, then joins the threads. A second call does nothing.
    void stop();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tidora::drive

/*
 * A fixed set of threads shares one FIFO deque under one mutex. submit() appends a job and wakes
 * one thread. serve() pops jobs and runs them outside the lock. stop() marks the pool stopping,
 * wakes all threads, joins them, and only then cancels m_stopped, so every job cancellation is set
 * after the queue is drained.
 */
#include "tdDrive/DriveWorkers.h"

#include <algorithm>

namespace tidora::drive {

DriveWorkers::DriveWorkers(int threads) {
    // A zero or negative count still gives one thread; for example, DriveWorkers(0) runs a single
    // worker.
    const int count = std::max(1, threads);
    m_threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) m_threads.emplace_back([this] { serve(); });
}

DriveWorkers::~DriveWorkers() { stop(); }

void DriveWorkers::submit(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_queue.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    job();
}

void DriveWorkers::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) thread.join();
    m_threads.clear();
    m_stopped.cancel();
}

void DriveWorkers::serve() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The queue can only be empty here while stopping, so a thread leaves only once
            // nothing is queued.
            if (m_queue.empty()) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        job();
    }
}

}  // namespace tidora::drive

/*
 * Queues walks keyed by their options with basePlanID cleared, and folds equal requests that are
 * still waiting into one Shared record. admit() moves at most m_maxRunning records from m_waiting
 * into the running set. Every caller waits on its record's condition variable. The first caller to
 * find the record admitted and not yet taken runs the walk outside the lock, stores the result or
 * the exception, and frees its running slot.
 */
#include "BMEngine/Scan/ScanWalks.h"

#include <algorithm>
#include <utility>

#include "BMPlatform/WorkPriority.h"

namespace tidora {

ScanWalks::ScanWalks(Walk walk, std::size_t maxRunning)
    : m_walk(std::move(walk)), m_maxRunning(std::max<std::size_t>(maxRunning, 1)) {}

std::shared_ptr<const ScanWalks::Walked> ScanWalks::walk(const ScanOptions& options,
                                                         ScanTracker* tracker) {
    ScanOptions key = options;
    // Only the scan's own steps read the plan it refreshes.
    key.basePlanID.reset();

    std::unique_lock lock(m_mutex);
    // Only walks still in m_waiting can be joined; an admitted walk has already left the list, so
    // a later equal request queues a fresh walk.
    const auto waiting =
        std::find_if(m_waiting.begin(), m_waiting.end(),
                     [&](const std::shared_ptr<Shared>& shared) { return shared->options == key; });
    const std::shared_ptr<Shared> shared =
        waiting != m_waiting.end() ? *waiting : std::make_shared<Shared>();
    if (waiting == m_waiting.end()) {
        shared->options = std::move(key);
        m_waiting.push_back(shared);
    }
    if (tracker != nullptr) {
        // Nothing has reported to either tracker yet: the walk has not started.
        if (shared->tracker == nullptr) {
            shared->tracker = tracker;
        } else {
            tracker->follow(*shared->tracker);
        }
    }
    ++shared->scans;
    // m_queuedScans counts callers whose walk is not yet admitted; admit() subtracts a walk's
    // scans when it leaves the queue.
    ++m_queuedScans;
    m_queued.notify_all();
    admit();

    // Callers that do not run the walk sleep here until it is done, woken by admit() and by the
    // runner's notify.
    shared->changed.wait(lock,
                         [&] { return shared->done || (shared->admitted && !shared->taken); });
    if (!shared->done) {
        shared->taken = true;
        lock.unlock();
        std::shared_ptr<const Walked> result;
        std::exception_ptr failure;
        try {
            // At utility priority, so that the agent's quick answers come first.
            result = std::make_shared<const Walked>(
                WorkPriority::atUtility([&] { return m_walk(shared->options, shared->tracker); }));
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        shared->result = std::move(result);
        shared->failure = failure;
        shared->done = true;
        shared->changed.notify_all();
        // The slot is freed before admit() so the next waiting walk can start at once.
        --m_running;
        admit();
        lock.unlock();
    }
    // Every sharer, the runner included, returns the same result pointer or rethrows the same
    // exception.
    if (shared->failure) std::rethrow_exception(shared->failure);
    return shared->result;
}

void ScanWalks::admit() {
    while (m_running < m_maxRunning && !m_waiting.empty()) {
        const std::shared_ptr<Shared> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        next->admitted = true;
        m_queuedScans -= next->scans;
        ++m_running;
        next->changed.notify_all();
    }
}

void ScanWalks::waitUntilQueued(std::size_t scans) const {
    std::unique_lock lock(m_mutex);
    m_queued.wait(lock, [&] { return m_queuedScans >= scans; });
}

}  // namespace tidora

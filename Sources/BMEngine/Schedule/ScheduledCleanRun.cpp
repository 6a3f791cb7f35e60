#include "BMEngine/Schedule/ScheduledCleanRun.h"

#include <utility>

namespace tidora {

ScheduledCleanRun::~ScheduledCleanRun() {
    std::thread thread;
    {
        const std::lock_guard lock(m_mutex);
        thread = std::move(m_thread);
    }
    if (thread.joinable()) thread.join();
}

bool ScheduledCleanRun::begin() {
    const std::lock_guard lock(m_mutex);
    if (m_running) return false;
    m_running = true;
    return true;
}

void ScheduledCleanRun::end() {
    {
        const std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_ended.notify_all();
}

void ScheduledCleanRun::waitUntilIdle() const {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [&] { return !m_running; });
}

bool ScheduledCleanRun::isRunning() const {
    const std::lock_guard lock(m_mutex);
    return m_running;
}

void ScheduledCleanRun::launch(std::function<void()> work) {
    const std::lock_guard lock(m_mutex);
    // The earlier run has ended (the flag was free), so this join waits for its last steps only.
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // The automatic clean records its own failures; nothing may leave the thread.
        }
    });
}

}  // namespace tidora

/*
 * Runs posted work on one owned thread, in the order it was posted. post appends under the mutex
 * and notifies, and loop takes the front item and runs it with the mutex released. The destructor
 * sets m_closing, which ends the loop and leaves any queued items unrun.
 */
#include "BMPlatform/SerialQueue.h"

namespace tidora {

SerialQueue::SerialQueue() : m_thread([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> work) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing) return;
        m_work.push_back(std::move(work));
    }
    m_changed.notify_all();
}

void SerialQueue::loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_work.empty(); });
        if (m_closing) return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Work runs unlocked, so it may itself post without deadlock.
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace tidora

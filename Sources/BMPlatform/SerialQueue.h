#pragma once
// Stand-in for the platform's main dispatch queue: work posted to it runs one item at a time, in
// the order posted, on a thread the queue owns. The agent runs its approval presenter there, so
// that opening the application never holds up the request that filed the approval.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tidora {

class SerialQueue {
public:
    SerialQueue();
    // Waits for the work that is running; work not yet started is dropped.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `work` and returns at once. `work` must not throw. Safe from any thread; work posted
    // while the queue is being destroyed is dropped.
    void post(std::function<void()> work);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    bool m_closing = false;
    std::thread m_thread;
};

}  // namespace tidora

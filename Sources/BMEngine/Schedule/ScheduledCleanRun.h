#pragma once
// Whether the automatic clean is running, and the thread of a run the application started. At most
// one run at a time: the agent's timer and the application's "clean now" both take the flag before
// they run. AutomaticClean owns one. Every call may come from any thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tidora {

class ScheduledCleanRun {
public:
    ScheduledCleanRun() = default;
    // Waits for a run started with launch() to end.
    ~ScheduledCleanRun();
    ScheduledCleanRun(const ScheduledCleanRun&) = delete;
    ScheduledCleanRun& operator=(const ScheduledCleanRun&) = delete;

    // Takes the running flag; false when a run holds it already.
    bool begin();
    // Gives the flag back.
    void end();
    bool isRunning() const;
    // Blocks until no run holds the flag.
    void waitUntilIdle() const;
    // Runs `work` on a thread of its own; the caller has taken the flag, and `work` gives it back
    // on every path. Exceptions end in the thread. Waits first for the thread of the earlier run,
    // which has given the flag back already.
    void launch(std::function<void()> work);

private:
    mutable std::mutex m_mutex;
    // Signalled when the flag is given back.
    mutable std::condition_variable m_ended;
    bool m_running = false;
    std::thread m_thread;
};

}  // namespace tidora

#pragma once
// A timer clock that stands still until the test moves it; timers sleeping on it wake when it
// passes their deadline. The test can wait until a timer sleeps again (it has done all that was
// due) and until a sleep ended for a stop.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stop_token>

#include "BMPlatform/RepeatingTimer.h"

namespace tidora::testing {

class ManualTimerClock final : public TimerClock {
public:
    TimePoint now() const override {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool sleepUntil(TimePoint deadline, std::stop_token stop) const override {
        std::unique_lock lock(m_mutex);
        const auto sleeper = m_sleepers.insert(deadline);
        m_changed.notify_all();
        const bool reached = m_changed.wait(lock, stop, [&] { return m_now >= deadline; });
        m_sleepers.erase(sleeper);
        if (!reached) ++m_stopped;
        m_changed.notify_all();
        return reached;
    }

    void advance(std::chrono::steady_clock::duration by) {
        {
            const std::lock_guard lock(m_mutex);
            m_now += by;
        }
        m_changed.notify_all();
    }

    // Blocks until a thread sleeps on the clock until a deadline still ahead: the timer on it has
    // started every fire that was due and waits for the next one.
    void waitForSleeper() const {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_sleepers.empty() && *m_sleepers.rbegin() > m_now; });
    }

    // Blocks until `count` threads, or more, sleep on the clock and none of them is due: every
    // timer on it has started each fire that was due and waits for its next one. The earliest
    // deadline they sleep until.
    TimePoint waitForSleepers(std::size_t count) const {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock,
                       [&] { return m_sleepers.size() >= count && *m_sleepers.begin() > m_now; });
        return *m_sleepers.begin();
    }

    // Blocks until a sleep has ended because its stop was requested.
    void waitForStoppedSleep() const {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped > 0; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    TimePoint m_now{};
    // The deadlines of the threads sleeping now.
    mutable std::multiset<TimePoint> m_sleepers;
    mutable std::size_t m_stopped = 0;
};

}  // namespace tidora::testing

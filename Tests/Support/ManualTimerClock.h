#pragma once
// A timer clock that stands still until the test moves it; timers sleeping on it wake when it
// passes their deadline.

#include <chrono>
#include <condition_variable>
#include <mutex>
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
        return m_changed.wait(lock, stop, [&] { return m_now >= deadline; });
    }

    void advance(std::chrono::steady_clock::duration by) {
        {
            const std::lock_guard lock(m_mutex);
            m_now += by;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    TimePoint m_now{};
};

}  // namespace tidora::testing

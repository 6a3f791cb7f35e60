#pragma once
// Stand-in for the platform's repeating dispatch timers: a thread of its own that sleeps until each
// deadline and then starts the timer's work on a fresh thread, without waiting for it, so that a
// slow run may overlap the next fire. The agent arms its purge, schedule and cloud timers with it.
//
// What it cannot do as the platform does: it has no leeway to coalesce wake-ups (it fires at the
// deadline), and fires missed while the machine slept are folded into one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tidora {

// What timers measure time with and sleep on. The system clock follows the steady clock; tests
// give a manual one that they move by hand. Safe to use from several threads.
class TimerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~TimerClock() = default;
    virtual TimePoint now() const = 0;
    // Blocks until now() has reached `deadline` or a stop is requested on `stop`; false when it
    // returns for the stop.
    virtual bool sleepUntil(TimePoint deadline, std::stop_token stop) const = 0;

    // The steady clock of the machine; lives as long as the process.
    static const TimerClock& system();
};

class RepeatingTimer {
public:
    using Duration = std::chrono::steady_clock::duration;

    // Arms the timer: the first fire `firstDelay` after now, then every `interval` (counted from
    // the deadlines, so fires do not drift). Each fire runs `work` on a new thread. `work` must
    // not throw; `clock` must outlive the timer.
    RepeatingTimer(const TimerClock& clock, Duration firstDelay, Duration interval,
                   std::function<void()> work);
    // Stops.
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // No fire after this returns; waits for the runs of `work` that are still going. May be
    // called again later; never from a run of `work`, nor from two threads at once.
    void stop();

    // Fires so far (a run started for each).
    std::size_t fires() const;

private:
    struct Run {
        std::thread thread;
        std::shared_ptr<bool> done;
    };

    void loop(std::stop_token stop, TimerClock::TimePoint deadline);
    void startRun();

    const TimerClock& m_clock;
    const Duration m_interval;
    const std::function<void()> m_work;

    mutable std::mutex m_mutex;
    std::vector<Run> m_runs;
    std::size_t m_fires = 0;
    std::jthread m_thread;
};

}  // namespace tidora

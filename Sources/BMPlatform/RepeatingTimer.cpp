#include "BMPlatform/RepeatingTimer.h"

#include <algorithm>

namespace tidora {

namespace {

class SystemTimerClock final : public TimerClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    bool sleepUntil(TimePoint deadline, std::stop_token stop) const override {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        // Only a stop ends the wait early; the predicate is false until then.
        woken.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

const TimerClock& TimerClock::system() {
    static const SystemTimerClock clock;
    return clock;
}

RepeatingTimer::RepeatingTimer(const TimerClock& clock, Duration firstDelay, Duration interval,
                               std::function<void()> work)
    : m_clock(clock), m_interval(std::max(interval, Duration(1))), m_work(std::move(work)) {
    const TimerClock::TimePoint first = m_clock.now() + firstDelay;
    m_thread = std::jthread([this, first](std::stop_token stop) { loop(std::move(stop), first); });
}

RepeatingTimer::~RepeatingTimer() { stop(); }

void RepeatingTimer::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    std::vector<Run> runs;
    {
        const std::lock_guard lock(m_mutex);
        runs = std::move(m_runs);
        m_runs.clear();
    }
    for (Run& run : runs) run.thread.join();
}

std::size_t RepeatingTimer::fires() const {
    const std::lock_guard lock(m_mutex);
    return m_fires;
}

void RepeatingTimer::loop(std::stop_token stop, TimerClock::TimePoint deadline) {
    while (m_clock.sleepUntil(deadline, stop)) {
        startRun();
        deadline += m_interval;
        // Deadlines passed meanwhile (a long sleep of the machine) give no extra fires; one that
        // is due right now still fires.
        const TimerClock::TimePoint now = m_clock.now();
        while (deadline < now) deadline += m_interval;
    }
}

void RepeatingTimer::startRun() {
    const std::lock_guard lock(m_mutex);
    ++m_fires;
    // Finished runs are joined here, so the list holds only the runs still going.
    std::erase_if(m_runs, [](Run& run) {
        if (!*run.done) return false;
        run.thread.join();
        return true;
    });
    auto done = std::make_shared<bool>(false);
    try {
        m_runs.reserve(m_runs.size() + 1);
        m_runs.push_back(Run{std::thread([this, done] {
                                 m_work();
                                 const std::lock_guard finished(m_mutex);
                                 *done = true;
                             }),
                             done});
    } catch (const std::system_error&) {
        // No thread to be had: this fire is lost; the next one tries again.
    }
}

}  // namespace tidora

#pragma once
// The agent's three repeating timers: the quarantine purge, the automatic-clean check and the cloud
// poll. Each fire only starts its work on a thread of its own; the engine's components order the
// work.

#include <chrono>
#include <functional>
#include <memory>

#include "BMPlatform/Logger.h"
#include "BMPlatform/RepeatingTimer.h"

namespace tidora {

class AutomaticClean;
class Quarantine;

namespace agent::AgentTimers {

using namespace std::chrono_literals;

struct Schedule {
    // From arming to the first fire.
    RepeatingTimer::Duration firstDelay;
    // Between fires.
    RepeatingTimer::Duration interval;
};

// The agent's timings; tests shorten them.
struct Schedules {
    Schedule purge{2s, 21'600s};
    Schedule schedule{120s, 900s};
    Schedule cloud{30s, 120s};
};

// Detaches the quarantined items past their retention period; logs "purged <n> expired
// quarantine item(s)" on `agentLog` when n is above 0.
std::unique_ptr<RepeatingTimer> startPurgeTimer(Quarantine& quarantine, Logger agentLog,
                                                Schedule schedule, const TimerClock& clock);

// Runs the automatic clean when it is due; logs "automatic clean <id>: <n> item(s)" on
// `scheduleLog` when one ran.
std::unique_ptr<RepeatingTimer> startScheduleTimer(AutomaticClean& automaticClean,
                                                   Logger scheduleLog, Schedule schedule,
                                                   const TimerClock& clock);

// Polls the cloud drive's account for changes.
std::unique_ptr<RepeatingTimer> startCloudTimer(std::function<void()> poll, Schedule schedule,
                                                const TimerClock& clock);

}  // namespace agent::AgentTimers
}  // namespace tidora

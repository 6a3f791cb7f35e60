/*
 * Builds the agent's three repeating timers, each a RepeatingTimer on the given clock with its
 * schedule's first delay and interval. The purge and automatic-clean timers catch every
 * std::exception inside their own callback, so none leaves the timer's thread. The cloud timer
 * runs the caller's poll exactly as given, so that poll must catch its own exceptions, as the
 * agent's does. The quarantine and the automatic clean are held by reference, so they must outlive
 * their timers; the agent's destructor resets the timers before the engine for this reason.
 */
#include "TidoraAgent/AgentTimers.h"

#include <exception>
#include <string>

#include "BMEngine/Quarantine/Quarantine.h"
#include "BMEngine/Schedule/AutomaticClean.h"

namespace tidora::agent::AgentTimers {

// The quarantine is captured by reference and the logger by value, so the logger may go once this
// returns but the quarantine may not.
std::unique_ptr<RepeatingTimer> startPurgeTimer(Quarantine& quarantine, Logger agentLog,
                                                Schedule schedule, const TimerClock& clock) {
    return std::make_unique<RepeatingTimer>(
        clock, schedule.firstDelay, schedule.interval, [&quarantine, agentLog] {
            try {
                // The count of items detached; 0 logs nothing, so a purge with nothing expired
                // stays silent.
                const std::int64_t detached = quarantine.purgeExpired();
                if (detached > 0) {
                    agentLog.notice("purged " + std::to_string(detached) +
                                    " expired quarantine item(s)");
                }
            } catch (const std::exception&) {
                // Failures of the timer's purge are ignored; the next fire tries again.
            }
        });
}

std::unique_ptr<RepeatingTimer> startScheduleTimer(AutomaticClean& automaticClean,
                                                   Logger scheduleLog, Schedule schedule,
                                                   const TimerClock& clock) {
    return std::make_unique<RepeatingTimer>(
        clock, schedule.firstDelay, schedule.interval, [&automaticClean, scheduleLog] {
            try {
                // runIfDue gives nothing when no clean is due, which is most fires.
                if (const auto summary = automaticClean.runIfDue()) {
                    scheduleLog.notice("automatic clean " + summary->id + ": " +
                                       std::to_string(summary->items.size()) + " item(s)");
                }
            } catch (const std::exception& error) {
                // The automatic clean records a failed run in the schedule state; nothing escapes
                // the timer's thread.
                scheduleLog.error(std::string("automatic clean failed: ") + error.what());
            }
        });
}

// The poll is moved in unwrapped: anything it throws is the caller's to handle.
std::unique_ptr<RepeatingTimer> startCloudTimer(std::function<void()> poll, Schedule schedule,
                                                const TimerClock& clock) {
    return std::make_unique<RepeatingTimer>(clock, schedule.firstDelay, schedule.interval,
                                            std::move(poll));
}

}  // namespace tidora::agent::AgentTimers

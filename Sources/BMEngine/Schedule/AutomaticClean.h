#pragma once
// The automatic clean: its status (interval, last run, next run), the run the agent's timer makes
// when it is due, and the run the application starts at once. A run scans the default categories
// and cleans only what is pre-selected and safe to clean without a person, each item in its
// default way, then records the run in the schedule state. Owns the running flag and the thread of
// a run the application started (ScheduledCleanRun): at most one run at a time. Every call may
// come from any thread.

#include <functional>
#include <memory>
#include <optional>

#include "BMCoding/Date.h"
#include "BMEngine/Clean/Cleaning.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Scan/Scans.h"
#include "BMEngine/Schedule/ScheduledCleanRun.h"
#include "BMEngine/Settings/Settings.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/Operation.h"

namespace tidora {

class AutomaticClean {
public:
    struct Collaborators {
        // Absent when the history database could not be opened.
        std::shared_ptr<OperationStore> store;
        const Settings& settings;
        Scans& scans;
        Cleaning& cleaning;
        PlanStore& plans;
        std::function<Date()> clock;
    };

    explicit AutomaticClean(Collaborators collaborators);
    AutomaticClean(const AutomaticClean&) = delete;
    AutomaticClean& operator=(const AutomaticClean&) = delete;

    // Never fails: an unreadable stored state counts as the fresh one.
    ScheduleStatus scheduleStatus() const;
    // Runs the automatic clean when it is due and nothing else runs it; its summary, or nothing.
    std::optional<OperationSummary> runIfDue();
    // Starts the automatic clean on a thread of its own unless one runs; answers at once.
    ScheduleStatus start();

    ScheduledCleanRun& running() { return m_running; }

private:
    // The run itself; the caller has taken the running flag, which it gives back.
    std::optional<OperationSummary> perform();
    // The stored schedule state, or the fresh one when there is none or it cannot be read.
    ScheduleStatus storedState() const;

    const Collaborators m_with;
    // Last, so that a run the application started ends before what it uses goes.
    ScheduledCleanRun m_running;
};

}  // namespace tidora

/*
 * Decides when the automatic clean is due and runs it. A status is built from the stored schedule
 * state plus the current settings, and the next run is counted from the later of enabling and the
 * last run. runIfDue and start both take the running flag before perform, and perform gives it
 * back through RunFlag on every exit. A run scans, keeps only the items cleansAutomatically
 * accepts, cleans them in automatic mode, stores the outcome and removes the plan it scanned.
 */
#include "BMEngine/Schedule/AutomaticClean.h"

#include <algorithm>
#include <utility>

#include "BMProtocol/BMConstants.h"

namespace tidora {

namespace {

// The actor the clean records for scheduled runs, distinct from a person or another client.
const ClientInfo scheduleActor{ClientKind::schedule, "Scheduled clean",
                               std::string(BMConstants::version)};

// What the automatic clean may take without a person.
bool cleansAutomatically(const PlanItem& item) {
    const bool dockerVolume = item.docker && item.docker->kind == DockerItem::Kind::volume;
    const bool restoredBefore =
        item.learning && item.learning->source == LearningNote::Source::restored;
    // Everything must hold: pre-selected, autonomy auto, no running app, no files owned by others,
    // no Docker volume, not an application or large file, and not something the user restored
    // before.
    return item.selected && item.autonomy == Autonomy::auto_ && !item.runningApp &&
           item.foreignOwnedFiles.value_or(0) == 0 && !dockerVolume &&
           item.category != CleanCategory::applications &&
           item.category != CleanCategory::largeFiles && !restoredBefore;
}

// Gives the running flag back on every way out.
class RunFlag {
public:
    // Does not take the flag; it only gives it back when the run ends.
    explicit RunFlag(ScheduledCleanRun& run) : m_run(run) {}
    ~RunFlag() { m_run.end(); }
    RunFlag(const RunFlag&) = delete;
    RunFlag& operator=(const RunFlag&) = delete;

private:
    ScheduledCleanRun& m_run;
};

}  // namespace

AutomaticClean::AutomaticClean(Collaborators collaborators) : m_with(std::move(collaborators)) {}

ScheduleStatus AutomaticClean::storedState() const {
    if (!m_with.store) return ScheduleStatus{};
    try {
        return m_with.store->scheduleState().value_or(ScheduleStatus{});
    } catch (const std::exception&) {
        // An unreadable state is the fresh one.
        return ScheduleStatus{};
    }
}

ScheduleStatus AutomaticClean::scheduleStatus() const {
    ScheduleStatus status = storedState();
    status.schedule = m_with.settings.cleaningSettings().schedule;
    status.running = m_running.isRunning();
    status.nextRunAt.reset();
    // With no interval nothing is due. Otherwise, for example, enabledAt at second 100, last run
    // at second 50 and an interval of 3600 give a next run at second 3700.
    if (const std::optional<double> interval = status.schedule.interval()) {
        Date base;
        if (!status.lastRunAt) {
            // When neither a run nor enabling is recorded, the base is now, so the next run stays
            // one interval ahead of each check.
            base = status.enabledAt.value_or(m_with.clock());
        } else {
            base = status.enabledAt ? std::max(*status.enabledAt, *status.lastRunAt)
                                    : *status.lastRunAt;
        }
        status.nextRunAt = base.addingSeconds(*interval);
    }
    return status;
}

std::optional<OperationSummary> AutomaticClean::runIfDue() {
    const ScheduleStatus status = scheduleStatus();
    if (status.running || !status.nextRunAt || *status.nextRunAt > m_with.clock())
        return std::nullopt;
    // The flag is taken in one step with the check that nothing holds it, so that the timer and
    // the application cannot start two runs.
    if (!m_running.begin()) return std::nullopt;
    return perform();
}

ScheduleStatus AutomaticClean::start() {
    // When a run holds the flag already, nothing starts and the status shows it running.
    if (m_running.begin()) m_running.launch([this] { perform(); });
    return scheduleStatus();
}

std::optional<OperationSummary> AutomaticClean::perform() {
    const RunFlag flag(m_running);
    ScanOptions options;
    options.minSizeBytes = 1;
    const CleanPlan plan = m_with.scans.scan(options);

    std::vector<std::string> chosen;
    for (const PlanItem& item : plan.items) {
        if (cleansAutomatically(item)) chosen.push_back(item.id);
    }

    // Reset first, so a run that chooses nothing is still recorded with zero bytes, no items and
    // no error.
    ScheduleStatus state = storedState();
    state.lastRunAt = m_with.clock();
    state.lastError.reset();
    state.lastOperationID.reset();
    state.lastFreedBytes = 0;
    state.lastItemCount = 0;

    std::optional<OperationSummary> result;
    if (!chosen.empty()) {
        CleanRequest request;
        request.planID = plan.id;
        request.itemIDs = std::move(chosen);
        request.mode = CleanMode::automatic;
        try {
            result = m_with.cleaning.clean(request, scheduleActor);
            state.lastOperationID = result->id;
            state.lastFreedBytes = result->reclaimedBytes;
            for (const OperationItem& item : result->items) {
                // Only items that ended done count; the freed bytes come from the summary as a
                // whole.
                if (item.status == ItemStatus::done) ++state.lastItemCount;
            }
        } catch (const std::exception& failure) {
            // A failed clean is recorded in the state and the run returns nothing.
            state.lastError = failure.what();
        }
    }
    if (m_with.store) {
        try {
            m_with.store->saveScheduleState(state);
        } catch (const std::exception&) {
            // The next status shows the run before this one; the clean itself is recorded.
        }
    }

    // The scanned plan is removed on every way out of the clean, since no person will review it.
    m_with.plans.remove(plan.id);
    return result;
}

}  // namespace tidora

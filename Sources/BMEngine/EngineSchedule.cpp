// The automatic clean: when it is due, and the run itself, which scans the default categories and
// cleans only what is pre-selected and safe to clean without a person, each item in its default way.

#include <algorithm>
#include <utility>

#include "BMEngine/EngineSupport.h"

namespace tidora {

namespace {

const ClientInfo scheduleActor{ClientKind::schedule, "Scheduled clean",
                               std::string(BMConstants::version)};

// What the automatic clean may take without a person.
bool cleansAutomatically(const PlanItem& item) {
    const bool dockerVolume = item.docker && item.docker->kind == DockerItem::Kind::volume;
    const bool restoredBefore =
        item.learning && item.learning->source == LearningNote::Source::restored;
    return item.selected && item.autonomy == Autonomy::auto_ && !item.runningApp &&
           item.foreignOwnedFiles.value_or(0) == 0 && !dockerVolume &&
           item.category != CleanCategory::applications &&
           item.category != CleanCategory::largeFiles && !restoredBefore;
}

// Gives the running flag back on every way out.
class RunFlag {
public:
    explicit RunFlag(ScheduledCleanRun& run) : m_run(run) {}
    ~RunFlag() { m_run.end(); }
    RunFlag(const RunFlag&) = delete;
    RunFlag& operator=(const RunFlag&) = delete;

private:
    ScheduledCleanRun& m_run;
};

}  // namespace

ScheduleStatus Engine::scheduleStatus() {
    ScheduleStatus status;
    if (m_store) {
        try {
            status = m_store->scheduleState().value_or(ScheduleStatus{});
        } catch (const std::exception&) {
            // An unreadable state is the fresh one.
            status = ScheduleStatus{};
        }
    }
    status.schedule = cleaningSettings().schedule;
    status.running = m_scheduledClean.isRunning();
    status.nextRunAt.reset();
    if (const std::optional<double> interval = status.schedule.interval()) {
        Date base;
        if (!status.lastRunAt) {
            base = status.enabledAt.value_or(m_clock());
        } else {
            base = status.enabledAt ? std::max(*status.enabledAt, *status.lastRunAt)
                                    : *status.lastRunAt;
        }
        status.nextRunAt = base.addingSeconds(*interval);
    }
    return status;
}

std::optional<OperationSummary> Engine::runScheduledCleanIfDue() {
    const ScheduleStatus status = scheduleStatus();
    if (status.running || !status.nextRunAt || *status.nextRunAt > m_clock()) return std::nullopt;
    // The flag is taken in one step with the check that nothing holds it, so that the timer and
    // the application cannot start two runs.
    if (!m_scheduledClean.begin()) return std::nullopt;
    return performScheduledClean();
}

ScheduleStatus Engine::startScheduledClean() {
    if (m_scheduledClean.begin()) m_scheduledClean.launch([this] { performScheduledClean(); });
    return scheduleStatus();
}

std::optional<OperationSummary> Engine::performScheduledClean() {
    const RunFlag flag(m_scheduledClean);
    ScanOptions options;
    options.minSizeBytes = 1;
    const CleanPlan plan = scan(options);

    std::vector<std::string> chosen;
    for (const PlanItem& item : plan.items) {
        if (cleansAutomatically(item)) chosen.push_back(item.id);
    }

    ScheduleStatus state;
    if (m_store) {
        try {
            state = m_store->scheduleState().value_or(ScheduleStatus{});
        } catch (const std::exception&) {
            state = ScheduleStatus{};
        }
    }
    state.lastRunAt = m_clock();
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
            result = clean(request, scheduleActor);
            state.lastOperationID = result->id;
            state.lastFreedBytes = result->reclaimedBytes;
            for (const OperationItem& item : result->items) {
                if (item.status == ItemStatus::done) ++state.lastItemCount;
            }
        } catch (const std::exception& failure) {
            state.lastError = failure.what();
        }
    }
    if (m_store) {
        try {
            m_store->saveScheduleState(state);
        } catch (const std::exception&) {
            // The next status shows the run before this one; the clean itself is recorded.
        }
    }

    m_plans.remove(plan.id);
    return result;
}

}  // namespace tidora

#pragma once
// The clean-up model's cleaning settings and the automatic clean's schedule. Saves are queued:
// each waits for the ones before it and changes the settings the agent answered last, so that
// two quick changes never send settings that drop the other's. Main thread only.

#include <chrono>
#include <functional>
#include <optional>

#include "BMProtocol/CleaningSettings.h"
#include "TidoraAppCore/CleanContext.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/OperationHistory.h"
#include "TidoraAppCore/QuarantineModel.h"
#include "TidoraAppCore/SaveQueue.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class CleaningSettingsModel {
public:
    using Change = std::function<void(CleaningSettings&)>;

    // All must outlive the model.
    CleaningSettingsModel(CleanContext& context, OperationHistory& history,
                          QuarantineModel& quarantine)
        : m_context(context), m_history(history), m_quarantine(quarantine) {}
    CleaningSettingsModel(const CleaningSettingsModel&) = delete;
    CleaningSettingsModel& operator=(const CleaningSettingsModel&) = delete;

    // The settings the agent answered last; screens write them directly.
    Observable<CleaningSettings>& current() { return m_current; }
    const Observable<CleaningSettings>& current() const { return m_current; }
    const Observable<std::optional<ScheduleStatus>>& schedule() const { return m_schedule; }

    // The Settings screen's save: once the saves before it have ended, `change` applied to the
    // settings the agent answered last is sent and the answer kept; then the schedule status and
    // the quarantine are read again and a purge the agent may have started is followed. A
    // refusal's message goes to errorMessage, the settings stay, and nothing follows.
    Task<void> save(Change change);
    // The queued save alone: throws the refusal, nothing follows.
    Task<void> store(Change change);
    // What follows a save: the schedule status, the quarantine and its purge.
    Task<void> afterSave();
    // The settings; a failure is ignored.
    Task<void> load();
    // The schedule status; a failure is ignored.
    Task<void> loadSchedule();
    // Starts the automatic clean and follows it until it ends, or until 30 polls in a row fail;
    // then the capacity, the history and the quarantine are read again.
    Task<void> runScheduledCleanNow();

    static constexpr std::chrono::milliseconds schedulePollInterval{1000};
    static constexpr int scheduleFailuresTolerated = 30;

private:
    CleanContext& m_context;
    OperationHistory& m_history;
    QuarantineModel& m_quarantine;
    Observable<CleaningSettings> m_current{CleaningSettings::default_};
    Observable<std::optional<ScheduleStatus>> m_schedule;
    SaveQueue<CleaningSettings> m_saves{m_current};
};

}  // namespace tidora::app

/*
 * Holds the settings model's agent calls. A save goes through the queue built on m_current and,
 * only when it succeeds, is followed by a schedule read and a quarantine refresh. The plain reads
 * replace their observable only on success. Running the scheduled clean starts it, polls the
 * schedule status until it stops running or the agent stays silent, then reads the capacity,
 * history and quarantine again. Refusals of user actions go to the shared errorMessage; failed
 * silent reads keep the old state.
 */
#include "TidoraAppCore/CleaningSettingsModel.h"

#include <utility>

#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

// store lets a BMError through, so catching it here means afterSave runs only when the settings
// were accepted.
Task<void> CleaningSettingsModel::save(Change change) {
    try {
        co_await store(std::move(change));
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
        co_return;
    }
    co_await afterSave();
}

// Nothing here catches, so a BMError thrown by send reaches the awaiting caller.
Task<void> CleaningSettingsModel::store(Change change) {
    // Named, not written inside the co_await: GCC 12 destroys such a lambda twice.
    const auto send = [this](CleaningSettings settings) {
        return m_context.agent.call<BMMethod::SetCleaningSettings>(std::move(settings));
    };
    co_await m_saves.save(std::move(change), send);
}

// loadSchedule swallows BMError, so a failed schedule read still lets the quarantine refresh run.
Task<void> CleaningSettingsModel::afterSave() {
    co_await loadSchedule();
    co_await m_quarantine.refresh();
}

Task<void> CleaningSettingsModel::load() {
    try {
        // m_current changes only when the agent answers.
        CleaningSettings settings = co_await m_context.agent.call<BMMethod::GetCleaningSettings>();
        m_current.set(std::move(settings));
    } catch (const BMError&) {
        // The model goes on with the settings it had.
    }
}

Task<void> CleaningSettingsModel::loadSchedule() {
    try {
        ScheduleStatus status = co_await m_context.agent.call<BMMethod::ScheduleStatus>();
        m_schedule.set(std::move(status));
    } catch (const BMError&) {
        // The screens keep the state they had.
    }
}

// A refusal to start returns before polling, so capacity, history and quarantine are not reread.
Task<void> CleaningSettingsModel::runScheduledCleanNow() {
    try {
        ScheduleStatus status = co_await m_context.agent.call<BMMethod::RunScheduledClean>();
        m_schedule.set(std::move(status));
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
        co_return;
    }
    // Counts failed polls in a row; any answered poll resets it to zero.
    int failures = 0;
    // Runs only while a status is held and it says running. With a 1000 ms interval and 30
    // failures tolerated, an agent that stops answering ends the loop after about 30 s.
    while (*m_schedule && m_schedule->value().running) {
        co_await sleepFor(schedulePollInterval);
        try {
            ScheduleStatus status = co_await m_context.agent.call<BMMethod::ScheduleStatus>();
            m_schedule.set(std::move(status));
            failures = 0;
        } catch (const BMError& error) {
            // An agent that stays away would be polled for ever, the clean shown running.
            if (++failures < scheduleFailuresTolerated) continue;
            // Marking the held status as not running ends the while loop on its next check; the
            // message of the last failure is shown.
            m_schedule.update(
                [](std::optional<ScheduleStatus>& status) { status->running = false; });
            m_context.errorMessage.set(error.message);
        }
    }
    // Reached both when the clean ended and when polling gave up.
    m_context.readCapacity();
    co_await m_history.load();
    co_await m_quarantine.refresh();
}

}  // namespace tidora::app

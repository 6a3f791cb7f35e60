#pragma once
// The application's one clean-up model, shared by every screen and window. It owns one model per
// topic the screens divide it by, and hands each out by reference: the clean-up road (scan, plan,
// selection, filters, the clean and its progress, rules and excluded folders), the operation
// history and undo, the quarantine and its purge, the cleaning settings and the schedule; and it
// holds what they share: the message of the last failure, the home volume's capacity and the last
// clean's operation. It holds nothing of the system's state: every value comes from the agent
// and every change goes to it, through the model's own AgentApi (default time-out 30 s).
//
// Main thread only. The asynchronous operations are tasks that the screens start (as roots that
// nobody cancels, or bound to a screen); they interleave where they wait. Failures of agent calls
// end as the agent's message in errorMessage, or are ignored where polls and follow-up reads fail.
//
// Where the plain design would misbehave this model does the sound thing instead: a scan and
// a clean never run together; a clean sends only ids of items the plan holds, and names as
// reviewed what the review list showed plus the selection; an "always" rule selects only an item
// the plan holds; progress polled after a clean has ended is dropped; the automatic clean is
// followed until 30 polls in a row fail; the purge follow-up is the model's own task, so its pauses
// hold whatever becomes of its caller; cleaning-settings saves are queued; a clean's, an undo's
// and the automatic clean's follow-up reads the history and the quarantine again.

#include <optional>
#include <string>
#include <utility>

#include "BMProtocol/Operation.h"
#include "TidoraAppCore/CleanContext.h"
#include "TidoraAppCore/CleanRoad.h"
#include "TidoraAppCore/CleaningSettingsModel.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/OperationHistory.h"
#include "TidoraAppCore/QuarantineModel.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

class CleanModel {
public:
    using CapacityReader = CleanContext::CapacityReader;

    // Reads the capacity once; no agent call. `executor` runs the model's own tasks (the clean's
    // progress follower, the purge follow-up); both must outlive the model.
    CleanModel(MainExecutor& executor, AgentApi& agent, CapacityReader capacityReader)
        : m_context(executor, agent, std::move(capacityReader)) {}
    CleanModel(const CleanModel&) = delete;
    CleanModel& operator=(const CleanModel&) = delete;

    CleanRoad& road() { return m_road; }
    const CleanRoad& road() const { return m_road; }
    OperationHistory& history() { return m_history; }
    const OperationHistory& history() const { return m_history; }
    QuarantineModel& quarantine() { return m_quarantine; }
    const QuarantineModel& quarantine() const { return m_quarantine; }
    CleaningSettingsModel& settings() { return m_settings; }
    const CleaningSettingsModel& settings() const { return m_settings; }

    // Screens write it directly: they clear it, and show their own failures in it.
    Observable<std::optional<std::string>>& errorMessage() { return m_context.errorMessage; }
    const Observable<std::optional<std::string>>& errorMessage() const {
        return m_context.errorMessage;
    }
    const Observable<std::optional<DiskCapacity>>& capacity() const { return m_context.capacity; }
    const Observable<std::optional<OperationSummary>>& lastOperation() const {
        return m_context.lastOperation;
    }
    // The model's agent, for callers that read from it directly.
    AgentApi& client() { return m_context.agent; }

private:
    CleanContext m_context;
    QuarantineModel m_quarantine{m_context};
    OperationHistory m_history{m_context, m_quarantine};
    CleaningSettingsModel m_settings{m_context, m_history, m_quarantine};
    CleanRoad m_road{m_context, m_history, m_quarantine, m_settings};
};

}  // namespace tidora::app

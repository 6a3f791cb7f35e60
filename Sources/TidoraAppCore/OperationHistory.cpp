/*
 * Loads the newest operations from the agent and undoes one. Both coroutines run on the main
 * thread and put agent errors into the shared context's errorMessage. undo then refreshes the last
 * operation, capacity, history and quarantine in that order.
 */
#include "TidoraAppCore/OperationHistory.h"

#include <optional>
#include <utility>

#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

Task<void> OperationHistory::load() {
    try {
        std::vector<OperationSummary> operations =
            co_await m_context.agent.call<BMMethod::History>(limit);
        // Observers hear only when the list differs from what is shown.
        m_operations.set(std::move(operations));
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
}

Task<void> OperationHistory::undo(std::string operationID) {
    m_context.errorMessage.set(std::nullopt);
    std::optional<OperationSummary> undone;
    try {
        undone = co_await m_context.agent.call<BMMethod::Undo>(operationID);
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
    // A failed undo leaves undone empty, so nothing below runs.
    if (!undone) co_return;
    auto& last = m_context.lastOperation;
    // The last clean's operation is replaced only when it is the one undone.
    if (*last && last->value().id == operationID) last.set(std::move(*undone));
    // Capacity is read first. The coroutine then waits for the history reload before refreshing
    // the quarantine.
    m_context.readCapacity();
    co_await load();
    co_await m_quarantine.refresh();
}

}  // namespace tidora::app

#pragma once
// The clean-up model's history: the last operations of every client, and undoing one. Main
// thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/Operation.h"
#include "TidoraAppCore/CleanContext.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/QuarantineModel.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class OperationHistory {
public:
    // Both must outlive the model.
    OperationHistory(CleanContext& context, QuarantineModel& quarantine)
        : m_context(context), m_quarantine(quarantine) {}
    OperationHistory(const OperationHistory&) = delete;
    OperationHistory& operator=(const OperationHistory&) = delete;

    // Newest first, as the agent sends them; screens write the list directly.
    Observable<std::vector<OperationSummary>>& operations() { return m_operations; }
    const Observable<std::vector<OperationSummary>>& operations() const { return m_operations; }

    // Reads the last `limit` operations. A failure leaves the list and puts the message into
    // errorMessage; a success leaves an earlier message in place.
    Task<void> load();
    // Undoes the operation; the last clean's operation shown takes the answer when it is that
    // one; then the history and the quarantine are read again. A failure's message goes to
    // errorMessage and nothing follows.
    Task<void> undo(std::string operationID);

    static constexpr std::int64_t limit = 50;

private:
    CleanContext& m_context;
    QuarantineModel& m_quarantine;
    Observable<std::vector<OperationSummary>> m_operations;
};

}  // namespace tidora::app

// The clean-up model's quarantine: its total, restoring and purging items, following the agent's
// background purge, and the reads of the window's start-up pass.

#include <utility>

#include "BMProtocol/ByteSum.h"
#include "TidoraAppCore/CleanModel.h"

namespace tidora::app {

// Sums every quarantined item's size with addBytes; an empty quarantine gives 0.
std::int64_t CleanModel::quarantineBytes() const {
    std::int64_t total = 0;
    for (const QuarantinedItem& item : *m_quarantine) total = addBytes(total, item.sizeBytes);
    return total;
}

// Only items this operation quarantined that reached done are referenced. Skipped or failed items,
// and items with other actions, are left out, so the result may be empty.
std::vector<QuarantineReference> CleanModel::quarantinedReferences(
    const OperationSummary& operation) {
    std::vector<QuarantineReference> references;
    for (const OperationItem& item : operation.items) {
        if (item.action == ItemAction::quarantine && item.status == ItemStatus::done) {
            references.push_back(
                QuarantineReference{.operationID = operation.id, .itemID = item.itemID});
        }
    }
    return references;
}

Task<void> CleanModel::restoreQuarantined(std::vector<QuarantineReference> references) {
    // Runs one restore or purge at a time: while one runs, or with nothing to send, the call
    // returns and changes nothing.
    if (*m_isUpdatingQuarantine || references.empty()) co_return;
    m_isUpdatingQuarantine.set(true);
    try {
        std::vector<QuarantinedItem> remaining =
            co_await m_agent.call<BMMethod::RestoreQuarantined>(std::move(references));
        m_quarantine.set(std::move(remaining));
        readCapacity();
        co_await refreshLastOperation();
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    // The flag is cleared after success and after an agent error alike, so a failure does not
    // block later updates.
    m_isUpdatingQuarantine.set(false);
}

Task<void> CleanModel::purgeQuarantined(std::vector<QuarantineReference> references) {
    if (*m_isUpdatingQuarantine || references.empty()) co_return;
    m_isUpdatingQuarantine.set(true);
    try {
        std::vector<QuarantinedItem> remaining =
            co_await m_agent.call<BMMethod::PurgeQuarantined>(std::move(references));
        m_quarantine.set(std::move(remaining));
        co_await refreshLastOperation();
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    m_isUpdatingQuarantine.set(false);
    // The purge status is polled even after a failed call.
    co_await followPurge();
}

Task<void> CleanModel::refreshLastOperation() {
    // Without a last operation there is nothing to read again.
    if (!*m_lastOperation) co_return;
    const std::string id = m_lastOperation->value().id;
    try {
        OperationSummary operation = co_await m_agent.call<BMMethod::GetOperation>(id);
        m_lastOperation.set(std::move(operation));
    } catch (const BMError&) {
        // The record shown stays as it was.
    }
}

Task<void> CleanModel::refreshQuarantine() {
    co_await loadQuarantine();
    co_await followPurge();
}

Task<void> CleanModel::loadQuarantine() {
    try {
        std::vector<QuarantinedItem> items = co_await m_agent.call<BMMethod::ListQuarantine>();
        m_quarantine.set(std::move(items));
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
}

Task<void> CleanModel::loadCleaningSettings() {
    try {
        CleaningSettings settings = co_await m_agent.call<BMMethod::GetCleaningSettings>();
        m_cleaningSettings.set(std::move(settings));
    } catch (const BMError&) {
        // The model goes on with the settings it had.
    }
}

Task<void> CleanModel::followPurge() {
    // A second caller while a follow-up runs returns at once; it does not wait for the running
    // loop.
    if (m_followingPurge) co_return;
    m_followingPurge = true;
    // The loop is the model's own task: its pauses hold even when the caller's task is cancelled.
    const auto done = std::make_shared<Latch>();
    m_executor.spawn(purgeLoop(done));
    co_await done->wait();
}

Task<void> CleanModel::purgeLoop(std::shared_ptr<Latch> done) {
    for (;;) {
        std::optional<PurgeStatus> status;
        try {
            status = co_await m_agent.call<BMMethod::PurgeStatus>();
        } catch (const BMError&) {
            // The follow-up ends silently; what was shown stays.
        }
        // The first failed poll ends the loop.
        if (!status) break;
        m_purge.set(*status);
        readCapacity();
        // While the agent reports an active purge, polls repeat every purgePollInterval and the
        // capacity is read on each.
        if (status->active) {
            co_await sleepFor(purgePollInterval);
            continue;
        }
        readCapacity();
        co_await sleepFor(finishedPurgeShown);
        // A purge that started meanwhile stays shown.
        if (*m_purge && !m_purge->value().active) m_purge.set(std::nullopt);
        break;
    }
    // The flag is cleared before the latch opens, so the resumed caller can start a new follow-up
    // at once.
    m_followingPurge = false;
    done->open();
}

}  // namespace tidora::app

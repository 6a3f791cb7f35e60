/*
 * Holds the quarantine list and makes the agent calls that change it. restore and purge share the
 * m_isUpdating flag as their guard, replace the list with what the agent returns, and then reload
 * the last operation record. purge then hands over to followPurge, which spawns a single polling
 * loop on the context's executor and waits on a latch until that loop ends. Errors from load,
 * restore and purge go to the context's errorMessage, while a failed status poll or operation
 * reload is dropped and leaves what was shown.
 */
#include "TidoraAppCore/QuarantineModel.h"

#include <utility>

#include "BMProtocol/ByteSum.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

std::int64_t QuarantineModel::totalBytes() const {
    std::int64_t total = 0;
    for (const QuarantinedItem& item : *m_items) total = addBytes(total, item.sizeBytes);
    return total;
}

std::vector<QuarantineReference> QuarantineModel::quarantinedReferences(
    const OperationSummary& operation) {
    std::vector<QuarantineReference> references;
    for (const OperationItem& item : operation.items) {
        // Only items the operation both quarantined and finished become references; skipped or
        // failed items, and items with another action, are left out.
        if (item.action == ItemAction::quarantine && item.status == ItemStatus::done) {
            references.push_back(
                QuarantineReference{.operationID = operation.id, .itemID = item.itemID});
        }
    }
    return references;
}

Task<void> QuarantineModel::restore(std::vector<QuarantineReference> references) {
    // A call that finds an update running is dropped, not queued, so callers have to check
    // isUpdating to avoid losing a request.
    if (*m_isUpdating || references.empty()) co_return;
    m_isUpdating.set(true);
    try {
        std::vector<QuarantinedItem> remaining =
            co_await m_context.agent.call<BMMethod::RestoreQuarantined>(std::move(references));
        m_items.set(std::move(remaining));
        // Only restore re-reads capacity at this point; for purge, capacity is read in purgeLoop
        // as each status arrives.
        m_context.readCapacity();
        co_await refreshLastOperation();
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
    // The flag is cleared after success and after a BMError alike, so one failed call does not
    // block later ones.
    m_isUpdating.set(false);
}

Task<void> QuarantineModel::purge(std::vector<QuarantineReference> references) {
    if (*m_isUpdating || references.empty()) co_return;
    m_isUpdating.set(true);
    try {
        std::vector<QuarantinedItem> remaining =
            co_await m_context.agent.call<BMMethod::PurgeQuarantined>(std::move(references));
        m_items.set(std::move(remaining));
        co_await refreshLastOperation();
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
    m_isUpdating.set(false);
    // Following starts only after the flag is cleared, so restore and purge are enabled again
    // while the banner keeps polling.
    co_await followPurge();
}

Task<void> QuarantineModel::refreshLastOperation() {
    // The id is copied into a local string, so the call does not depend on the observable staying
    // the same across the await.
    if (!*m_context.lastOperation) co_return;
    const std::string id = m_context.lastOperation->value().id;
    try {
        OperationSummary operation = co_await m_context.agent.call<BMMethod::GetOperation>(id);
        m_context.lastOperation.set(std::move(operation));
    } catch (const BMError&) {
        // The record shown stays as it was.
    }
}

Task<void> QuarantineModel::refresh() {
    co_await load();
    co_await followPurge();
}

Task<void> QuarantineModel::load() {
    try {
        std::vector<QuarantinedItem> items =
            co_await m_context.agent.call<BMMethod::ListQuarantine>();
        m_items.set(std::move(items));
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
}

Task<void> QuarantineModel::followPurge() {
    if (m_followingPurge) co_return;
    m_followingPurge = true;
    // The loop is the model's own task: its pauses hold even when the caller's task is cancelled.
    const auto done = std::make_shared<Latch>();
    // The executor owns the loop, and the latch lets this caller wait for the loop to end; the
    // shared_ptr keeps the latch alive for whichever side finishes last.
    m_context.executor.spawn(purgeLoop(done));
    co_await done->wait();
}

Task<void> QuarantineModel::purgeLoop(std::shared_ptr<Latch> done) {
    for (;;) {
        std::optional<PurgeStatus> status;
        try {
            status = co_await m_context.agent.call<BMMethod::PurgeStatus>();
        } catch (const BMError&) {
            // The follow-up ends silently; what was shown stays.
        }
        // A BMError leaves status empty, which ends the loop without touching the purge status
        // that was last shown.
        if (!status) break;
        m_purge.set(*status);
        m_context.readCapacity();
        // An active purge is polled again after purgePollInterval; an ended one stays shown for
        // finishedPurgeShown and is then cleared.
        if (status->active) {
            co_await sleepFor(purgePollInterval);
            continue;
        }
        m_context.readCapacity();
        co_await sleepFor(finishedPurgeShown);
        // A purge that started meanwhile stays shown.
        if (*m_purge && !m_purge->value().active) m_purge.set(std::nullopt);
        break;
    }
    // The flag is cleared before the latch opens, so a caller that the latch wakes can start a new
    // follow-up.
    m_followingPurge = false;
    done->open();
}

}  // namespace tidora::app

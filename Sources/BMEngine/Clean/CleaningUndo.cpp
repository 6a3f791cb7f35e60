// Undo and restore: putting back what an operation moved away, item by item, writing each outcome
// into the operation's record and teaching the learner that such items are wanted.

#include "BMEngine/Clean/Cleaning.h"

#include <exception>

#include "BMEngine/Cloud/CloudService.h"
#include "BMEngine/Learning/PatternKey.h"
#include "BMEngine/Store/StoreCalls.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// Items put back count strongly against cleaning their kind again.
constexpr double restoreWeight = Learner::Weight::restored;

// Done by a move that kept the item, or a trash or quarantine move that failed part-way but
// recorded where its entries went: those entries must stay reachable too.
bool canRestore(const OperationItem& item) {
    if (item.isRestorable()) return true;
    return item.status == ItemStatus::failed && item.storedPath &&
           (item.action == ItemAction::trash || item.action == ItemAction::quarantine);
}

}  // namespace

OperationSummary Cleaning::undo(const std::string& operationID) {
    return restore(operationID, std::nullopt);
}

OperationSummary Cleaning::restore(const std::string& operationID,
                                   const std::optional<std::set<std::string>>& itemIDs) {
    const std::lock_guard work(m_with.storedItemsWork);
    const OperationSummary recorded = operation(operationID);
    std::vector<OperationItem> candidates;
    for (const OperationItem& item : recorded.items) {
        if (canRestore(item) && (!itemIDs || itemIDs->contains(item.itemID)))
            candidates.push_back(item);
    }
    if (candidates.empty()) {
        throw BMError(BMErrorCode::nothingToRestore,
                      "Operation " + operationID +
                          " has nothing to restore (deleted items cannot be restored)");
    }

    OperationStore& store = StoreCalls::require(m_with.store);
    // The decisions of the items put back, recorded together once the loop ends, however it ends.
    std::vector<DecisionEvent> decisions;
    // The items this call could not put back.
    std::set<std::string> notRestored;
    std::exception_ptr failure;
    try {
        for (const OperationItem& item : candidates) {
            // Announced first: a crash between the move back and the record cannot leave it listed
            // where it no longer is.
            OperationItem putBack = item;
            putBack.status = ItemStatus::restored;
            putBack.message.reset();
            StoreCalls::run(
                [&] { store.recordPendingUpdate(operationID, putBack, m_with.clock()); });
            const OperationItem outcome = bringBack(item);
            if (outcome.status == ItemStatus::restored) m_with.checkpoint(Checkpoint::itemRestored);

            const Date now = m_with.clock();
            if (outcome.status == ItemStatus::restored) {
                if (!item.path.starts_with("docker:"))
                    m_with.usage.noteChanges({item.path, m_with.executor.quarantineRoot});
                StoreCalls::run([&] {
                    store.updateItem(operationID, item.itemID, ItemStatus::restored, std::nullopt,
                                     now);
                });
                if (!PlanLearning::leavesAlone(item.ruleID)) {
                    decisions.push_back(DecisionEvent{now, PatternKey::make(item.path, m_with.home),
                                                      item.ruleID, item.path, false, restoreWeight,
                                                      true});
                }
            } else {
                // Not put back: the item keeps its status, with the reason for the user, so that it
                // can be tried again.
                StoreCalls::run([&] {
                    store.updateItem(operationID, item.itemID, item.status, outcome.message, now);
                });
                notRestored.insert(item.itemID);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!decisions.empty()) {
        try {
            store.record(decisions, operationID, recorded.actor.kind);
        } catch (const std::exception&) {
            // Learning is a hint; a restore never fails for it.
        }
    }
    if (failure) std::rethrow_exception(failure);
    return answered(operation(operationID), notRestored);
}

OperationItem Cleaning::bringBack(const OperationItem& item) const {
    if (item.action != ItemAction::cloud || !item.cloudItemID())
        return m_with.executor.restore(item);
    // Items on the cloud drive come back through the cloud service, to exactly their path.
    OperationItem outcome = item;
    const std::optional<std::string> failure =
        m_with.cloud ? m_with.cloud->restoreOffloaded(*item.cloudItemID(), item.path)
                     : std::optional<std::string>("tdDrive is not available");
    if (failure) {
        outcome.message = failure;
    } else {
        outcome.status = ItemStatus::restored;
    }
    return outcome;
}

OperationSummary Cleaning::answered(const OperationSummary& stored,
                                    const std::set<std::string>& notRestored) {
    if (notRestored.empty()) return stored;
    // What did not come back is no success of this call: answered as failed, with its reason.
    std::vector<OperationItem> items = stored.items;
    bool again = false;
    for (OperationItem& item : items) {
        again = again || canRestore(item);
        if (notRestored.contains(item.itemID) && item.status != ItemStatus::restored)
            item.status = ItemStatus::failed;
    }
    OperationSummary answer = OperationSummary::make(
        stored.id, stored.createdAt, stored.actor, stored.planID, stored.dryRun, std::move(items));
    // The record still holds the items as they were: they can be tried again.
    answer.restorable = again;
    return answer;
}

}  // namespace tidora

/*
 * Decides which finished items can be brought back, and tallies an operation's items into its
 * counts, byte totals and restorable flag; also emits the two operation record coders.
 */
#include "BMProtocol/Operation.h"

#include "BMProtocol/ByteSum.h"
#include "BMProtocol/CloudConstants.h"

namespace tidora {

bool OperationItem::isRestorable() const {
    // Only an item actually done and with a stored location qualifies; a dry run's wouldClean
    // items never do.
    if (status != ItemStatus::done || !storedPath) return false;
    return action == ItemAction::trash || action == ItemAction::quarantine ||
           action == ItemAction::cloud;
}

std::optional<std::string> OperationItem::cloudItemID() const {
    if (action != ItemAction::cloud || !storedPath) return std::nullopt;
    return CloudConstants::itemID(*storedPath);
}

OperationSummary OperationSummary::make(std::string id, Date createdAt, ClientInfo actor,
                                        std::string planID, bool dryRun,
                                        std::vector<OperationItem> items) {
    OperationSummary summary;
    summary.id = std::move(id);
    summary.createdAt = createdAt;
    summary.actor = std::move(actor);
    summary.planID = std::move(planID);
    summary.dryRun = dryRun;
    // Example: a done 100-byte trash item and a purged 50-byte item give doneCount 1, purgedCount
    // 1, trashedBytes 100 and reclaimedBytes 50.
    for (const OperationItem& item : items) {
        switch (item.status) {
        case ItemStatus::done:
        // wouldClean counts as done, so a dry run's summary shows what the real clean would move
        // or free.
        case ItemStatus::wouldClean:
            ++summary.doneCount;
            switch (item.action) {
            case ItemAction::delete_:
                summary.reclaimedBytes = addBytes(summary.reclaimedBytes, item.sizeBytes);
                break;
            case ItemAction::quarantine:
                summary.quarantinedBytes = addBytes(summary.quarantinedBytes, item.sizeBytes);
                break;
            case ItemAction::trash:
                summary.trashedBytes = addBytes(summary.trashedBytes, item.sizeBytes);
                break;
            case ItemAction::cloud:
                summary.cloudBytes = addBytes(summary.cloudBytes, item.sizeBytes);
                break;
            }
            break;
        // A purged item's bytes are gone for good, whatever moved it into the quarantine first.
        case ItemStatus::purged:
            ++summary.purgedCount;
            summary.reclaimedBytes = addBytes(summary.reclaimedBytes, item.sizeBytes);
            break;
        case ItemStatus::skipped: ++summary.skippedCount; break;
        case ItemStatus::failed: ++summary.failedCount; break;
        case ItemStatus::restored: ++summary.restoredCount; break;
        }
        // One restorable item marks the whole operation restorable; restored and purged items
        // never set it, because isRestorable needs the done status.
        summary.restorable = summary.restorable || item.isRestorable();
    }
    // Items are moved only after the loop, which read them through the parameter.
    summary.items = std::move(items);
    return summary;
}

template struct RecordCoder<OperationItem>;
template struct RecordCoder<OperationSummary>;

}  // namespace tidora

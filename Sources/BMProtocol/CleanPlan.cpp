/*
 * Decides which plan items may go to the cloud drive and builds a CleanPlan from its items,
 * totalling bytes overall, per category and for selected items with the saturating addBytes. It
 * also instantiates the RecordCoders of the plan records.
 */
#include "BMProtocol/CleanPlan.h"

#include <array>

#include "BMProtocol/ByteSum.h"

namespace tidora {

bool PlanItem::canMoveToCloud() const {
    // These exclusions are checked before the category, so a regenerable or contents-scope large
    // file is refused even though large files qualify.
    if (docker || scope != ItemScope::whole || regenerable || isSymlink) return false;
    switch (category) {
    case CleanCategory::installers:
    case CleanCategory::largeFiles:
    case CleanCategory::appLeftovers:
    case CleanCategory::userFiles: return true;
    default: return false;
    }
}

CleanPlan CleanPlan::make(std::string id, Date createdAt, Date expiresAt, double durationSeconds,
                          std::vector<PlanItem> items, std::vector<SkipNote> skipped) {
    CleanPlan plan;
    plan.id = std::move(id);
    plan.createdAt = createdAt;
    plan.expiresAt = expiresAt;
    plan.durationSeconds = durationSeconds;

    // Indexed by category position and value-initialised to zero counts, so totals gather in a
    // single pass over items in any order.
    std::array<CategorySummary, CleanCategory::caseCount> byCategory{};
    // Example: two logs items of 100 and 50 bytes with only the first selected give logs itemCount
    // 2, sizeBytes 150, selectedCount 1, selectedBytes 100, and plan totals 150 and 100.
    for (const PlanItem& item : items) {
        plan.totalBytes = addBytes(plan.totalBytes, item.sizeBytes);
        CategorySummary& entry = byCategory[item.category.index()];
        ++entry.itemCount;
        entry.sizeBytes = addBytes(entry.sizeBytes, item.sizeBytes);
        if (item.selected) {
            plan.selectedBytes = addBytes(plan.selectedBytes, item.sizeBytes);
            ++entry.selectedCount;
            entry.selectedBytes = addBytes(entry.selectedBytes, item.sizeBytes);
        }
    }
    // Category order, whatever the order of the items.
    for (const CleanCategory category : CleanCategory::allCases()) {
        CategorySummary entry = byCategory[category.index()];
        // Categories without items get no entry, so summary is empty for an empty plan. The
        // category is set here because gathering filled in only the counts.
        if (entry.itemCount == 0) continue;
        entry.category = category;
        plan.summary.push_back(entry);
    }

    // Items are moved only after both loops have read them.
    plan.items = std::move(items);
    plan.skipped = std::move(skipped);
    return plan;
}

template struct RecordCoder<PlanItem>;
template struct RecordCoder<CategorySummary>;
template struct RecordCoder<SkipNote>;
template struct RecordCoder<CleanPlan>;

}  // namespace tidora

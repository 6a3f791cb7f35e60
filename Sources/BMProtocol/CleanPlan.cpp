#include "BMProtocol/CleanPlan.h"

#include <array>

#include "BMProtocol/ByteSum.h"

namespace tidora {

PlanItem PlanItem::make(std::string id, std::string path, std::string name, std::string ruleID,
                        CleanCategory category, CleanTier tier, Autonomy autonomy, ItemScope scope,
                        std::int64_t sizeBytes, std::int64_t fileCount, std::optional<Date> lastModified,
                        bool regenerable, bool isSymlink, std::optional<std::string> runningApp,
                        ItemAction defaultAction, bool selected, std::string reason,
                        std::optional<std::string> ownerBundleID) {
    PlanItem item;
    item.id = std::move(id);
    item.path = std::move(path);
    item.name = std::move(name);
    item.ruleID = std::move(ruleID);
    item.category = category;
    item.tier = tier;
    item.autonomy = autonomy;
    item.scope = scope;
    item.sizeBytes = sizeBytes;
    item.fileCount = fileCount;
    item.lastModified = lastModified;
    item.regenerable = regenerable;
    item.isSymlink = isSymlink;
    item.runningApp = std::move(runningApp);
    item.ownerBundleID = std::move(ownerBundleID);
    item.defaultAction = defaultAction;
    item.selected = selected;
    item.reason = std::move(reason);
    return item;
}

bool PlanItem::canMoveToCloud() const {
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

    std::array<CategorySummary, CleanCategory::caseCount> byCategory{};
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
        if (entry.itemCount == 0) continue;
        entry.category = category;
        plan.summary.push_back(entry);
    }

    plan.items = std::move(items);
    plan.skipped = std::move(skipped);
    return plan;
}

}  // namespace tidora

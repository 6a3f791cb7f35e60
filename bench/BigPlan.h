#pragma once
// A plan of `count` cache items, as a scan of a large home folder answers; shared by the benchmarks
// that code plans and that follow a clean of one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/CleanPlan.h"

namespace tidora::bench {

inline CleanPlan bigPlan(std::size_t count) {
    std::vector<PlanItem> items;
    items.reserve(count);
    const Date now = *Date::fromISO8601("2026-12-14T10:00:00Z");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "com.example.app" + std::to_string(i);
        items.push_back(PlanItem{.id = std::to_string(100000000000 + i),
                                 .path = "/home/me/Library/Caches/" + name,
                                 .name = name,
                                 .ruleID = "app_caches",
                                 .category = CleanCategory::appCaches,
                                 .tier = CleanTier::safe,
                                 .autonomy = Autonomy::auto_,
                                 .scope = ItemScope::eachChild,
                                 .sizeBytes = static_cast<std::int64_t>(i) * 4096,
                                 .fileCount = 12,
                                 .lastModified = now,
                                 .regenerable = true,
                                 .isSymlink = false,
                                 .defaultAction = ItemAction::delete_,
                                 .selected = true,
                                 .reason = "Apps rebuild their caches when they need them."});
    }
    return CleanPlan::make("PLAN1", now, now.addingSeconds(1800), 1.5, std::move(items), {});
}

}  // namespace tidora::bench

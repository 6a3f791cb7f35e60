/*
 * Builds one page of a plan's items. It filters by category and selection, clamps offset and limit
 * to the filtered list, and keeps the total for the remainder line. lines renders the page grouped
 * by category, followed by a hint for the next offset when more items follow.
 */
#include "TidoraClient/PlanPage.h"

#include <algorithm>

#include "TidoraClient/Format.h"

namespace tidora::client {

PlanPage PlanPage::of(const CleanPlan& plan, const Filter& filter) {
    const auto& categories = filter.categories;
    std::vector<PlanItem> filtered;
    for (const PlanItem& item : plan.items) {
        // An empty category list lets every category through.
        const bool inCategory =
            categories.empty() ||
            std::find(categories.begin(), categories.end(), item.category) != categories.end();
        if (inCategory && (!filter.selectedOnly || item.selected)) filtered.push_back(item);
    }
    const auto total = static_cast<std::int64_t>(filtered.size());
    // With 10 filtered items, offset 8 and limit 5: first is 8 and count is min(5, 2) = 2. With
    // offset 20: first is 10 and count is 0, but the page records 20 as its offset.
    const std::int64_t start = std::max<std::int64_t>(filter.offset, 0);
    const std::int64_t first = std::min(start, total);
    const std::int64_t count = std::min(std::max<std::int64_t>(filter.limit, 0), total - first);
    std::vector<PlanItem> items(filtered.begin() + first, filtered.begin() + first + count);
    return PlanPage{.planID = plan.id,
                    .expiresAt = plan.expiresAt,
                    .total = total,
                    .offset = start,
                    .items = std::move(items)};
}

std::vector<std::string> PlanPage::lines() const {
    std::vector<std::string> out;
    // Groups follow CleanCategory::allCases, not plan order. A category heading is written only
    // before its first item on the page.
    for (const CleanCategory group : CleanCategory::allCases()) {
        bool headed = false;
        for (const PlanItem& item : items) {
            if (item.category != group) continue;
            if (!headed) out.push_back(std::string(group.title()) + ":");
            headed = true;
            out.push_back(Format::itemLine(item));
        }
    }
    const auto shown = static_cast<std::int64_t>(items.size());
    // The page ends before the filtered items do; offset + shown cannot overflow, since a page
    // that starts beyond the items is empty.
    if (offset < total && offset + shown < total) {
        out.emplace_back();
        out.push_back("\u2026 " + std::to_string(total - offset - shown) + " more (use --offset " +
                      std::to_string(offset + shown) + ")");
    }
    return out;
}

}  // namespace tidora::client

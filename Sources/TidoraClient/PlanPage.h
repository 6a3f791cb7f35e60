#pragma once
// One page of the items of a plan the agent holds, filtered by category and pre-selection: the
// document a client shows, and its text form grouped by category.

#include <cstdint>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"

namespace tidora::client {

struct PlanPage {
    // Which items, and which page of them.
    struct Filter {
        // Any category when empty.
        std::vector<CleanCategory> categories{};
        bool selectedOnly = false;
        // Items on the page; 0 or less gives an empty page.
        std::int64_t limit = 200;
        // Filtered items skipped before the page; less than 0 counts as 0.
        std::int64_t offset = 0;
    };

    std::string planID;
    Date expiresAt;
    // Items that pass the filter, before paging.
    std::int64_t total = 0;
    // Where the page starts (a negative offset counts as 0).
    std::int64_t offset = 0;
    std::vector<PlanItem> items;

    // The filtered items of the plan in plan order, and the page of them that `filter` asks for.
    static PlanPage of(const CleanPlan& plan, const Filter& filter);

    // One group per category in category order, then the remainder line when items follow the page.
    std::vector<std::string> lines() const;

    static constexpr auto codingFields() {
        return FieldList{field("planID", &PlanPage::planID),
                         field("expiresAt", &PlanPage::expiresAt), field("total", &PlanPage::total),
                         field("offset", &PlanPage::offset), field("items", &PlanPage::items)};
    }
};

}  // namespace tidora::client

#pragma once
// What a client shows of a scan's plan: the report document (totals, the first items, the commands
// to go on with) and its text form, a summary per category, the largest items and those commands.

#include <cstdint>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"

namespace tidora::client {

struct ScanReport {
    std::string planID;
    Date createdAt;
    Date expiresAt;
    double durationSeconds = 0;
    std::int64_t itemCount = 0;
    std::int64_t totalBytes = 0;
    std::int64_t selectedBytes = 0;
    std::vector<CategorySummary> summary;
    // The first `top` items in plan order.
    std::vector<PlanItem> topItems;
    std::vector<SkipNote> skipped;
    // The follow-up command lines.
    std::vector<std::string> next;

    // The report with the first `top` items (none for 0 or less).
    static ScanReport make(const CleanPlan& plan, std::int64_t top);

    // "tidora plan <id>", then the dry-run and the real clean of the pre-selected items.
    static std::vector<std::string> nextCommands(const std::string& planID);

    // The text summary of a plan with its first `top` items.
    static std::vector<std::string> lines(const CleanPlan& plan, std::int64_t top);

    static constexpr auto codingFields() {
        return FieldList{field("planID", &ScanReport::planID),
                         field("createdAt", &ScanReport::createdAt),
                         field("expiresAt", &ScanReport::expiresAt),
                         field("durationSeconds", &ScanReport::durationSeconds),
                         field("itemCount", &ScanReport::itemCount),
                         field("totalBytes", &ScanReport::totalBytes),
                         field("selectedBytes", &ScanReport::selectedBytes),
                         field("summary", &ScanReport::summary),
                         field("topItems", &ScanReport::topItems),
                         field("skipped", &ScanReport::skipped),
                         field("next", &ScanReport::next)};
    }
};

}  // namespace tidora::client

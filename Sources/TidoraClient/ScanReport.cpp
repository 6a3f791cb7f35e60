/*
 * Builds a plan's report document and its text lines from the same CleanPlan. Both cut the items
 * with firstItems and take the follow-ups from nextCommands, so the document's next list and the
 * text's Next block always match. Table rows come from the plan's own category summary and totals,
 * and none of them are recomputed here. The only count made locally is the number of skip notes
 * that need Full Disk Access.
 */
#include "TidoraClient/ScanReport.h"

#include <algorithm>
#include <cstdio>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Format.h"

namespace tidora::client {

namespace {

// The first `top` items; none for 0 or less.
std::vector<PlanItem> firstItems(const std::vector<PlanItem>& items, std::int64_t top) {
    // Clamping to the range 0 to size before the cast keeps a negative top from wrapping to a huge
    // size_t. For example, top -3 gives 0 items, and top 50 over 12 items gives all 12.
    const auto count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(top, 0, static_cast<std::int64_t>(items.size())));
    return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Each row pads the label to 18, then right-aligns the item count in 6 and the size and selected
// bytes in 12 each, matching the header built in lines.
std::string tableRow(std::string_view label, std::int64_t items, std::int64_t size,
                     std::int64_t selected) {
    return "  " + Format::padRight(label, 18) + Format::padLeft(std::to_string(items), 6) +
           Format::padLeft(ByteCount::format(size), 12) +
           Format::padLeft(ByteCount::format(selected), 12);
}

}  // namespace

ScanReport ScanReport::make(const CleanPlan& plan, std::int64_t top) {
    return ScanReport{.planID = plan.id,
                      .createdAt = plan.createdAt,
                      .expiresAt = plan.expiresAt,
                      .durationSeconds = plan.durationSeconds,
                      .itemCount = static_cast<std::int64_t>(plan.items.size()),
                      .totalBytes = plan.totalBytes,
                      .selectedBytes = plan.selectedBytes,
                      .summary = plan.summary,
                      .topItems = firstItems(plan.items, top),
                      .skipped = plan.skipped,
                      .next = nextCommands(plan.id)};
}

std::vector<std::string> ScanReport::nextCommands(const std::string& planID) {
    return {"tidora plan " + planID, "tidora clean --plan " + planID + " --selected --dry-run",
            "tidora clean --plan " + planID + " --selected --yes"};
}

std::vector<std::string> ScanReport::lines(const CleanPlan& plan, std::int64_t top) {
    char duration[64];
    // One decimal is printed, so for example 12.04 seconds shows as "12.0".
    std::snprintf(duration, sizeof duration, "%.1f", plan.durationSeconds);
    std::vector<std::string> out{
        "Plan " + plan.id + " \u00b7 " + std::to_string(plan.items.size()) + " items \u00b7 " +
            duration + "s \u00b7 expires " + Format::dateTime(plan.expiresAt),
        "",
        "  " + Format::padRight("CATEGORY", 18) + Format::padLeft("ITEMS", 6) +
            Format::padLeft("SIZE", 12) + Format::padLeft("SELECTED", 12)};
    for (const CategorySummary& row : plan.summary) {
        out.push_back(
            tableRow(row.category.title(), row.itemCount, row.sizeBytes, row.selectedBytes));
    }
    // The Total row counts every plan item, not only those listed under Largest items.
    out.push_back(tableRow("Total", static_cast<std::int64_t>(plan.items.size()), plan.totalBytes,
                           plan.selectedBytes));
    out.emplace_back();

    // With no items the Largest items heading is left out, but the table, the total and the Next
    // block still appear.
    if (!plan.items.empty()) {
        out.emplace_back("Largest items ([x] = pre-selected):");
        for (const PlanItem& item : firstItems(plan.items, top))
            out.push_back(Format::itemLine(item));
    }

    const auto needAccess =
        std::count_if(plan.skipped.begin(), plan.skipped.end(), [](const SkipNote& note) {
            // A skip note counts toward the access warning only when its reason text contains
            // "Full Disk Access".
            return note.reason.find("Full Disk Access") != std::string::npos;
        });
    if (needAccess > 0) {
        out.emplace_back();
        out.push_back(
            "! " + std::to_string(needAccess) +
            " location(s) need Full Disk Access \u2014 run `tidora doctor --open-settings`.");
    }

    out.emplace_back();
    out.emplace_back("Next:");
    for (const auto& command : nextCommands(plan.id)) out.push_back("  " + command);
    return out;
}

}  // namespace tidora::client

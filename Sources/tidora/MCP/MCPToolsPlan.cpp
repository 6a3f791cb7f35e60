// The tools an assistant starts with: get_status, scan and get_plan_items.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/ByteCount.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"
#include "TidoraClient/PlanPage.h"
#include "tidora/MCP/MCPItem.h"
#include "tidora/MCP/MCPTools.h"

namespace tidora::mcp {

namespace {

// The answer of get_status; diskFree and diskTotal stay empty when the home folder's file system
// could not be asked or gave no such count.
struct StatusPayload {
    std::string agentVersion;
    std::string fullDiskAccess;
    std::string automationLevel;
    std::string autoCleanLimit;
    bool approvalsNeedTouchID = false;
    std::optional<std::string> diskFree;
    std::optional<std::string> diskTotal;
    std::vector<std::string> issues;

    static constexpr auto codingFields() {
        return FieldList{field("agentVersion", &StatusPayload::agentVersion),
                         field("fullDiskAccess", &StatusPayload::fullDiskAccess),
                         field("automationLevel", &StatusPayload::automationLevel),
                         field("autoCleanLimit", &StatusPayload::autoCleanLimit),
                         field("approvalsNeedTouchID", &StatusPayload::approvalsNeedTouchID),
                         field("diskFree", &StatusPayload::diskFree),
                         field("diskTotal", &StatusPayload::diskTotal),
                         field("issues", &StatusPayload::issues)};
    }
};

// One category of a scan: items and size are all it found there, selected the part pre-selected.
struct CategoryRow {
    std::string category;
    std::int64_t items = 0;
    std::string size;
    std::string selected;

    static constexpr auto codingFields() {
        return FieldList{field("category", &CategoryRow::category),
                         field("items", &CategoryRow::items), field("size", &CategoryRow::size),
                         field("selected", &CategoryRow::selected)};
    }
};

// The answer of scan: the plan's id and expiry, its totals as text, a row per category, the first
// top items, and next, the step the assistant is told to take.
struct ScanPayload {
    std::string planId;
    Date expiresAt;
    std::string found;
    std::string preselected;
    std::vector<CategoryRow> categories;
    std::vector<MCPItem> topItems;
    std::int64_t locationsNeedingFullDiskAccess = 0;
    std::string next;

    static constexpr auto codingFields() {
        return FieldList{
            field("planId", &ScanPayload::planId),
            field("expiresAt", &ScanPayload::expiresAt),
            field("found", &ScanPayload::found),
            field("preselected", &ScanPayload::preselected),
            field("categories", &ScanPayload::categories),
            field("topItems", &ScanPayload::topItems),
            field("locationsNeedingFullDiskAccess", &ScanPayload::locationsNeedingFullDiskAccess),
            field("next", &ScanPayload::next)};
    }
};

// One page of a plan's items, with planId, total and offset taken from the page the client built.
struct PlanItemsPayload {
    std::string planId;
    std::int64_t total = 0;
    std::int64_t offset = 0;
    std::vector<MCPItem> items;

    static constexpr auto codingFields() {
        return FieldList{
            field("planId", &PlanItemsPayload::planId), field("total", &PlanItemsPayload::total),
            field("offset", &PlanItemsPayload::offset), field("items", &PlanItemsPayload::items)};
    }
};

// The size of the file system that holds the home folder; nothing when it cannot be asked.
std::optional<Directory::FileSystemSpace> homeSpace() {
    // Only std::runtime_error is turned into no answer; any other exception leaves this function.
    try {
        return Directory::fileSystemSpace(HomeFolder::path());
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<std::string> sizeText(const std::optional<std::int64_t>& bytes) {
    // An absent count stays absent; a present one becomes text.
    return bytes ? std::optional<std::string>(ByteCount::format(*bytes)) : std::nullopt;
}

// The categories a scan asks for: the names that are categories, in the order given (repeats
// kept); with a large-file size, the default categories when none are named, and large_files.
std::optional<std::vector<CleanCategory>> scanCategories(const std::vector<std::string>& names,
                                                         bool largeFiles) {
    // Names that are not categories are dropped without an error. Example: a category name, an
    // unknown text and the same name again give that category twice.
    std::vector<CleanCategory> chosen;
    for (const std::string& name : names) {
        if (const auto category = CleanCategory::fromRaw(name)) chosen.push_back(*category);
    }
    // Without large files, no recognised name at all gives no list, leaving the scan's categories
    // unset.
    if (!largeFiles) return chosen.empty() ? std::nullopt : std::optional(chosen);
    // With large files but no recognised name, the default categories are scanned along with large
    // files, not large files alone.
    if (chosen.empty()) chosen = ScanOptions::defaultCategories();
    // large_files is appended even when it was named already, so it may appear twice.
    chosen.push_back(CleanCategory::largeFiles);
    return chosen;
}

// Decimal megabytes as bytes; refused when the count leaves the 64-bit range.
std::int64_t megabytes(std::int64_t count) {
    std::int64_t bytes = 0;
    // The builtin multiplies and reports overflow instead of wrapping. Example: 500 gives
    // 500,000,000; 9,223,372,036,854 fits as 9,223,372,036,854,000,000 bytes, but one more does
    // not and is refused.
    if (__builtin_mul_overflow(count, std::int64_t{1'000'000}, &bytes)) {
        throw BMError(BMErrorCode::invalidRequest, "largeFilesMinMB is too large");
    }
    return bytes;
}

}  // namespace

ToolResult MCPTools::status() const {
    // The doctor report and the automation settings come from two calls; the disk sizes are read
    // locally from the home folder's file system.
    const DoctorReport report = client().call(BMMethod::Doctor{});
    const AutomationSettings settings = client().call(BMMethod::GetAutomationSettings{});
    const auto space = homeSpace();

    StatusPayload payload{
        .agentVersion = report.agent.version,
        .fullDiskAccess = std::string(report.permissions.fullDiskAccess.raw()),
        .automationLevel = std::string(settings.level.raw()),
        .autoCleanLimit = ByteCount::format(settings.maxBytesWithoutApproval),
        .approvalsNeedTouchID = settings.requireAuthentication,
        .diskFree = space ? sizeText(space->availableBytes) : std::nullopt,
        .diskTotal = space ? sizeText(space->totalBytes) : std::nullopt,
        .issues = {},
    };
    // Each issue message is cleaned and held to 300.
    for (const DoctorIssue& issue : report.issues)
        payload.issues.push_back(MCPFormat::clean(issue.message, 300));
    return MCPFormat::result(payload);
}

ToolResult MCPTools::scan(const MCPArguments& arguments) const {
    const auto largeFilesMinMB = arguments.int_("largeFilesMinMB");
    ScanOptions options;
    // The presence of largeFilesMinMB alone decides whether large files are scanned, whatever its
    // value.
    options.categories =
        scanCategories(arguments.strings("categories"), largeFilesMinMB.has_value());
    options.minSizeBytes = 1;
    // The megabyte count becomes bytes only when given; an overflowing count throws invalidRequest
    // before any scan starts.
    if (largeFilesMinMB) options.largeFileMinBytes = megabytes(*largeFilesMinMB);
    options.largeFileMinAgeDays = arguments.int_("largeFilesOlderThanDays");
    // rescanPlanId, when given, names the plan this scan takes as its base.
    options.basePlanID = arguments.text("rescanPlanId");

    const CleanPlan plan = client().call(BMMethod::Scan{options});

    // top defaults to 15 and may be 0, which lists no items; at most 100.
    const std::int64_t top = std::clamp<std::int64_t>(arguments.int_("top").value_or(15), 0, 100);
    ScanPayload payload{
        .planId = plan.id,
        .expiresAt = plan.expiresAt,
        .found = ByteCount::format(plan.totalBytes),
        .preselected = ByteCount::format(plan.selectedBytes),
        .categories = {},
        .topItems = {},
        .locationsNeedingFullDiskAccess =
            std::count_if(plan.skipped.begin(), plan.skipped.end(),
                          [](const SkipNote& note) {
                              // A skipped location counts when its reason text contains "Full Disk
                              // Access"; the match is on those exact, case-sensitive words.
                              return note.reason.find("Full Disk Access") != std::string::npos;
                          }),
        .next =
            "Show the user the pre-selected items, then call clean with planId and selected=true "
            "(or itemIds).",
    };
    // One row per category summary, in the plan's order.
    for (const CategorySummary& summary : plan.summary) {
        payload.categories.push_back(
            CategoryRow{.category = std::string(summary.category.raw()),
                        .items = summary.itemCount,
                        .size = ByteCount::format(summary.sizeBytes),
                        .selected = ByteCount::format(summary.selectedBytes)});
    }
    // topItems are the first top items of the plan in its own order.
    const auto shown = std::min<std::size_t>(plan.items.size(), static_cast<std::size_t>(top));
    for (std::size_t i = 0; i < shown; ++i) payload.topItems.emplace_back(plan.items[i]);

    // The summary repeats the found and pre-selected sizes, the full item count and the plan id.
    const std::string summary = "Found " + payload.found + " in " +
                                std::to_string(plan.items.size()) + " items; " +
                                payload.preselected + " pre-selected. Plan " + plan.id + ".";
    return MCPFormat::result(payload, summary);
}

ToolResult MCPTools::planItems(const MCPArguments& arguments) const {
    // planId is required; the plan is fetched again by its id for every page.
    const CleanPlan plan = client().call(BMMethod::GetPlan{arguments.required("planId")});

    client::PlanPage::Filter filter;
    // An unknown category text adds nothing to the filter's categories, rather than failing the
    // call.
    if (const auto named = arguments.text("category")) {
        if (const auto category = CleanCategory::fromRaw(*named)) filter.categories = {*category};
    }
    filter.selectedOnly = arguments.flag("selectedOnly");
    // A negative offset becomes 0; limit defaults to 50 and is held between 1 and 200.
    filter.offset = std::max<std::int64_t>(arguments.int_("offset").value_or(0), 0);
    filter.limit = std::clamp<std::int64_t>(arguments.int_("limit").value_or(50), 1, 200);
    // Filtering and paging happen in PlanPage::of; this tool only copies its result.
    const client::PlanPage page = client::PlanPage::of(plan, filter);

    PlanItemsPayload payload{
        .planId = page.planID, .total = page.total, .offset = page.offset, .items = {}};
    for (const PlanItem& item : page.items) payload.items.emplace_back(item);
    return MCPFormat::result(payload);
}

}  // namespace tidora::mcp

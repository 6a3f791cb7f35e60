// The tools that look closer: disk_usage (a folder and its largest children) and explain_item
// (everything known of one plan item).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/ByteCount.h"
#include "tidora/MCP/MCPItem.h"
#include "tidora/MCP/MCPTools.h"

namespace tidora::mcp {

namespace {

// One row of the children list: size is the byte count as text for reading, bytes the same count
// as a number, and share its part of the parent folder as computed by share below.
struct UsageChild {
    std::string name;
    std::string size;
    std::int64_t bytes = 0;
    bool folder = false;
    std::string share;
    bool protected_ = false;

    // Maps each member to its JSON key; the member carries a trailing underscore because protected
    // is a C++ keyword, while the key stays "protected".
    static constexpr auto codingFields() {
        return FieldList{
            field("name", &UsageChild::name),   field("size", &UsageChild::size),
            field("bytes", &UsageChild::bytes), field("folder", &UsageChild::folder),
            field("share", &UsageChild::share), field("protected", &UsageChild::protected_)};
    }
};

// The answer of disk_usage: the folder itself, at most top of its children, and in more the count
// of children left out.
struct UsagePayload {
    std::string path;
    std::string size;
    std::int64_t files = 0;
    bool protected_ = false;
    std::vector<UsageChild> children;
    std::int64_t more = 0;

    static constexpr auto codingFields() {
        return FieldList{field("path", &UsagePayload::path),
                         field("size", &UsagePayload::size),
                         field("files", &UsagePayload::files),
                         field("protected", &UsagePayload::protected_),
                         field("children", &UsagePayload::children),
                         field("more", &UsagePayload::more)};
    }
};

// The answer of explain_item; the optional members stay empty when the plan item carries no such
// value.
struct ExplainPayload {
    MCPItem item;
    std::string rule;
    std::string ruleDescription;
    std::string tier;
    bool regenerable = false;
    std::int64_t files = 0;
    std::optional<Date> lastModified;
    std::optional<std::string> runningApp;
    std::optional<std::string> owner;
    std::optional<LearningNote> learning;
    std::string whatCleaningDoes;

    static constexpr auto codingFields() {
        return FieldList{field("item", &ExplainPayload::item),
                         field("rule", &ExplainPayload::rule),
                         field("ruleDescription", &ExplainPayload::ruleDescription),
                         field("tier", &ExplainPayload::tier),
                         field("regenerable", &ExplainPayload::regenerable),
                         field("files", &ExplainPayload::files),
                         field("lastModified", &ExplainPayload::lastModified),
                         field("runningApp", &ExplainPayload::runningApp),
                         field("owner", &ExplainPayload::owner),
                         field("learning", &ExplainPayload::learning),
                         field("whatCleaningDoes", &ExplainPayload::whatCleaningDoes)};
    }
};

// The child's part of its folder in whole percent, halves away from zero; "0%" for a folder of
// no size. A share beyond the 64-bit range (a child reported far larger than its folder) shows
// as the largest percentage that fits.
std::string share(std::int64_t child, std::int64_t total) {
    // A total of zero or below would divide by zero or flip the sign, so it answers before
    // dividing. Example: child 1 of total 200 gives 0.5, rounded to 1, so "1%"; child 1 of 3 gives
    // 33.33, so "33%".
    if (total < 1) return "0%";
    const double percent =
        std::round(100.0 * static_cast<double>(child) / static_cast<double>(total));
    using Limits = std::numeric_limits<std::int64_t>;
    // 2^63, the first double beyond the range; -2^63 itself fits.
    constexpr double beyond = 9223372036854775808.0;
    // The bounds are compared while the value is still a double, since converting a double outside
    // the int64_t range is undefined behaviour in C++.
    const std::int64_t whole = percent >= beyond   ? Limits::max()
                               : percent < -beyond ? Limits::min()
                                                   : static_cast<std::int64_t>(percent);
    return std::to_string(whole) + "%";
}

// The sentence told for the action cleaning takes by default; any value outside the four cases
// gets the empty text after the switch.
std::string_view whatCleaningDoes(ItemAction action) {
    switch (action) {
    case ItemAction::delete_:
        return "Deleted permanently; the app or tool rebuilds it when needed.";
    case ItemAction::trash: return "Moved to the Trash.";
    case ItemAction::quarantine:
        return "Moved to Tidora's quarantine (7 days by default); undo restores it.";
    case ItemAction::cloud:
        return "Uploaded to tdDrive, then removed from this Mac; undo downloads it back.";
    }
    return "";
}

}  // namespace

ToolResult MCPTools::usage(const MCPArguments& arguments) const {
    // The path defaults to "~" when the argument is absent.
    const UsageNode node = client().call(BMMethod::DiskUsage{arguments.text("path").value_or("~")});
    // top defaults to 20 and is held between 1 and 200, so at least one child is listed whenever
    // any exist.
    const std::int64_t top = std::clamp<std::int64_t>(arguments.int_("top").value_or(20), 1, 200);

    const std::vector<UsageNode> none;
    // A node without children binds to the local empty vector, so the code below treats it as zero
    // children.
    const std::vector<UsageNode>& children = node.children ? *node.children : none;
    // shown never exceeds children.size(), so the subtraction for more cannot wrap. Example: 250
    // children with the default top of 20 list 20 and give more = 230.
    const auto shown = std::min<std::size_t>(children.size(), static_cast<std::size_t>(top));
    UsagePayload payload{.path = MCPFormat::tilde(node.path),
                         .size = ByteCount::format(node.sizeBytes),
                         .files = node.fileCount,
                         .protected_ = node.isProtected,
                         .children = {},
                         .more = static_cast<std::int64_t>(children.size() - shown)};
    for (std::size_t i = 0; i < shown; ++i) {
        // Children are taken in the order the node holds them; no sorting happens here.
        const UsageNode& child = children[i];
        // Each name is cleaned and held to 120, and its share is taken against the parent's own
        // size.
        payload.children.push_back(UsageChild{.name = MCPFormat::clean(child.name, 120),
                                              .size = ByteCount::format(child.sizeBytes),
                                              .bytes = child.sizeBytes,
                                              .folder = child.isDirectory,
                                              .share = share(child.sizeBytes, node.sizeBytes),
                                              .protected_ = child.isProtected});
    }
    return MCPFormat::result(payload);
}

ToolResult MCPTools::explain(const MCPArguments& arguments) const {
    const CleanPlan plan = client().call(BMMethod::GetPlan{arguments.required("planId")});
    // Read only now: an unknown plan is reported before a missing item id.
    const std::string itemID = arguments.required("itemId");
    // The first plan item whose id matches is taken; ids are compared as exact text.
    const auto item =
        std::find_if(plan.items.begin(), plan.items.end(),
                     [&itemID](const PlanItem& candidate) { return candidate.id == itemID; });
    if (item == plan.items.end()) {
        // An id absent from the plan ends the tool with itemNotInPlan, naming both ids.
        throw BMError(BMErrorCode::itemNotInPlan, "Item " + itemID + " is not in plan " + plan.id);
    }
    // Every rule is fetched to find the one the item came from; a rule id with no match leaves
    // ruleDescription empty instead of failing.
    const std::vector<CleaningRule> rules = client().call(BMMethod::ListRules{});
    const auto rule = std::find_if(
        rules.begin(), rules.end(),
        [&item](const CleaningRule& candidate) { return candidate.id == item->ruleID; });

    // Texts from the agent and the disk are cleaned like every other text the assistant reads.
    using MCPFormat::textLimit;
    // A copy, so that cleaning the summary leaves the plan's own item untouched.
    std::optional<LearningNote> learning = item->learning;
    if (learning) learning->summary = MCPFormat::clean(learning->summary, textLimit);
    // Any tier other than review is reported as "safe".
    const ExplainPayload payload{
        .item = MCPItem(*item),
        .rule = item->ruleID,
        .ruleDescription =
            rule != rules.end() ? MCPFormat::clean(rule->description, textLimit) : std::string(),
        .tier = item->tier == CleanTier::review ? "review" : "safe",
        .regenerable = item->regenerable,
        .files = item->fileCount,
        .lastModified = item->lastModified,
        .runningApp = MCPFormat::cleanIfPresent(item->runningApp, textLimit),
        .owner = MCPFormat::cleanIfPresent(item->ownerBundleID, textLimit),
        .learning = std::move(learning),
        .whatCleaningDoes = std::string(whatCleaningDoes(item->defaultAction)),
    };
    return MCPFormat::result(payload);
}

}  // namespace tidora::mcp

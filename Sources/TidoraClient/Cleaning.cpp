/*
 * Picks plan items, runs one clean through the agent with a fallback to an approval request, and
 * formats the preview and summary texts. run fetches the plan, lets Selection::choose validate and
 * pick items, asks events.confirm, and then sends a single Clean call. Only a
 * confirmation_required refusal of a real clean moves on to fileAndWait and outcome. previewLines
 * and summaryLines only format lines and never call the agent.
 */
#include "TidoraClient/Cleaning.h"

#include <algorithm>
#include <set>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraClient/Approvals.h"
#include "TidoraClient/Format.h"

namespace tidora::client::Cleaning {

namespace {

// At most this many items needing approval are listed before the question.
constexpr std::size_t listedForApproval = 15;

}  // namespace

// Starts from every requested id and removes each one the plan has; the set sorts and dedupes what
// is left, so requested ids a, b, b against a plan holding b yield {a}.
std::set<std::string> Selection::unknownIDs(const CleanPlan& plan) const {
    std::set<std::string> unknown(items.begin(), items.end());
    for (const PlanItem& item : plan.items) unknown.erase(item.id);
    return unknown;
}

// An item is taken when any selection way matches it; walking the plan once keeps plan order and
// pushes each item at most once, even when several ways match.
std::vector<PlanItem> Selection::chosen(const CleanPlan& plan) const {
    const std::set<std::string> wanted(items.begin(), items.end());
    std::vector<PlanItem> chosen;
    for (const PlanItem& item : plan.items) {
        const bool inCategory =
            std::find(categories.begin(), categories.end(), item.category) != categories.end();
        if (all || (selected && item.selected) || wanted.contains(item.id) || inCategory)
            chosen.push_back(item);
    }
    return chosen;
}

std::vector<PlanItem> Selection::choose(const CleanPlan& plan) const {
    // Unknown ids are checked before matching, so one bad id fails the whole selection even if
    // other ways would choose items.
    if (const std::set<std::string> unknown = unknownIDs(plan); !unknown.empty()) {
        std::string ids;
        for (const auto& id : unknown) ids += (ids.empty() ? "" : ", ") + id;
        throw BMError(BMErrorCode::itemNotInPlan, "Unknown item id(s): " + ids);
    }
    std::vector<PlanItem> picked = chosen(plan);
    // This also covers a Selection with no way of choosing set.
    if (picked.empty()) throw BMError(BMErrorCode::invalidRequest, "No items match the selection");
    return picked;
}

std::optional<OperationSummary> run(const AgentClient& client, const Order& order,
                                    const Events& events) {
    // The plan comes fresh from the agent by id, and the request later uses the id from that
    // answer.
    const CleanPlan plan = client.call(BMMethod::GetPlan{order.planID});
    const std::vector<PlanItem> chosen = order.selection.choose(plan);
    const bool dryRun = order.dryRun == DryRun::yes;
    // A dry run skips confirm, and a missing confirm callback means go ahead; only an explicit
    // false returns nullopt before anything is sent.
    if (!dryRun && events.confirm && !events.confirm(chosen)) return std::nullopt;

    CleanRequest request;
    request.planID = plan.id;
    for (const PlanItem& item : chosen) request.itemIDs.push_back(item.id);
    request.mode = order.mode;
    request.dryRun = dryRun;
    // The first attempt never claims user confirmation, so the agent either runs the clean
    // directly or refuses with confirmation_required.
    request.userConfirmed = false;

    try {
        return client.call(BMMethod::Clean{request});
    } catch (const BMError& error) {
        // Any other error, and any refusal of a dry run, propagates unchanged.
        if (error.code != BMErrorCode::confirmationRequired || dryRun) throw;
        if (events.refused) events.refused(error);
    }
    // The same request is filed for approval without a note; outcome turns any end state other
    // than completed into a BMError.
    return Approvals::outcome(Approvals::fileAndWait(client, request, std::nullopt,
                                                     order.approvalWait, events.approvalFiled));
}

std::vector<std::string> previewLines(const std::vector<PlanItem>& chosen, CleanMode mode) {
    std::int64_t total = 0;
    // Pointers into chosen, which outlives them for the whole call.
    std::vector<const PlanItem*> needApproval;
    for (const PlanItem& item : chosen) {
        total = addBytes(total, item.sizeBytes);
        if (item.autonomy == Autonomy::confirm) needApproval.push_back(&item);
    }
    std::vector<std::string> lines{"About to clean " + std::to_string(chosen.size()) +
                                   " item(s), " + ByteCount::format(total) +
                                   " (mode: " + std::string(mode.raw()) + ")."};
    if (needApproval.empty()) return lines;
    lines.push_back(std::to_string(needApproval.size()) + " item(s) need your approval in Tidora:");
    // Example: 20 items needing approval list 15 item lines, then "… and 5 more".
    const std::size_t listed = std::min(needApproval.size(), listedForApproval);
    for (std::size_t i = 0; i < listed; ++i) lines.push_back(Format::itemLine(*needApproval[i]));
    if (needApproval.size() > listedForApproval) {
        lines.push_back("  \u2026 and " + std::to_string(needApproval.size() - listedForApproval) +
                        " more");
    }
    return lines;
}

std::vector<std::string> summaryLines(const OperationSummary& summary) {
    std::vector<std::string> lines;
    if (summary.dryRun) {
        lines.push_back("Would clean " + std::to_string(summary.doneCount) + " item(s)");
    } else {
        lines.push_back("Cleaned " + std::to_string(summary.doneCount) +
                        " item(s) \u00b7 operation " + summary.id);
    }
    for (const OperationItem& item : summary.items) {
        std::string line = "  " + Format::padLeft(Format::itemWord(item), 10) + " " +
                           Format::sizeColumn(item.sizeBytes) + "  " + Format::shownPath(item.path);
        if (item.message) line += " \u2014 " + *item.message;
        lines.push_back(std::move(line));
    }
    lines.emplace_back();

    // Adds a total line only when its byte count is positive, so zero categories are left out;
    // tail follows the formatted size.
    const auto total = [&lines](std::string_view label, std::int64_t bytes,
                                std::string_view tail = "") {
        if (bytes > 0)
            lines.push_back(std::string(label) + ByteCount::format(bytes) + std::string(tail));
    };
    total("Freed now:        ", summary.reclaimedBytes);
    total("Quarantined:      ", summary.quarantinedBytes, " (restorable until quarantine ends)");
    total("Moved to Trash:   ", summary.trashedBytes);
    total("Moved to Cloud:   ", summary.cloudBytes, " (tidora cloud restore, or undo)");
    // The line appears only when some item was skipped or failed.
    if (addBytes(summary.skippedCount, summary.failedCount) > 0) {
        lines.push_back("Skipped/failed:   " + std::to_string(summary.skippedCount) + "/" +
                        std::to_string(summary.failedCount));
    }
    // The undo line only appears for real runs the agent marks as restorable.
    if (summary.restorable && !summary.dryRun)
        lines.push_back("Undo with:        tidora undo " + summary.id);
    return lines;
}

}  // namespace tidora::client::Cleaning

// The tools that change the disk through a plan and follow the user's approval: clean and
// check_approval, with the approval wait and the texts uninstall_app and undo share.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Approvals.h"
#include "TidoraClient/Cleaning.h"
#include "tidora/MCP/MCPOperation.h"
#include "tidora/MCP/MCPTools.h"

namespace tidora::mcp {

namespace {

// The structured content that approvalResult returns alongside its text. The title and message are
// already cut to 120 and 300 characters there, and size is the formatted byte count.
struct ApprovalPayload {
    std::string approvalId;
    std::string status;
    std::string title;
    std::string size;
    std::optional<std::string> message;
    std::optional<MCPOperation> result;

    static constexpr auto codingFields() {
        return FieldList{field("approvalId", &ApprovalPayload::approvalId),
                         field("status", &ApprovalPayload::status),
                         field("title", &ApprovalPayload::title),
                         field("size", &ApprovalPayload::size),
                         field("message", &ApprovalPayload::message),
                         field("result", &ApprovalPayload::result)};
    }
};

// The longest wait for the user within one clean or uninstall_app call, and the one without
// waitSeconds.
constexpr std::int64_t longestApprovalWait = 300;
// approve clamps wait.value_or(60) into [0, 300]: no waitSeconds waits 60, -5 waits 0, and 1000
// waits 300.
constexpr std::int64_t defaultApprovalWait = 60;
// The same for check_approval.
constexpr std::int64_t longestCheckWait = 120;
// checkApproval clamps the same way: no waitSeconds waits 30, and 500 waits 120.
constexpr std::int64_t defaultCheckWait = 30;

// The categories among the texts, each an exact raw value; the others are dropped.
std::vector<CleanCategory> categoriesOf(const std::vector<std::string>& texts) {
    std::vector<CleanCategory> categories;
    for (const std::string& text : texts) {
        // fromRaw yields nothing for a text that matches no raw value, so a misspelled category
        // silently chooses nothing. An unknown item id fails the whole call instead.
        if (const auto category = CleanCategory::fromRaw(text)) categories.push_back(*category);
    }
    return categories;
}

}  // namespace

ToolResult MCPTools::clean(const MCPArguments& arguments) const {
    // The plan is fetched first so that ids, categories and the selected flag are resolved against
    // its items. An agent error here propagates to call().
    const CleanPlan plan = client().call(BMMethod::GetPlan{arguments.required("planId")});
    const client::Cleaning::Selection selection{
        .selected = arguments.flag("selected"),
        .items = arguments.strings("itemIds"),
        .categories = categoriesOf(arguments.strings("categories"))};
    // Unknown ids fail the call even when other ways choose something, dry runs included.
    if (const std::set<std::string> unknown = selection.unknownIDs(plan); !unknown.empty()) {
        std::string ids;
        // Joins the set's ids in sorted order with commas, so {"b", "a"} gives "a, b".
        for (const std::string& id : unknown) ids += (ids.empty() ? "" : ", ") + id;
        throw BMError(BMErrorCode::itemNotInPlan, "Unknown item ids: " + ids);
    }
    const std::vector<PlanItem> chosen = selection.chosen(plan);
    // An empty choice is refused before the agent is asked, so every request sent carries at least
    // one item id.
    if (chosen.empty()) {
        throw BMError(BMErrorCode::invalidRequest,
                      "No items chosen: pass itemIds, categories or selected=true");
    }

    CleanRequest request;
    request.planID = plan.id;
    for (const PlanItem& item : chosen) request.itemIDs.push_back(item.id);
    // An absent or unrecognised mode falls back to automatic instead of failing.
    request.mode =
        CleanMode::fromRaw(arguments.text("mode").value_or("")).value_or(CleanMode::automatic);
    request.dryRun = arguments.flag("dryRun");
    // The first attempt never claims confirmation. The agent either cleans at once or answers
    // confirmationRequired, which leads to the approval flow below.
    request.userConfirmed = false;
    try {
        const OperationSummary summary = client().call(BMMethod::Clean{request});
        return MCPFormat::result(MCPOperation(summary), summaryLine(summary));
    } catch (const BMError& error) {
        // Any other error, or confirmationRequired on a dry run, propagates to call() as an error
        // result. Only a real clean that needs confirmation falls through to approve.
        if (error.code != BMErrorCode::confirmationRequired || request.dryRun) throw;
    }
    // The same request, still unconfirmed, is filed for approval with the caller's note and wait.
    return approve(request, arguments.text("note"), arguments.int_("waitSeconds"));
}

ToolResult MCPTools::checkApproval(const MCPArguments& arguments) const {
    const std::string id = arguments.required("approvalId");
    const std::int64_t wait = std::clamp<std::int64_t>(
        arguments.int_("waitSeconds").value_or(defaultCheckWait), 0, longestCheckWait);
    return approvalResult(client().call(BMMethod::GetApproval{.id = id, .waitSeconds = wait}));
}

ToolResult MCPTools::approve(const CleanRequest& request, const std::optional<std::string>& note,
                             std::optional<std::int64_t> wait) const {
    // An empty note stays present and is still sent; only an absent one becomes nullopt.
    const std::optional<std::string> shownNote =
        note ? std::optional(MCPFormat::clean(*note, 300)) : std::nullopt;
    const std::int64_t seconds =
        std::clamp<std::int64_t>(wait.value_or(defaultApprovalWait), 0, longestApprovalWait);
    // The state the approval had when the wait ended, pending included, becomes the result, so
    // running out of wait time is not an error.
    return approvalResult(
        client::Approvals::fileAndWait(client(), request, shownNote, seconds, nullptr));
}

ToolResult MCPTools::approvalResult(const ApprovalRequest& request) {
    ApprovalPayload payload{
        .approvalId = request.id,
        .status = std::string(request.status.raw()),
        .title = MCPFormat::clean(request.title, 120),
        .size = ByteCount::format(request.totalBytes),
        .message =
            request.message ? std::optional(MCPFormat::clean(*request.message, 300)) : std::nullopt,
        .result = request.result ? std::optional(MCPOperation(*request.result)) : std::nullopt};

    std::string text;
    // The pending text gives the assistant the id for check_approval, so a wait that ended before
    // the user decided can be resumed later.
    switch (request.status) {
    case ApprovalStatus::pending:
        text = "Waiting for the user to approve \"" + payload.title +
               "\" in Tidora (Touch ID). Tell the user, then call check_approval with approvalId " +
               request.id + ".";
        break;
    case ApprovalStatus::denied:
        text = "The user denied the request. Do not retry unless the user asks.";
        break;
    case ApprovalStatus::expired: text = "Nobody approved the request in time."; break;
    case ApprovalStatus::completed:
        // A completed approval without an operation summary still reports success, using a fixed
        // text.
        text = request.result ? summaryLine(*request.result) : "Approved and done.";
        break;
    case ApprovalStatus::failed:
        // Without a message, the text ends in the colon and a space.
        text = "Approved, but cleaning failed: " + payload.message.value_or("");
        break;
    }
    return MCPFormat::result(payload, std::move(text));
}

std::string MCPTools::summaryLine(const OperationSummary& summary) {
    // A dry run reports only doneCount, as the items that would be cleaned; the byte totals are
    // ignored.
    if (summary.dryRun)
        return "Dry run: " + std::to_string(summary.doneCount) + " item(s) would be cleaned.";
    std::string line = "Cleaned " + std::to_string(summary.doneCount) + " item(s)";
    // Each positive byte total adds one clause, and zero or negative totals are left out. For
    // example, 3 done, 0 reclaimed and 2048 quarantined gives "Cleaned 3 item(s), quarantined
    // <formatted 2048> (undo restores)."
    const auto part = [&line](std::int64_t bytes, std::string_view before, std::string_view after) {
        if (bytes > 0)
            line += ", " + std::string(before) + ByteCount::format(bytes) + std::string(after);
    };
    part(summary.reclaimedBytes, "freed ", "");
    part(summary.quarantinedBytes, "quarantined ", " (undo restores)");
    part(summary.trashedBytes, "moved ", " to the Trash");
    part(summary.cloudBytes, "moved ", " to tdDrive (undo downloads it back)");
    // Skipped and failed appear together once either is positive, so 0 skipped and 2 failed shows
    // ", 0 skipped, 2 failed".
    if (summary.skippedCount > 0 || summary.failedCount > 0) {
        line += ", " + std::to_string(summary.skippedCount) + " skipped, " +
                std::to_string(summary.failedCount) + " failed";
    }
    return line + ".";
}

}  // namespace tidora::mcp

/*
 * Builds protocol records with fixed, predictable values, so tests can compare whole plans, clean
 * requests, operations, agent reports and approvals. Each helper takes only the fields a test
 * varies and fills the rest with constants, such as the rule "rule" and one fixed creation time.
 * Two calls with the same arguments therefore give equal records.
 */
#pragma once
// Small records the client's and the tool's tests build plans, operations and reports from.

#include <string>
#include <vector>

#include "BMProtocol/Approval.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Health.h"
#include "BMProtocol/Operation.h"

namespace tidora::testing {

// Every item gets the name "name-" plus its id, one file, the safe tier, the whole scope and
// delete as its action; for the id "log1" the name is "name-log1".
inline PlanItem planItem(const std::string& id, const std::string& path, std::int64_t size,
                         CleanCategory category = CleanCategory::appCaches, bool selected = true,
                         Autonomy autonomy = Autonomy::auto_) {
    return PlanItem{.id = id,
                    .path = path,
                    .name = "name-" + id,
                    .ruleID = "rule",
                    .category = category,
                    .tier = CleanTier::safe,
                    .autonomy = autonomy,
                    .scope = ItemScope::whole,
                    .sizeBytes = size,
                    .fileCount = 1,
                    .regenerable = true,
                    .defaultAction = ItemAction::delete_,
                    .selected = selected,
                    .reason = "reason"};
}

inline CleanPlan plan(const std::string& id, std::vector<PlanItem> items,
                      std::vector<SkipNote> skipped = {}) {
    // One fixed creation time, with the expiry 3600 seconds (one hour) later, keeps plans made in
    // different tests equal.
    const Date created = Date::fromSecondsSince1970(1'750'000'000);
    return CleanPlan::make(id, created, created.addingSeconds(3600), 2.25, std::move(items),
                           std::move(skipped));
}

// Plan p1 of three items: a pre-selected log (log1), a trash item (trash1), and an installer that
// needs review (big1).
inline CleanPlan threeItemPlan() {
    // The sizes add up to 1,000 + 2,000 + 3,000,000 = 3,003,000 bytes, of which only the 1,000
    // bytes of log1 start selected.
    return plan("p1", {planItem("log1", "/var/log/a", 1'000, CleanCategory::logs, true),
                       planItem("trash1", "/t/b", 2'000, CleanCategory::trash, false),
                       planItem("big1", "/d/big.dmg", 3'000'000, CleanCategory::installers, false,
                                Autonomy::confirm)});
}

// A real clean request as a client sends it: not confirmed by a person, nothing reviewed or
// overridden.
inline CleanRequest cleanRequest(std::string planID, std::vector<std::string> itemIDs,
                                 CleanMode mode) {
    // Fields not set here keep the defaults of CleanRequest.
    CleanRequest request;
    request.planID = std::move(planID);
    request.itemIDs = std::move(itemIDs);
    request.mode = mode;
    return request;
}

inline OperationItem operationItem(const std::string& path, std::int64_t size, ItemAction action,
                                   ItemStatus status,
                                   std::optional<std::string> message = std::nullopt,
                                   std::optional<std::string> storedPath = std::nullopt) {
    // The item id is "i-" followed by the path, so "/var/log/a" gives "i-/var/log/a"; the category
    // is always logs and the scope whole, whatever the action.
    return OperationItem{.itemID = "i-" + path,
                         .path = path,
                         .ruleID = "rule",
                         .category = CleanCategory::logs,
                         .scope = ItemScope::whole,
                         .sizeBytes = size,
                         .action = action,
                         .status = status,
                         .message = std::move(message),
                         .storedPath = std::move(storedPath)};
}

inline OperationSummary operation(const std::string& id, bool dryRun,
                                  std::vector<OperationItem> items) {
    // The client is the command-line tool reporting the protocol's own version, and the plan id is
    // always "plan1".
    return OperationSummary::make(id, Date::fromSecondsSince1970(1'750'000'000),
                                  {ClientKind::cli, "tidora", std::string(BMConstants::version)},
                                  "plan1", dryRun, std::move(items));
}

inline AgentInfo agentInfo(std::optional<std::string> team = std::nullopt,
                           std::optional<std::string> bundle = std::nullopt) {
    // The bundle comes before the team in the record, the reverse of this helper's parameter
    // order.
    return AgentInfo{"0.1.0",
                     2,
                     4242,
                     Date::fromSecondsSince1970(1'750'000'000),
                     "/opt/tidora/TidoraAgent",
                     std::move(bundle),
                     std::move(team)};
}

// A health report of the agent with Full Disk Access in the given state.
inline DoctorReport doctorReport(PermissionState fullDiskAccess) {
    // Only the agent and the Full Disk Access state are set; every other part of the report keeps
    // its default.
    DoctorReport report;
    report.agent = agentInfo();
    report.permissions.fullDiskAccess = fullDiskAccess;
    return report;
}

inline ApprovalRequest approvalRequest(const std::string& id, ApprovalStatus status,
                                       std::optional<OperationSummary> result = std::nullopt,
                                       std::optional<std::string> message = std::nullopt) {
    const Date created = Date::fromSecondsSince1970(1'750'000'000);
    // The approval expires 600 seconds after the fixed creation time and always carries the same
    // single item of 1,500,000 bytes to quarantine.
    return ApprovalRequest::make(
        id, created, created.addingSeconds(600), {ClientKind::cli, "tidora", "0.1.0"},
        "Clean 2 items", std::nullopt,
        {ApprovalItem{"a", "A", "/x/a", 1'500'000, ItemAction::quarantine}}, status,
        std::move(result), std::move(message));
}

}  // namespace tidora::testing

#pragma once
// A cleaning plan, the result of a scan: its items with size, risk, autonomy and pre-selection,
// per-category totals and the paths left out. Made by the scanner and the engine (and rebuilt by
// the application's clean-up model); read by every client and by the executor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleaningEnums.h"
#include "BMProtocol/DockerItem.h"
#include "BMProtocol/Learning.h"
#include "SafetyGuard/PathVerdict.h"

namespace tidora {

struct PlanItem {
    // Unique within its plan; requests and results name the item by it.
    std::string id;
    // Absolute; for a Docker object a text beginning with "docker:".
    std::string path;
    std::string name;
    std::string ruleID;
    CleanCategory category;
    CleanTier tier;
    Autonomy autonomy;
    ItemScope scope;
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    // The newest modification time found in the item.
    std::optional<Date> lastModified{};
    bool regenerable = false;
    // The item's path is itself a symbolic link.
    bool isSymlink = false;
    // Bundle identifier of a running application that owns the item.
    std::optional<std::string> runningApp{};
    std::optional<std::string> ownerBundleID{};
    std::optional<LearningNote> learning{};
    // Entries inside the item that belong to another user, when there are any.
    std::optional<std::int64_t> foreignOwnedFiles{};
    std::optional<DockerItem> docker{};
    ItemAction defaultAction;
    bool selected = false;
    // Why the item is in the plan and why it is, or is not, pre-selected.
    std::string reason;

    bool needsConfirmation() const { return autonomy == Autonomy::confirm; }
    // Only a whole, non-regenerable, real (not linked) item of the installers, large files, app
    // leftovers or user files may go to the cloud drive; never a Docker object.
    bool canMoveToCloud() const;

    friend bool operator==(const PlanItem&, const PlanItem&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &PlanItem::id),
                         field("path", &PlanItem::path),
                         field("name", &PlanItem::name),
                         field("ruleID", &PlanItem::ruleID),
                         field("category", &PlanItem::category),
                         field("tier", &PlanItem::tier),
                         field("autonomy", &PlanItem::autonomy),
                         field("scope", &PlanItem::scope),
                         field("sizeBytes", &PlanItem::sizeBytes),
                         field("fileCount", &PlanItem::fileCount),
                         field("lastModified", &PlanItem::lastModified),
                         field("regenerable", &PlanItem::regenerable),
                         field("isSymlink", &PlanItem::isSymlink),
                         field("runningApp", &PlanItem::runningApp),
                         field("ownerBundleID", &PlanItem::ownerBundleID),
                         field("learning", &PlanItem::learning),
                         field("foreignOwnedFiles", &PlanItem::foreignOwnedFiles),
                         field("docker", &PlanItem::docker),
                         field("defaultAction", &PlanItem::defaultAction),
                         field("selected", &PlanItem::selected),
                         field("reason", &PlanItem::reason)};
    }
};

// One category's totals within a plan.
struct CategorySummary {
    CleanCategory category;
    std::int64_t itemCount = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t selectedCount = 0;
    std::int64_t selectedBytes = 0;

    friend bool operator==(const CategorySummary&, const CategorySummary&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("category", &CategorySummary::category),
                         field("itemCount", &CategorySummary::itemCount),
                         field("sizeBytes", &CategorySummary::sizeBytes),
                         field("selectedCount", &CategorySummary::selectedCount),
                         field("selectedBytes", &CategorySummary::selectedBytes)};
    }
};

// A path the scan left out, and why.
struct SkipNote {
    std::string path;
    std::string reason;

    friend bool operator==(const SkipNote&, const SkipNote&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("path", &SkipNote::path), field("reason", &SkipNote::reason)};
    }
};

struct CleanPlan {
    std::string id;
    Date createdAt;
    // After this instant the agent no longer accepts the plan.
    Date expiresAt;
    // How long making the plan took.
    double durationSeconds = 0;
    // In the order their maker gave.
    std::vector<PlanItem> items;
    // summary, totalBytes and selectedBytes describe the items the plan was made with: `make`
    // derives them, decoding takes them as sent, and changing items later does not update them.
    // One entry per category that has items, in category order.
    std::vector<CategorySummary> summary;
    std::int64_t totalBytes = 0;
    std::int64_t selectedBytes = 0;
    std::vector<SkipNote> skipped;

    // Stores the given values and derives the summary and totals from items. Sums that would leave
    // the 64-bit range stop at its edge.
    static CleanPlan make(std::string id, Date createdAt, Date expiresAt, double durationSeconds,
                          std::vector<PlanItem> items, std::vector<SkipNote> skipped);

    friend bool operator==(const CleanPlan&, const CleanPlan&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &CleanPlan::id),
                         field("createdAt", &CleanPlan::createdAt),
                         field("expiresAt", &CleanPlan::expiresAt),
                         field("durationSeconds", &CleanPlan::durationSeconds),
                         field("items", &CleanPlan::items),
                         field("summary", &CleanPlan::summary),
                         field("totalBytes", &CleanPlan::totalBytes),
                         field("selectedBytes", &CleanPlan::selectedBytes),
                         field("skipped", &CleanPlan::skipped)};
    }
};

// Coded once, in CleanPlan.cpp (see Coder.h).
extern template struct RecordCoder<PlanItem>;
extern template struct RecordCoder<CategorySummary>;
extern template struct RecordCoder<SkipNote>;
extern template struct RecordCoder<CleanPlan>;

}  // namespace tidora

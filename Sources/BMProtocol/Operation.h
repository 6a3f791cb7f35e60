#pragma once
// The record of one clean and of what became of each of its items. The executor and the engine
// make it, the history database keeps it (and rebuilds it through `make` whenever item statuses
// change), and every client shows it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleaningEnums.h"
#include "BMProtocol/ClientInfo.h"

namespace tidora {

struct ItemStatusCases {
    // restored: done, then brought back by an undo or restore. purged: quarantined, then deleted
    // for good.
    enum Value : int { done, wouldClean, skipped, failed, restored, purged };
    static constexpr std::array<std::string_view, 6> raws{"done",   "would_clean", "skipped",
                                                          "failed", "restored",    "purged"};
    static constexpr std::string_view typeName = "ItemStatus";
};
using ItemStatus = RawEnum<ItemStatusCases>;

struct OperationItem {
    std::string itemID;
    // Where the item was, as planned.
    std::string path;
    std::string ruleID;
    CleanCategory category;
    ItemScope scope;
    std::int64_t sizeBytes = 0;
    // Applied, or that would have been applied in a dry run.
    ItemAction action;
    ItemStatus status;
    // Why an item was skipped or failed.
    std::optional<std::string> message;
    // Where the item went: its path in the Trash or the quarantine folder, a cloud stored path or a
    // Docker stored path. Absent when nothing was kept anywhere.
    std::optional<std::string> storedPath;

    // Done by a move that kept the item somewhere (an empty stored path still counts as kept).
    bool isRestorable() const;
    // The cloud item's id for an item moved to the cloud drive; whatever the status.
    std::optional<std::string> cloudItemID() const;

    friend bool operator==(const OperationItem&, const OperationItem&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("itemID", &OperationItem::itemID),
                         field("path", &OperationItem::path),
                         field("ruleID", &OperationItem::ruleID),
                         field("category", &OperationItem::category),
                         field("scope", &OperationItem::scope),
                         field("sizeBytes", &OperationItem::sizeBytes),
                         field("action", &OperationItem::action),
                         field("status", &OperationItem::status),
                         field("message", &OperationItem::message),
                         field("storedPath", &OperationItem::storedPath)};
    }
};

struct OperationSummary {
    // For a clean: a random UUID's text without hyphens, first 10 characters, lower-cased.
    std::string id;
    Date createdAt;
    ClientInfo actor;
    std::string planID;
    bool dryRun = false;
    // The totals below are derived by `make` and decoded as sent, never recomputed.
    // Freed for good: done (or would-be-done) deletions plus every purged item.
    std::int64_t reclaimedBytes = 0;
    std::int64_t quarantinedBytes = 0;
    std::int64_t trashedBytes = 0;
    std::int64_t cloudBytes = 0;
    // Items done or, in a dry run, that would be done.
    std::int64_t doneCount = 0;
    std::int64_t skippedCount = 0;
    std::int64_t failedCount = 0;
    std::int64_t restoredCount = 0;
    std::int64_t purgedCount = 0;
    bool restorable = false;
    std::vector<OperationItem> items;

    // Stores the given values and derives the totals, counts and restorable flag from items.
    // Sums that would leave the 64-bit range stop at its edge.
    static OperationSummary make(std::string id, Date createdAt, ClientInfo actor,
                                 std::string planID, bool dryRun, std::vector<OperationItem> items);

    friend bool operator==(const OperationSummary&, const OperationSummary&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &OperationSummary::id),
                         field("createdAt", &OperationSummary::createdAt),
                         field("actor", &OperationSummary::actor),
                         field("planID", &OperationSummary::planID),
                         field("dryRun", &OperationSummary::dryRun),
                         field("reclaimedBytes", &OperationSummary::reclaimedBytes),
                         field("quarantinedBytes", &OperationSummary::quarantinedBytes),
                         field("trashedBytes", &OperationSummary::trashedBytes),
                         field("cloudBytes", &OperationSummary::cloudBytes),
                         field("doneCount", &OperationSummary::doneCount),
                         field("skippedCount", &OperationSummary::skippedCount),
                         field("failedCount", &OperationSummary::failedCount),
                         field("restoredCount", &OperationSummary::restoredCount),
                         field("purgedCount", &OperationSummary::purgedCount),
                         field("restorable", &OperationSummary::restorable),
                         field("items", &OperationSummary::items)};
    }
};

// Coded once, in Operation.cpp (see Coder.h).
extern template struct RecordCoder<OperationItem>;
extern template struct RecordCoder<OperationSummary>;

}  // namespace tidora

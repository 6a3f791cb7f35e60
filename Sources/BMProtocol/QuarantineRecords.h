#pragma once
// The live progress of a clean, the items the quarantine holds with the references that name them
// in restore and purge requests, and the progress of the quarantine purge. Made by the executor and
// the engine; polled and shown by the application, the tool and the assistant server.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/ByteSum.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/Operation.h"

namespace tidora {

// The state of one clean, keyed by its plan. A plan with no clean running reports the idle form:
// inactive, all numbers 0, nothing finished, no current item and no start.
struct CleanProgress {
    struct Finished {
        std::string itemID;
        ItemStatus status;

        friend bool operator==(const Finished&, const Finished&) = default;

        static constexpr auto codingFields() {
            return FieldList{field("itemID", &Finished::itemID),
                             field("status", &Finished::status)};
        }
    };

    std::string planID;
    bool active = false;
    std::int64_t totalItems = 0;
    // The sum of the planned sizes of the clean's items.
    std::int64_t totalBytes = 0;
    // In the order the items finished.
    std::vector<Finished> finished;
    std::int64_t finishedBytes = 0;
    std::optional<std::string> currentItemID;
    // Bytes of the current item done so far, never more than its planned size.
    std::int64_t currentBytes = 0;
    std::optional<Date> startedAt;

    // The share done: by bytes when there are any (at most 1), else by items, else 0.
    double fraction() const {
        if (totalBytes >= 1) {
            const double done = static_cast<double>(addBytes(finishedBytes, currentBytes));
            return std::min(done / static_cast<double>(totalBytes), 1.0);
        }
        if (totalItems >= 1)
            return static_cast<double>(finished.size()) / static_cast<double>(totalItems);
        return 0;
    }

    friend bool operator==(const CleanProgress&, const CleanProgress&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("planID", &CleanProgress::planID),
                         field("active", &CleanProgress::active),
                         field("totalItems", &CleanProgress::totalItems),
                         field("totalBytes", &CleanProgress::totalBytes),
                         field("finished", &CleanProgress::finished),
                         field("finishedBytes", &CleanProgress::finishedBytes),
                         field("currentItemID", &CleanProgress::currentItemID),
                         field("currentBytes", &CleanProgress::currentBytes),
                         field("startedAt", &CleanProgress::startedAt)};
    }
};

struct PurgeStatus {
    bool active = false;
    // Never reported below removedBytes.
    std::int64_t totalBytes = 0;
    std::int64_t removedBytes = 0;

    // By bytes when there are any (at most 1); with nothing to remove, complete once it has stopped.
    double fraction() const {
        if (totalBytes >= 1)
            return std::min(static_cast<double>(removedBytes) / static_cast<double>(totalBytes),
                            1.0);
        return active ? 0.0 : 1.0;
    }

    friend bool operator==(const PurgeStatus&, const PurgeStatus&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("active", &PurgeStatus::active),
                         field("totalBytes", &PurgeStatus::totalBytes),
                         field("removedBytes", &PurgeStatus::removedBytes)};
    }
};

// Names one quarantined item: the operation that quarantined it and its item id there.
struct QuarantineReference {
    std::string operationID;
    std::string itemID;

    friend bool operator==(const QuarantineReference&, const QuarantineReference&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("operationID", &QuarantineReference::operationID),
                         field("itemID", &QuarantineReference::itemID)};
    }
};

struct QuarantinedItem {
    std::string operationID;
    std::string itemID;
    // Where the item was before it was quarantined.
    std::string path;
    CleanCategory category;
    std::int64_t sizeBytes = 0;
    Date quarantinedAt;
    // When the timed purge may delete it.
    Date purgeAt;

    // "<operationID>/<itemID>": the row identity in lists; never encoded.
    std::string id() const { return operationID + "/" + itemID; }
    QuarantineReference reference() const { return QuarantineReference{operationID, itemID}; }

    friend bool operator==(const QuarantinedItem&, const QuarantinedItem&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("operationID", &QuarantinedItem::operationID),
                         field("itemID", &QuarantinedItem::itemID),
                         field("path", &QuarantinedItem::path),
                         field("category", &QuarantinedItem::category),
                         field("sizeBytes", &QuarantinedItem::sizeBytes),
                         field("quarantinedAt", &QuarantinedItem::quarantinedAt),
                         field("purgeAt", &QuarantinedItem::purgeAt)};
    }
};

// Coded once, in QuarantineRecords.cpp (see Coder.h).
extern template struct RecordCoder<CleanProgress>;
extern template struct RecordCoder<PurgeStatus>;
extern template struct RecordCoder<QuarantineReference>;
extern template struct RecordCoder<QuarantinedItem>;

}  // namespace tidora

template <>
struct std::hash<tidora::QuarantineReference> {
    std::size_t operator()(const tidora::QuarantineReference& reference) const noexcept {
        const std::size_t a = std::hash<std::string>{}(reference.operationID);
        const std::size_t b = std::hash<std::string>{}(reference.itemID);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

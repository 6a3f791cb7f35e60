#pragma once
// What a client shows of the agent's history of operations: one row per operation for a document,
// one line per operation, and one operation item by item.

#include <cstdint>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Operation.h"

namespace tidora::client::History {

// One operation of the list in a document, without its items; only ever written.
struct HistoryRow {
    std::string id;
    Date createdAt;
    ClientInfo actor;
    std::int64_t itemCount = 0;
    std::int64_t reclaimedBytes = 0;
    std::int64_t quarantinedBytes = 0;
    std::int64_t trashedBytes = 0;
    std::int64_t cloudBytes = 0;
    std::int64_t failedCount = 0;
    std::int64_t restoredCount = 0;
    std::int64_t purgedCount = 0;
    bool restorable = false;

    static HistoryRow make(const OperationSummary& summary);

    static constexpr auto codingFields() {
        return FieldList{field("id", &HistoryRow::id),
                         field("createdAt", &HistoryRow::createdAt),
                         field("actor", &HistoryRow::actor),
                         field("itemCount", &HistoryRow::itemCount),
                         field("reclaimedBytes", &HistoryRow::reclaimedBytes),
                         field("quarantinedBytes", &HistoryRow::quarantinedBytes),
                         field("trashedBytes", &HistoryRow::trashedBytes),
                         field("cloudBytes", &HistoryRow::cloudBytes),
                         field("failedCount", &HistoryRow::failedCount),
                         field("restoredCount", &HistoryRow::restoredCount),
                         field("purgedCount", &HistoryRow::purgedCount),
                         field("restorable", &HistoryRow::restorable)};
    }
};

std::vector<HistoryRow> rows(const std::vector<OperationSummary>& operations);

// "<id>  <date>  <kind padded to 4>  <n> items · freed … · 2 restored…" and the undo hint.
std::string line(const OperationSummary& summary);
// The heading and one line per item of the single-operation view.
std::vector<std::string> detail(const OperationSummary& summary);

}  // namespace tidora::client::History

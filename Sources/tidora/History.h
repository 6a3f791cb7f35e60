#pragma once
// `tidora history`: the operations the agent has recorded, newest first, or one operation item by
// item. Reads only; the history itself and what it keeps belong to the agent.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Operation.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct History {
    GlobalOptions options;
    std::optional<std::string> operationID;
    // Passed to the agent unchanged; ignored when an operation id is given.
    std::int64_t limit = 20;

    // One operation of the list in JSON; only ever written.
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
            return std::tuple{field("id", &HistoryRow::id),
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

    static CLI::App* configure(CLI::App& root, History& command);
    int run() const;

    // "<id>  <date>  <kind padded to 4>  <n> items · freed … · 2 restored…" and the undo hint.
    static std::string line(const OperationSummary& summary);
    // The heading and one line per item of the single-operation view.
    static std::vector<std::string> detail(const OperationSummary& summary);
};

}  // namespace tidora

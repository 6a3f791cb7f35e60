#pragma once
// The assistant's view of one operation record (a clean, an undo, an approved clean): the totals as
// byte-count texts, the counts over every item, the undo hint of a real restorable operation, and
// rows for the first 100 items only, so that a result stays small. Only ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/Operation.h"

namespace tidora::mcp {

struct MCPOperation {
    // The most item rows one view holds.
    static constexpr std::size_t maxRows = 100;

    struct Row {
        // MCPFormat::tilde of the item's path.
        std::string path;
        std::string action;
        std::string status;
        std::string size;
        // Cleaned, at most 300 characters and "…".
        std::optional<std::string> message;

        static constexpr auto codingFields() {
            return FieldList{field("path", &Row::path), field("action", &Row::action),
                             field("status", &Row::status), field("size", &Row::size),
                             field("message", &Row::message)};
        }
    };

    std::string operationId;
    bool dryRun = false;
    std::string freed;
    std::string quarantined;
    std::string movedToTrash;
    std::string movedToCloud;
    std::int64_t done = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    // "Call undo with operationId <id> …" for a real, restorable operation.
    std::optional<std::string> undo;
    std::vector<Row> items;

    MCPOperation() = default;
    explicit MCPOperation(const OperationSummary& summary);

    static constexpr auto codingFields() {
        return FieldList{field("operationId", &MCPOperation::operationId),
                         field("dryRun", &MCPOperation::dryRun),
                         field("freed", &MCPOperation::freed),
                         field("quarantined", &MCPOperation::quarantined),
                         field("movedToTrash", &MCPOperation::movedToTrash),
                         field("movedToCloud", &MCPOperation::movedToCloud),
                         field("done", &MCPOperation::done),
                         field("skipped", &MCPOperation::skipped),
                         field("failed", &MCPOperation::failed),
                         field("undo", &MCPOperation::undo),
                         field("items", &MCPOperation::items)};
    }
};

}  // namespace tidora::mcp

/*
 * Builds the assistant's view of an operation summary. The byte totals become formatted texts, the
 * counts are copied from the summary, and an undo hint is added only for a real, restorable run.
 * The item rows are then copied up to maxRows.
 */
#include "tidora/MCP/MCPOperation.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "tidora/MCP/MCPFormat.h"

namespace tidora::mcp {

MCPOperation::MCPOperation(const OperationSummary& summary)
    : operationId(summary.id),
      dryRun(summary.dryRun),
      freed(ByteCount::format(summary.reclaimedBytes)),
      quarantined(ByteCount::format(summary.quarantinedBytes)),
      movedToTrash(ByteCount::format(summary.trashedBytes)),
      movedToCloud(ByteCount::format(summary.cloudBytes)),
      done(summary.doneCount),
      skipped(summary.skippedCount),
      failed(summary.failedCount) {
    // A dry run changes nothing, so even a restorable dry-run summary gets no undo hint.
    if (summary.restorable && !summary.dryRun) {
        undo =
            "Call undo with operationId " + summary.id + " to restore quarantined/trashed items.";
    }
    // With 250 items only the first 100 become rows, while done, skipped and failed still come
    // from the summary's totals over all 250.
    const std::size_t shown = std::min(summary.items.size(), maxRows);
    items.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const OperationItem& item = summary.items[i];
        items.push_back(Row{.path = MCPFormat::tilde(item.path),
                            .action = std::string(item.action.raw()),
                            .status = std::string(item.status.raw()),
                            .size = ByteCount::format(item.sizeBytes),
                            .message = item.message
                                           ? std::optional(MCPFormat::clean(*item.message, 300))
                                           : std::nullopt});
    }
}

}  // namespace tidora::mcp

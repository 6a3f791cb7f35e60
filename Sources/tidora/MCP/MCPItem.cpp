/*
 * Copies a plan item into the assistant's view: the name is cut to 120 characters and the reason
 * to 300, the path is home-relative, and the size is kept both as text and as raw bytes.
 */
#include "tidora/MCP/MCPItem.h"

#include "BMCoding/ByteCount.h"
#include "tidora/MCP/MCPFormat.h"

namespace tidora::mcp {

MCPItem::MCPItem(const PlanItem& item)
    : id(item.id),
      name(MCPFormat::clean(item.name, 120)),
      path(MCPFormat::tilde(item.path)),
      size(ByteCount::format(item.sizeBytes)),
      bytes(item.sizeBytes),
      category(item.category.raw()),
      selected(item.selected),
      needsApproval(item.autonomy == Autonomy::confirm),
      action(item.defaultAction.raw()),
      reason(MCPFormat::clean(item.reason, 300)) {
    // learned stays absent when the item has no learning note.
    if (item.learning) learned = std::string(item.learning->source.raw());
}

}  // namespace tidora::mcp

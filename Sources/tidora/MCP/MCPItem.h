#pragma once
// The assistant's view of one plan item, shown by the scan, get_plan_items, explain_item and
// uninstall_app tools: texts cleaned and cut, the path home-relative, the size as text and as bytes,
// and whether the item needs the user's approval. Only ever written.

#include <cstdint>
#include <optional>
#include <string>

#include "BMCoding/Coder.h"
#include "BMProtocol/CleanPlan.h"

namespace tidora::mcp {

struct MCPItem {
    std::string id;
    // Cleaned, at most 120 characters and "…".
    std::string name;
    // MCPFormat::tilde of the item's path.
    std::string path;
    std::string size;
    std::int64_t bytes = 0;
    std::string category;
    bool selected = false;
    // The item's autonomy is confirm.
    bool needsApproval = false;
    std::string action;
    // Cleaned, at most 300 characters and "…".
    std::string reason;
    // The source of the item's learning note; absent without one.
    std::optional<std::string> learned;

    MCPItem() = default;
    explicit MCPItem(const PlanItem& item);

    static constexpr auto codingFields() {
        return FieldList{field("id", &MCPItem::id),
                         field("name", &MCPItem::name),
                         field("path", &MCPItem::path),
                         field("size", &MCPItem::size),
                         field("bytes", &MCPItem::bytes),
                         field("category", &MCPItem::category),
                         field("selected", &MCPItem::selected),
                         field("needsApproval", &MCPItem::needsApproval),
                         field("action", &MCPItem::action),
                         field("reason", &MCPItem::reason),
                         field("learned", &MCPItem::learned)};
    }
};

}  // namespace tidora::mcp

#pragma once
// The small enumerations of rules, items and operations: the risk tier, what a rule path stands
// for, and what a clean does with an item.

#include <array>
#include <string_view>

#include "BMCoding/RawEnum.h"

namespace tidora {

struct CleanTierCases {
    enum Value : int { safe, review };
    static constexpr std::array<std::string_view, 2> raws{"safe", "review"};
    static constexpr std::string_view typeName = "CleanTier";
};
using CleanTier = RawEnum<CleanTierCases>;

struct ItemScopeCases {
    // eachChild: every child of the folder is an item; contents: the folder's contents together are
    // one item and the folder stays; whole: the path itself is the item.
    enum Value : int { eachChild, contents, whole };
    static constexpr std::array<std::string_view, 3> raws{"each_child", "contents", "whole"};
    static constexpr std::string_view typeName = "ItemScope";
};
using ItemScope = RawEnum<ItemScopeCases>;

struct ItemActionCases {
    // In the order in which the application offers the actions.
    enum Value : int { delete_, trash, quarantine, cloud };
    static constexpr std::array<std::string_view, 4> raws{"delete", "trash", "quarantine", "cloud"};
    static constexpr std::string_view typeName = "ItemAction";
};
using ItemAction = RawEnum<ItemActionCases>;

}  // namespace tidora

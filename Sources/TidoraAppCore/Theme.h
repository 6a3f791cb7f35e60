#pragma once
// How every screen draws plan items and categories alike: the palette of colours that follow the
// light or dark appearance, each category's tint and symbol, and the safety pill of an item.
// Values only; the Qt layer turns them into colours and icons when it draws.

#include <cstdint>
#include <string_view>

#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"

namespace tidora::app {

enum class ColorScheme { light, dark };

// A colour with a light and a dark 24-bit sRGB value (red in bits 16 to 23, green 8 to 15, blue
// 0 to 7), resolved for the appearance when drawn.
struct DynamicColor {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    constexpr std::uint32_t resolved(ColorScheme scheme) const {
        return scheme == ColorScheme::dark ? dark : light;
    }
    static constexpr int red(std::uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
    static constexpr int green(std::uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
    static constexpr int blue(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

    friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;
};

namespace Palette {
inline constexpr DynamicColor accent{0x1F7A8C, 0x4FB3C8};
inline constexpr DynamicColor safe{0x2E7D4F, 0x5BC08A};
inline constexpr DynamicColor review{0xA86B12, 0xE0A43A};
inline constexpr DynamicColor critical{0xB4401A, 0xF07B4F};
inline constexpr DynamicColor learned{0x4F5BD5, 0x8F98F2};
inline constexpr DynamicColor otherUsed{0xB9BEC6, 0x4B5058};
inline constexpr DynamicColor free{0xE6E8EB, 0x2A2D31};
// The item icon of a Docker object.
inline constexpr DynamicColor dockerBlue{0x1D63ED, 0x4C8DF6};
}  // namespace Palette

// The category's colour and the name of its symbol ("shippingbox").
DynamicColor tint(CleanCategory category);
std::string_view symbol(CleanCategory category);

// The label of an item's safety pill and its colour, by the first rule that holds: a Docker
// volume deletes data; a running application; files of another user; restored before; the user's
// rule; safe (autonomy auto); otherwise review.
struct PillLabel {
    std::string_view text;
    DynamicColor color;

    friend constexpr bool operator==(const PillLabel&, const PillLabel&) = default;
};
PillLabel safetyPill(const PlanItem& item);

}  // namespace tidora::app

#pragma once
// The symbols that carry a colour of their own (a step's state, a warning), drawn here rather than
// taken from the icon theme, whose icons come in the theme's colours. Also the platform's standard
// status colours those symbols are drawn in, for the light and the dark appearance.

#include <string_view>

#include <QColor>
#include <QPixmap>

#include "TidoraAppCore/Theme.h"

namespace tidora::app {

namespace SystemColor {
inline constexpr DynamicColor green{0x34C759, 0x30D158};
inline constexpr DynamicColor orange{0xFF9500, 0xFF9F0A};
inline constexpr DynamicColor red{0xFF3B30, 0xFF453A};
}  // namespace SystemColor

// "checkmark.circle.fill", "checkmark.circle", "exclamationmark.circle.fill", "circle.dashed",
// "xmark.octagon.fill" or "exclamationmark.triangle.fill" in `color`, `size` pixels square at the
// given device pixel ratio; any other name draws a plain filled circle.
QPixmap tintedSymbol(std::string_view symbol, const QColor& color, int size, qreal pixelRatio);

}  // namespace tidora::app

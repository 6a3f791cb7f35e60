#pragma once
// Colours that widgets get by hand (the accent of a prominent button, a warning's orange, a bar's
// fill), kept in step with the appearance: each is resolved for the scheme the application's
// palette reads as now, and again whenever the widget's palette changes, which every appearance
// switch does. Only the active and inactive colour groups are tinted, so a control that cannot
// be used keeps the style's disabled look. Main thread only.

#include <functional>
#include <optional>

#include <QColor>
#include <QPalette>

#include "TidoraAppCore/Theme.h"

class QAbstractButton;
class QWidget;

namespace tidora::app {

// The platform's standard status colours, for the light and the dark appearance.
namespace SystemColor {
inline constexpr DynamicColor green{0x34C759, 0x30D158};
inline constexpr DynamicColor orange{0xFF9500, 0xFF9F0A};
inline constexpr DynamicColor red{0xFF3B30, 0xFF453A};
inline constexpr DynamicColor blue{0x007AFF, 0x0A84FF};
}  // namespace SystemColor

// The scheme of the application's palette: the appearance now applied.
ColorScheme appliedScheme();

// Calls `apply` now and after every change of `widget`'s palette, for as long as the widget lives.
// `apply` may set the widget's palette itself.
void followAppearance(QWidget* widget, std::function<void()> apply);

// `role` of the widget in `tint` for the scheme applied, in the active and inactive groups;
// none gives the role back to the palette the widget inherits. Follows the appearance.
void tintRole(QWidget* widget, QPalette::ColorRole role, std::optional<DynamicColor> tint);

// The prominent look of a button: filled with `tint`, its text in whichever of white or the dark
// text colour reads better on it; none gives it the plain look. Disabled, it has the style's
// disabled look. Follows the appearance.
void setProminent(QAbstractButton* button, std::optional<DynamicColor> tint = Palette::accent);

// The text colour that reads best on `fill`: white or the dark scheme's base colour.
QColor readableOn(const QColor& fill);

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace tidora::app

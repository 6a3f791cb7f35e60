#pragma once
// The symbols the screens name ("sparkles", "trash", "lock.fill"), drawn from the SVG files the
// application carries in its resources (Sources/TidoraApp/Symbols, drawn for it), so that each
// looks like what it means on any desktop, whatever icon theme the desktop has. A symbol is drawn
// in one colour: an icon in the application palette's text colour for its state (normal,
// disabled, selected) when it is painted, a pixmap in the colour it is given. A mark inside a
// filled shape (the tick of "checkmark.circle.fill") takes white or the dark text colour,
// whichever reads on that colour. Main thread only.

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

#include "TidoraAppCore/Theme.h"

class QLabel;

namespace tidora::app {

// Whether the application carries a picture for `symbol`.
bool hasSymbol(std::string_view symbol);

// The symbol as an icon in the palette's text colours; a null icon for a name without a picture.
QIcon symbolIcon(std::string_view symbol);

// The symbol in `color`, `size` pixels square at `pixelRatio`; transparent for a name without a
// picture.
QPixmap symbolPixmap(std::string_view symbol, const QColor& color, int size,
                     qreal pixelRatio = 1.0);

// Shows the symbol in `label`, `size` pixels square, in the colour of `role` in the application's
// palette, or in `tint`; drawn again at every appearance switch.
void showSymbol(QLabel* label, std::string_view symbol, int size,
                QPalette::ColorRole role = QPalette::WindowText);
void showSymbol(QLabel* label, std::string_view symbol, int size, DynamicColor tint);

}  // namespace tidora::app

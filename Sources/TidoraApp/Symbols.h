#pragma once
// The symbols the screens name ("sparkles", "trash") as icons of the desktop's icon theme, with one
// of the style's own icons where the theme has none.

#include <string_view>

#include <QIcon>

namespace tidora::app {

QIcon symbolIcon(std::string_view symbol);

}  // namespace tidora::app

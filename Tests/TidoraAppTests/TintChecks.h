#pragma once
// Checks of what a person sees of the colours the screens set by hand: in both appearances, a
// prominent button that cannot be pressed looks so, and colours follow a switch of appearance.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QWidget>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"

namespace tidora::testing {

// Runs `check` with the light and then the dark appearance applied, as a switch applies it, and
// puts the palette back.
void inBothSchemes(const std::function<void(app::ColorScheme scheme)>& check);

int distance(const QColor& a, const QColor& b);

// The button's colour as a person sees it: the mean of its pixels, label included.
QColor meanColor(QAbstractButton* button);

// Whether the button is drawn in its tint: coloured (the plain and disabled looks are grey), in
// about the tint's hue.
bool drawnInTint(QAbstractButton* button, app::DynamicColor tint, app::ColorScheme scheme);

// A disabled button has the style's disabled colours, as the application palette gives them, and
// is not drawn in its tint.
void expectLooksDisabled(QAbstractButton* button, app::DynamicColor tint = app::Palette::accent);

// An enabled prominent button is filled with its tint for the scheme applied, its text readable on it.
void expectProminent(QAbstractButton* button, app::DynamicColor tint = app::Palette::accent);

}  // namespace tidora::testing

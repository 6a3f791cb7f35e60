#pragma once
// Checks of what a person sees of the colours the screens set by hand: in both appearances, a
// prominent button that cannot be pressed looks so, and colours follow a switch of appearance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"

namespace tidora::testing {

// Runs `check` with the light and then the dark appearance applied, as a switch applies it, and
// puts the palette back.
inline void inBothSchemes(const std::function<void(app::ColorScheme scheme)>& check) {
    const QPalette before = QApplication::palette();
    for (const app::ColorScheme scheme : {app::ColorScheme::light, app::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == app::ColorScheme::light ? "light" : "dark");
        QApplication::setPalette(scheme == app::ColorScheme::light
                                     ? app::AppearanceSetting::lightPalette()
                                     : app::AppearanceSetting::darkPalette());
        QCoreApplication::processEvents();
        check(scheme);
    }
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
}

inline int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The button's colour as a person sees it: the mean of its pixels, label included.
inline QColor meanColor(QAbstractButton* button) {
    const QImage shot = button->grab().toImage();
    double red = 0, green = 0, blue = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
        }
    }
    const double count = std::max(1, shot.width() * shot.height());
    return QColor::fromRgbF(static_cast<float>(red / count), static_cast<float>(green / count),
                            static_cast<float>(blue / count));
}

// Whether the button is drawn in its tint: coloured (the plain and disabled looks are grey), in
// about the tint's hue.
inline bool drawnInTint(QAbstractButton* button, app::DynamicColor tint, app::ColorScheme scheme) {
    const QColor mean = meanColor(button);
    const int hue = app::color(tint, scheme).hsvHue();
    const int apart = std::abs(mean.hsvHue() - hue);
    return mean.hsvSaturation() > 45 && std::min(apart, 360 - apart) < 30;
}

// A disabled button has the style's disabled colours, as the application palette gives them, and
// is not drawn in its tint.
inline void expectLooksDisabled(QAbstractButton* button,
                                app::DynamicColor tint = app::Palette::accent) {
    ASSERT_FALSE(button->isEnabled());
    inBothSchemes([&](app::ColorScheme scheme) {
        const QPalette applied = QApplication::palette(button);
        for (const QPalette::ColorRole role : {QPalette::Button, QPalette::ButtonText}) {
            EXPECT_EQ(button->palette().color(QPalette::Disabled, role),
                      applied.color(QPalette::Disabled, role));
        }
        EXPECT_FALSE(drawnInTint(button, tint, scheme)) << "drawn in its tint while disabled";
    });
}

// An enabled prominent button is filled with its tint for the scheme applied, its text readable on it.
inline void expectProminent(QAbstractButton* button,
                            app::DynamicColor tint = app::Palette::accent) {
    ASSERT_TRUE(button->isEnabled());
    inBothSchemes([&](app::ColorScheme scheme) {
        const QColor fill = button->palette().color(QPalette::Active, QPalette::Button);
        EXPECT_EQ(fill, app::color(tint, scheme));
        EXPECT_GE(app::contrastRatio(
                      button->palette().color(QPalette::Active, QPalette::ButtonText), fill),
                  4.5);
        EXPECT_TRUE(drawnInTint(button, tint, scheme));
    });
}

}  // namespace tidora::testing

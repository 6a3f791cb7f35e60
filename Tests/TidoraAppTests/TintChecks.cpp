/*
 * Helpers that judge buttons by their drawn pixels and palette under each appearance.
 * `inBothSchemes` swaps the application palette to light and then dark, lets events run, calls the
 * check, and puts the saved palette back. `meanColor` averages a button's grabbed pixels, and
 * `drawnInTint` compares that average's saturation and hue with the tint's colour. The two
 * `expect` helpers run their palette and pixel checks inside `inBothSchemes`, so each check is
 * made in both schemes.
 */
#include "TintChecks.h"

#include <algorithm>
#include <cstdlib>

#include <QImage>

namespace tidora::testing {

void inBothSchemes(const std::function<void(app::ColorScheme scheme)>& check) {
    const QPalette before = QApplication::palette();
    for (const app::ColorScheme scheme : {app::ColorScheme::light, app::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == app::ColorScheme::light ? "light" : "dark");
        QApplication::setPalette(scheme == app::ColorScheme::light
                                     ? app::AppearanceSetting::lightPalette()
                                     : app::AppearanceSetting::darkPalette());
        // Processing events delivers the palette change to widgets before `check` inspects them.
        QCoreApplication::processEvents();
        check(scheme);
    }
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
}

// The sum of absolute channel differences, from 0 to 765, with alpha ignored. For example,
// (255,0,0) against (245,10,0) gives 10 + 10 + 0 = 20.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

QColor meanColor(QAbstractButton* button) {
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
    // An empty grab would give a count of zero; `max` makes it 1, so the result is black instead
    // of a division by zero.
    const double count = std::max(1, shot.width() * shot.height());
    return QColor::fromRgbF(static_cast<float>(red / count), static_cast<float>(green / count),
                            static_cast<float>(blue / count));
}

bool drawnInTint(QAbstractButton* button, app::DynamicColor tint, app::ColorScheme scheme) {
    const QColor mean = meanColor(button);
    const int hue = app::color(tint, scheme).hsvHue();
    // Hue wraps at 360, so the shorter way round is used. Hues 350 and 10 are 340 apart directly
    // but 360 - 340 = 20 apart around the circle, which counts as a match. A saturation of 45 or
    // less on Qt's 0 to 255 scale is treated as grey.
    const int apart = std::abs(mean.hsvHue() - hue);
    return mean.hsvSaturation() > 45 && std::min(apart, 360 - apart) < 30;
}

void expectLooksDisabled(QAbstractButton* button, app::DynamicColor tint) {
    ASSERT_FALSE(button->isEnabled());
    inBothSchemes([&](app::ColorScheme scheme) {
        // This is the palette the application gives this kind of widget. The button's own disabled
        // colours must equal it, so no colour set by hand overrides the disabled look.
        const QPalette applied = QApplication::palette(button);
        for (const QPalette::ColorRole role : {QPalette::Button, QPalette::ButtonText}) {
            EXPECT_EQ(button->palette().color(QPalette::Disabled, role),
                      applied.color(QPalette::Disabled, role));
        }
        EXPECT_FALSE(drawnInTint(button, tint, scheme)) << "drawn in its tint while disabled";
    });
}

void expectProminent(QAbstractButton* button, app::DynamicColor tint) {
    ASSERT_TRUE(button->isEnabled());
    inBothSchemes([&](app::ColorScheme scheme) {
        // The fill must match the tint for the scheme exactly. 4.5 is the WCAG minimum contrast
        // for normal text.
        const QColor fill = button->palette().color(QPalette::Active, QPalette::Button);
        EXPECT_EQ(fill, app::color(tint, scheme));
        EXPECT_GE(app::contrastRatio(
                      button->palette().color(QPalette::Active, QPalette::ButtonText), fill),
                  4.5);
        EXPECT_TRUE(drawnInTint(button, tint, scheme));
    });
}

}  // namespace tidora::testing

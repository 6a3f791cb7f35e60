#pragma once
// The few conversions every widget of the application makes: texts between the models' UTF-8 and
// Qt, labels that show data as plain text, the secondary style of labels, tool tips that never
// read data as markup, and the theme's colours for the applied scheme.

#include <string>
#include <string_view>
#include <utility>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "TidoraAppCore/Theme.h"

namespace tidora::app {

inline QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Data as a button's or a menu entry's text: an "&" stays a character, never a shortcut mark.
inline QString literalButtonText(std::string_view text) {
    return qt(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A label for data (names, paths, messages): never read as markup.
inline QLabel* dataLabel(std::string_view text, const char* objectName, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(qt(text));
    return label;
}

// The font with another weight.
inline QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// The font at `scale` times its size, its weight kept or set.
inline QFont scaled(QFont font, double scale) {
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}
inline QFont scaled(QFont font, double scale, QFont::Weight weight) {
    return weighted(scaled(std::move(font), scale), weight);
}

// The font at `points` with `weight`.
inline QFont sized(QFont font, double points, QFont::Weight weight) {
    font.setPointSizeF(points);
    return weighted(std::move(font), weight);
}

// A label in the secondary style, its font scaled by `scale`.
inline QLabel* secondary(QLabel* label, double scale = 1.0) {
    label->setForegroundRole(QPalette::PlaceholderText);
    if (scale != 1.0) label->setFont(scaled(label->font(), scale));
    return label;
}

// The tertiary text colour: the secondary one, fainter still (its own transparency kept and
// reduced, so it never comes out darker).
inline QColor tertiary(const QPalette& palette) {
    QColor faint = palette.color(QPalette::PlaceholderText);
    faint.setAlphaF(faint.alphaF() * 0.7f);
    return faint;
}

// A tool tip reads a text as markup when it merely looks like it; data goes in escaped, inside
// markup of its own, so that it always reads as the characters it is.
inline QString toolTip(std::string_view text) {
    return QStringLiteral("<qt>") + qt(text).toHtmlEscaped() + QStringLiteral("</qt>");
}

// Gives one role of the widget's palette a colour of its own; the other roles follow its parent.
inline void setRoleColor(QWidget* widget, QPalette::ColorRole role, const QColor& value) {
    QPalette palette = widget->palette();
    palette.setColor(role, value);
    widget->setPalette(palette);
}

inline QColor color(DynamicColor dynamic, ColorScheme scheme) {
    const std::uint32_t rgb = dynamic.resolved(scheme);
    return QColor(DynamicColor::red(rgb), DynamicColor::green(rgb), DynamicColor::blue(rgb));
}

}  // namespace tidora::app

/*
 * Paints the shared item pieces with QPainter: free functions do the drawing, and the widget
 * classes hold their data and call those functions from paintEvent with their own rect, font and
 * palette. Colours come from the scheme of the widget's palette at paint time. Symbols are
 * rasterised through symbolPixmap at the painter device's pixel ratio, so they stay sharp on
 * high-density screens.
 */
#include "TidoraApp/ItemParts.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraAppCore/ItemRowTexts.h"

namespace tidora::app {

namespace {

QColor faded(QColor color, double opacity) {
    // Only the alpha changes; the colour itself is kept.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// A symbol on a rounded square of its colour at 12 %, as the item icon draws it.
void paintSymbol(QPainter& painter, QRect square, std::string_view symbol, const QColor& tint) {
    // For a 40-pixel square the corner radius is 11.2.
    const double radius = 0.28 * square.width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(tint, 0.12));
    painter.drawRoundedRect(square, radius, radius);
    // The symbol is half the square. In a 40-pixel square at (0, 0) the centre is (19, 19), so the
    // 20-pixel symbol starts at 19 − 10 + 1 = 10 and sits evenly inside.
    const int inner = square.width() / 2;
    const QRect centre(square.center().x() - inner / 2 + 1, square.center().y() - inner / 2 + 1,
                       inner, inner);
    // Falls back to a ratio of 1 when the painter has no device.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(centre, symbolPixmap(symbol, tint, inner, ratio));
}

}  // namespace

void paintTintedSymbol(QPainter& painter, QRect square, std::string_view symbol,
                       const QColor& tint) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(square, symbolPixmap(symbol, tint, square.width(), ratio));
}

QFont capsuleFont(const QFont& base) { return scaled(base, 0.8, QFont::DemiBold); }

QSize capsuleSize(const QString& text, const QFont& base) {
    const QFontMetrics metrics(capsuleFont(base));
    // 6 pixels of padding on each side and 2 above and below: a 50-pixel text in a 14-pixel font
    // gives 62 × 18.
    return {metrics.horizontalAdvance(text) + 12, metrics.height() + 4};
}

void paintCapsule(QPainter& painter, QPoint topLeft, const QString& text, const QColor& color,
                  const QFont& base) {
    const QRect area(topLeft, capsuleSize(text, base));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(color, 0.12));
    // A radius of half the height makes both ends fully round.
    painter.drawRoundedRect(area, area.height() / 2.0, area.height() / 2.0);
    painter.setFont(capsuleFont(base));
    painter.setPen(color);
    painter.drawText(area, Qt::AlignCenter, text);
    painter.restore();
}

void paintItemIcon(QPainter& painter, QRect square, const PlanItem& item, ItemIcons& icons,
                   ColorScheme scheme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An item of an installed application shows the desktop's application icon: the bundle's
    // own art is not read here.
    if (!item.docker && icons.iconPath(item)) {
        symbolIcon("app").paint(&painter, square);
        painter.restore();
        return;
    }
    const ItemIcons::Symbol symbol = ItemIcons::symbol(item);
    paintSymbol(painter, square, symbol.name, color(symbol.color, scheme));
    painter.restore();
}

void paintActionLabel(QPainter& painter, QRect area, ItemAction action, bool changed,
                      const QPalette& palette) {
    painter.save();
    const QFont font = scaled(painter.font(), 0.85);
    painter.setFont(font);
    const QColor ink = changed ? color(Palette::accent, schemeOf(palette))
                               : palette.color(QPalette::PlaceholderText);
    // The icon square is one line of the smaller font tall, centred vertically in the area.
    const int icon = QFontMetrics(font).height();
    const QRect iconArea(area.left(), area.center().y() - icon / 2, icon, icon);
    paintTintedSymbol(painter, iconArea, ItemRowTexts::actionSymbol(action), ink);
    painter.setPen(ink);
    // The title starts 4 pixels after the icon and is elided on the right to the width that is
    // left.
    const QRect textArea = area.adjusted(icon + 4, 0, 0, 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(qt(ItemRowTexts::actionTitle(action)),
                                                   Qt::ElideRight, textArea.width()));
    painter.restore();
}

Badge::Badge(std::string text, DynamicColor color, QWidget* parent)
    : QWidget(parent), m_text(qt(text)), m_color(color) {
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Uses the same capsuleSize as painting, so the widget is exactly as large as the capsule it
// draws.
QSize Badge::sizeHint() const { return capsuleSize(m_text, font()); }

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCapsule(painter, QPoint(0, 0), m_text, color(m_color, schemeOf(palette())), font());
}

SafetyPill::SafetyPill(const PlanItem& item, QWidget* parent)
    : Badge(std::string(safetyPill(item).text), safetyPill(item).color, parent) {
    setToolTip(app::toolTip(item.reason));
}

ItemIcon::ItemIcon(PlanItem item, int size, ItemIcons& icons, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_icons(icons) {
    // Square and fixed, so paintItemIcon always receives a square rect.
    setFixedSize(size, size);
}

void ItemIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintItemIcon(painter, rect(), m_item, m_icons, schemeOf(palette()));
}

ActionLabel::ActionLabel(ItemAction action, bool changed, bool docker, std::int64_t days,
                         QWidget* parent)
    : QWidget(parent), m_action(action), m_changed(changed) {
    setToolTip(app::toolTip(ItemRowTexts::actionHelp(action, docker, days)));
    setAccessibleName(title());
    // The fixed width keeps the labels of all rows aligned.
    setFixedWidth(actionLabelWidth);
}

QString ActionLabel::title() const { return qt(ItemRowTexts::actionTitle(m_action)); }

QSize ActionLabel::sizeHint() const {
    return {actionLabelWidth, QFontMetrics(font()).height() + 4};
}

void ActionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintActionLabel(painter, rect(), m_action, m_changed, palette());
}

}  // namespace tidora::app

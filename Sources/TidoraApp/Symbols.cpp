/*
 * Draws named symbols from SVG files in the application's resources, recolouring each file's text
 * in memory before it is rendered. source() keeps every file's text, or its absence, by name for
 * the rest of the process in a static map with no locking; render() swaps in the colours and
 * paints into a box. The public functions build either a QIcon whose engine picks its colour from
 * the current palette on every paint, or a pixmap in one fixed colour, and showSymbol remakes a
 * label's pixmap whenever its palette changes.
 */
#include "TidoraApp/Symbols.h"

#include <map>
#include <optional>
#include <string>

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"

namespace tidora::app {

namespace {

// The SVG text of a symbol, read once from the resources; none for a name without a picture.
const std::optional<QByteArray>& source(std::string_view symbol) {
    // std::less<> allows find() with a string_view without building a std::string; a name whose
    // file cannot be opened is stored as empty, so the file is not tried again.
    static std::map<std::string, std::optional<QByteArray>, std::less<>> read;
    const auto found = read.find(symbol);
    if (found != read.end()) return found->second;
    QFile file(QStringLiteral(":/symbols/") +
               QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
               QStringLiteral(".svg"));
    std::optional<QByteArray> text;
    if (file.open(QIODevice::ReadOnly)) text = file.readAll();
    // The returned reference stays valid, because later insertions into a std::map do not move
    // existing entries.
    return read.emplace(std::string(symbol), std::move(text)).first->second;
}

// White is replaced before currentColor: if the colour itself were white, the reverse order would
// rewrite the substituted currentColor again. Only the exact lowercase "#ffffff" matches, and
// QColor::name() gives "#rrggbb" without alpha, so the alpha is applied as opacity instead.
void render(QPainter& painter, const QRectF& box, const QByteArray& svg, const QColor& color) {
    QByteArray coloured = svg;
    // The files draw in "currentColor", and marks inside filled shapes in white.
    coloured.replace("#ffffff", readableOn(color).name().toLatin1());
    coloured.replace("currentColor", color.name().toLatin1());
    QSvgRenderer renderer(coloured);
    painter.save();
    // Multiplying keeps whatever opacity the painter already has.
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer.render(&painter, box);
    painter.restore();
}

// Normal and Active both take the window text colour; only Disabled and Selected differ.
QColor textColor(QIcon::Mode mode) {
    const QPalette palette = QApplication::palette();
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected: return palette.color(QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active: break;
    }
    return palette.color(QPalette::WindowText);
}

// Draws the symbol in the palette's colour for the mode, whenever it is asked, so that an icon
// follows the appearance.
class SymbolEngine final : public QIconEngine {
public:
    explicit SymbolEngine(QByteArray svg) : m_svg(std::move(svg)) {}

    // The state is ignored; the colour is read from the application palette at each paint, so a
    // palette switch shows on the next paint.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->setRenderHint(QPainter::Antialiasing);
        render(*painter, QRectF(rect), m_svg, textColor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The pixmap has size times scale physical pixels, with the device pixel ratio set so that
    // painting in logical size fills it: 16 by 16 at scale 2.0 gives 32 by 32 pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap drawn(size * scale);
        drawn.setDevicePixelRatio(scale);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return drawn;
    }

    // Vector art fills any box, so the requested size is returned unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolEngine(m_svg); }
    QString key() const override { return QStringLiteral("tidora.symbol"); }

private:
    QByteArray m_svg;
};

}  // namespace

bool hasSymbol(std::string_view symbol) { return source(symbol).has_value(); }

// A null icon for a name without a file.
QIcon symbolIcon(std::string_view symbol) {
    const auto& svg = source(symbol);
    if (!svg) return {};
    return QIcon(new SymbolEngine(*svg));
}

// Without a file the pixmap is still the requested size, only transparent.
QPixmap symbolPixmap(std::string_view symbol, const QColor& color, int size, qreal pixelRatio) {
    QPixmap drawn(QSize(size, size) * pixelRatio);
    drawn.setDevicePixelRatio(pixelRatio);
    drawn.fill(Qt::transparent);
    if (const auto& svg = source(symbol)) {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        render(painter, QRectF(0, 0, size, size), *svg, color);
    }
    return drawn;
}

// The name is copied into a std::string because the string_view may not outlive this call; the
// action runs once now and again on each palette change, reading the label's pixel ratio each
// time.
void showSymbol(QLabel* label, std::string_view symbol, int size, QPalette::ColorRole role) {
    followAppearance(label, [label, name = std::string(symbol), size, role] {
        label->setPixmap(symbolPixmap(name, QApplication::palette().color(role), size,
                                      label->devicePixelRatioF()));
    });
}

// The tint is resolved against the scheme applied at each run, so the colour follows a light or
// dark switch.
void showSymbol(QLabel* label, std::string_view symbol, int size, DynamicColor tint) {
    followAppearance(label, [label, name = std::string(symbol), size, tint] {
        label->setPixmap(
            symbolPixmap(name, color(tint, appliedScheme()), size, label->devicePixelRatioF()));
    });
}

}  // namespace tidora::app

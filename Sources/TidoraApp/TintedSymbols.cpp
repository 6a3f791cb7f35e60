/*
 * Paints each status symbol by hand into a transparent square pixmap at the device pixel ratio, so
 * its colour is exactly the one asked for. tintedSymbol picks the shape by name and outlines or
 * fills it in that colour. It then has drawMark put a glyph inside: white on the filled shapes,
 * the symbol's own colour in the outlined check. All geometry is in fractions of the requested
 * size, so a symbol scales without changing its proportions.
 */
#include "TidoraApp/TintedSymbols.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tidora::app {

namespace {

// The glyph inside a filled shape, in a 1 x 1 box.
enum class Mark { check, exclamation, cross };

void drawMark(QPainter& painter, Mark mark, const QRectF& box, const QColor& color) {
    // Mark coordinates are fractions of the box's width, which also serves as its height. The
    // stroke is 11% of it, so the 26.4 px box of a size 30 symbol gets a pen of about 2.9 px.
    const qreal unit = box.width();
    QPen pen(color, unit * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto at = [&](qreal x, qreal y) {
        return QPointF(box.left() + x * unit, box.top() + y * unit);
    };
    switch (mark) {
    case Mark::check:
        painter.drawPolyline(QPolygonF{at(0.28, 0.52), at(0.44, 0.68), at(0.72, 0.36)});
        break;
    case Mark::exclamation:
        painter.drawLine(at(0.5, 0.27), at(0.5, 0.56));
        painter.drawPoint(at(0.5, 0.73));
        break;
    case Mark::cross:
        painter.drawLine(at(0.33, 0.33), at(0.67, 0.67));
        painter.drawLine(at(0.67, 0.33), at(0.33, 0.67));
        break;
    }
}

QPolygonF octagon(const QRectF& box) {
    QPolygonF shape;
    const QPointF centre = box.center();
    const qreal radius = box.width() / 2;
    // Flat sides at the top, bottom and both edges.
    for (int i = 0; i < 8; ++i) {
        // Starting at π/8 and stepping by π/4 puts the vertices at 22.5°, 67.5° and so on. No
        // vertex lies on an axis, and each axis crosses the middle of a side.
        const qreal angle = M_PI / 8 + i * M_PI / 4;
        shape << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    return shape;
}

}  // namespace

QPixmap tintedSymbol(std::string_view symbol, const QColor& color, int size, qreal pixelRatio) {
    // The backing pixmap is in device pixels, e.g. 64 x 64 for size 32 at ratio 2, while the
    // painter works in the logical `size` units that the device pixel ratio sets.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 6% margin on every side keeps antialiased edges and round pen caps inside the pixmap.
    const qreal inset = size * 0.06;
    const QRectF box(inset, inset, size - 2 * inset, size - 2 * inset);
    const QColor inner = Qt::white;

    if (symbol == "circle.dashed") {
        painter.setPen(QPen(color, size * 0.09, Qt::DashLine, Qt::FlatCap));
        painter.drawEllipse(box.adjusted(size * 0.05, size * 0.05, -size * 0.05, -size * 0.05));
    } else if (symbol == "checkmark.circle") {
        painter.setPen(QPen(color, size * 0.08));
        painter.drawEllipse(box.adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04));
        drawMark(painter, Mark::check, box, color);
    } else if (symbol == "exclamationmark.triangle.fill") {
        painter.setPen(QPen(color, size * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF{QPointF(box.center().x(), box.top() + size * 0.04),
                                      QPointF(box.right(), box.bottom() - size * 0.04),
                                      QPointF(box.left(), box.bottom() - size * 0.04)});
        // Shifted down by 6% of the size, the exclamation sits in the wider lower part of the
        // triangle, drawn in white over the filled shape.
        drawMark(painter, Mark::exclamation, box.translated(0, size * 0.06), inner);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Every remaining name is filled without an outline: the octagon for the cross, a circle
        // otherwise. Unknown names get the circle and no glyph.
        if (symbol == "xmark.octagon.fill")
            painter.drawPolygon(octagon(box));
        else
            painter.drawEllipse(box);
        if (symbol == "checkmark.circle.fill") drawMark(painter, Mark::check, box, inner);
        if (symbol == "exclamationmark.circle.fill")
            drawMark(painter, Mark::exclamation, box, inner);
        if (symbol == "xmark.octagon.fill") drawMark(painter, Mark::cross, box, inner);
    }
    return pixmap;
}

}  // namespace tidora::app

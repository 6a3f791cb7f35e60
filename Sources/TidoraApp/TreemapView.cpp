/*
 * Builds the treemap out of child widgets. TreemapView asks Treemap::tiles for tile frames sized
 * to its own width and height, then makes one TileWidget per tile, placed at its frame and
 * painting itself. The view holds the folder through a shared pointer, and every tile refers to
 * one entry of that folder by reference. Tiles are thrown away and rebuilt in relayout whenever
 * the folder or the size changes. A click on a tile that opens hands its entry to the view's open
 * action.
 */
#include "TidoraApp/TreemapView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

namespace {

QColor tileColor(const TileColor& color) {
    // Grey tiles ignore hue, saturation and brightness; every other tile turns those three values
    // straight into an HSV colour.
    if (color.systemGray) return QColor(0x8E, 0x8E, 0x93);
    return QColor::fromHsvF(static_cast<float>(color.hue), static_cast<float>(color.saturation),
                            static_cast<float>(color.brightness));
}

// One tile: a rounded rectangle in its colour's gradient, its name and size where there is room.
class TileWidget final : public QWidget {
public:
    TileWidget(const TreemapTile& tile, TreemapView::Open open, QWidget* parent)
        : QWidget(parent),
          m_node(*tile.node),
          m_color(tileColor(tile.color)),
          m_showsLabel(tile.showsLabel),
          m_opens(tile.opens),
          m_size(qt(ByteCount::format(tile.node->sizeBytes))),
          m_open(std::move(open)) {
        setObjectName(QStringLiteral("disk.tile"));
        setToolTip(app::toolTip(tile.toolTip));
        setAccessibleName(qt(tile.accessibleLabel));
        if (m_opens) setCursor(Qt::PointingHandCursor);
        setGeometry(
            QRectF(tile.frame.x, tile.frame.y, tile.frame.width, tile.frame.height).toRect());
    }

    bool opens() const { return m_opens; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        // A vertical gradient runs from 12% lighter than the tile's colour at the top to 8% darker
        // at the bottom.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_color.lighter(112));
        gradient.setColorAt(1, m_color.darker(108));
        painter.fillPath(shape, gradient);
        if (!m_showsLabel) return;
        // Labels are black at 78% opacity; the size line below uses 80% of that, which is 62.4%.
        QColor ink(0, 0, 0);
        ink.setAlphaF(0.78f);
        painter.setPen(ink);
        const QRect inner = rect().adjusted(5, 5, -5, -5);
        const QFont nameFont = scaled(font(), 0.85, QFont::DemiBold);
        painter.setFont(nameFont);
        int x = inner.left();
        const int lineHeight = QFontMetrics(nameFont).height();
        // A protected entry gets a lock in the ink colour, 2 px smaller than the line height, and
        // the name starts one pixel past the line height.
        if (m_node.isProtected) {
            painter.drawPixmap(QRect(x, inner.top(), lineHeight - 2, lineHeight - 2),
                               symbolPixmap("lock.fill", painter.pen().color(), lineHeight - 2,
                                            devicePixelRatioF()));
            x += lineHeight + 1;
        }
        // The name is cut with an ellipsis to the width left after the lock, if there is one.
        const QString name =
            QFontMetrics(nameFont).elidedText(qt(m_node.name), Qt::ElideRight, inner.right() - x);
        painter.drawText(QRect(x, inner.top(), inner.right() - x, lineHeight),
                         Qt::AlignLeft | Qt::TextSingleLine, name);
        const QFont sizeFont = scaled(font(), 0.75);
        painter.setFont(sizeFont);
        ink.setAlphaF(0.78f * 0.8f);
        painter.setPen(ink);
        painter.drawText(QRect(inner.left(), inner.top() + lineHeight + 1, inner.width(),
                               QFontMetrics(sizeFont).height()),
                         Qt::AlignLeft | Qt::TextSingleLine, m_size);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // Opening only on a release that is still inside the tile lets a press dragged off the
        // tile cancel the open.
        if (event->button() == Qt::LeftButton && m_opens &&
            rect().contains(event->position().toPoint()))
            m_open(m_node);
    }

private:
    // Points into the folder the view holds. It stays valid while the view keeps that folder,
    // until relayout deletes the tile.
    const UsageNode& m_node;
    QColor m_color;
    bool m_showsLabel;
    bool m_opens;
    QString m_size;
    TreemapView::Open m_open;
};

}  // namespace

TreemapView::TreemapView(Open open, QWidget* parent) : QWidget(parent), m_open(std::move(open)) {
    setObjectName(QStringLiteral("disk.treemap"));
    setAccessibleName(qt(Treemap::accessibleName));
    setMinimumSize(240, 260);
}

void TreemapView::setFolder(std::shared_ptr<const UsageNode> folder) {
    // The same folder pointer again is ignored, so no tiles are rebuilt.
    if (folder == m_folder) return;
    m_folder = std::move(folder);
    relayout();
}

void TreemapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a real change of size lays the tiles out again; painting never does.
    if (event->size() != event->oldSize()) relayout();
}

void TreemapView::relayout() {
    // Old tiles go first, so a view with no folder, or a folder without children, ends up empty.
    // The layout count still rises in that case.
    for (QWidget* tile : m_tileWidgets) delete tile;
    m_tileWidgets.clear();
    m_tiles.clear();
    ++m_layouts;
    if (!m_folder || !m_folder->children) return;
    m_tiles = Treemap::tiles(*m_folder->children, m_folder->sizeBytes, width(), height());
    m_tileWidgets.reserve(m_tiles.size());
    for (const TreemapTile& tile : m_tiles) {
        // Each tile is a child of the view and gets a copy of the open action. show() is needed
        // because children added to a widget that is already visible stay hidden otherwise.
        auto* widget = new TileWidget(tile, m_open, this);
        widget->show();
        m_tileWidgets.push_back(widget);
    }
}

}  // namespace tidora::app

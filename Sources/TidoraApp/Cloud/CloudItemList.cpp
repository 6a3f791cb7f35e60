/*
 * Serves cloud items to a list view and paints each row. show() replaces the whole list with a
 * model reset. data() answers role queries from that list, creating and caching each row's icon
 * the first time it is asked for. CloudItemDelegate reads only those roles: it lets the style draw
 * the background and selection, then draws the icon, an optional right-aligned size, and a name
 * over a smaller subtitle, with the same constants and caption font its sizeHint uses.
 */
#include "TidoraApp/Cloud/CloudItemList.h"

#include <QApplication>
#include <QPainter>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/QtText.h"
#include "TidoraAppCore/CloudTexts.h"

namespace tidora::app {

namespace {

// Shared by paint() and sizeHint(), so the drawn row and the height it reports stay in step;
// margin is the inset above and below the contents.
constexpr int iconSize = 26;
constexpr int spacing = 12;
constexpr int margin = 2;

// The subtitle's font: the row's, smaller.
QFont captionFontOf(const QFont& font) { return scaled(font, 0.85); }

}  // namespace

CloudItemList::CloudItemList(std::string home, QObject* parent)
    : QAbstractListModel(parent), m_home(std::move(home)) {}

void CloudItemList::show(std::vector<CloudItem> items, bool inTrash) {
    // The same items with the same trash flag change nothing; a reset would make attached views
    // drop their selection and rebuild.
    if (items == m_items && inTrash == m_inTrash) return;
    beginResetModel();
    m_items = std::move(items);
    m_inTrash = inTrash;
    // One empty icon per item keeps m_rowIcons index-aligned with m_items, and each row is looked
    // up again on its next paint.
    m_rowIcons.assign(m_items.size(), QIcon());
    endResetModel();
}

int CloudItemList::rowOf(const std::string& id) const {
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        if (m_items[row].id == id) return static_cast<int>(row);
    }
    return -1;
}

int CloudItemList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant CloudItemList::data(const QModelIndex& index, int role) const {
    // An invalid or out-of-range index gets an empty QVariant instead of reading past m_items.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const CloudItem& item = m_items[row];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return qt(item.name);
    case Qt::DecorationRole: {
        // Icons are looked up when a row is first painted, not for the whole list at once.
        if (m_rowIcons[row].isNull())
            m_rowIcons[row] = item.isFolder() ? m_icons.folder() : m_icons.forFileName(item.name);
        return m_rowIcons[row];
    }
    case idRole: return qt(item.id);
    case subtitleRole: return qt(subtitle(item, m_inTrash, m_home));
    // A folder gives an empty string, which the delegate reads as no size to draw.
    case sizeRole: return item.isFolder() ? QString() : qt(ByteCount::format(item.size));
    case folderRole: return item.isFolder();
    default: return {};
    }
}

void CloudItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // A copy filled from the model with its text and icon cleared leaves the style only the
    // background, selection and focus to draw.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // The background and selection as the style draws them; the contents are ours.
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.6);

    // Contents sit 8 pixels in from each side and margin from top and bottom. In a 44-pixel row at
    // y 0 the area's centre is 21, so the icon spans 8 to 33.
    QRect area = option.rect.adjusted(8, margin, -8, -margin);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
    icon.paint(painter, iconRect);
    area.setLeft(iconRect.right() + spacing);

    painter->save();
    const QString size = index.data(CloudItemList::sizeRole).toString();
    // Only files carry a size. It is drawn at the right edge, and the text area then ends spacing
    // pixels before it so the name never runs under it.
    if (!size.isEmpty()) {
        QFont sizeFont = scaled(option.font, 12.0 / 13, QFont::Medium);
        sizeFont.setStyleHint(QFont::Monospace);
        painter->setFont(sizeFont);
        painter->setPen(secondary);
        const int width = QFontMetrics(sizeFont).horizontalAdvance(size);
        painter->drawText(QRect(area.right() - width, area.top(), width, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        area.setRight(area.right() - width - spacing);
    }

    const QFontMetrics nameMetrics(option.font);
    const QFont captionFont = captionFontOf(option.font);
    const QFontMetrics captionMetrics(captionFont);
    // Name and subtitle form one block, 2 pixels apart, centred in the area. A 16-pixel name and a
    // 14-pixel caption make a block 32 tall that starts 16 above the centre.
    const int total = nameMetrics.height() + 2 + captionMetrics.height();
    const int top = area.center().y() - total / 2;
    painter->setFont(option.font);
    painter->setPen(primary);
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                Qt::ElideRight, area.width());
    painter->drawText(QRect(area.left(), top, area.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->setFont(captionFont);
    painter->setPen(secondary);
    // Eliding the middle keeps both ends of the subtitle readable.
    const QString subtitle = captionMetrics.elidedText(
        index.data(CloudItemList::subtitleRole).toString(), Qt::ElideMiddle, area.width());
    painter->drawText(
        QRect(area.left(), top + nameMetrics.height() + 2, area.width(), captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    painter->restore();
}

QSize CloudItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int text =
        QFontMetrics(option.font).height() + 2 + QFontMetrics(captionFontOf(option.font)).height();
    // The taller of the icon and the text block, plus both margins and 8 more: with 16- and
    // 14-pixel lines, 32 + 4 + 8 = 44.
    return {200, std::max(iconSize, text) + 2 * margin + 8};
}

}  // namespace tidora::app

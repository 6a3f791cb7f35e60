/*
 * Presents the entries of one folder as a flat list. The model keeps the shared folder and reads
 * its children on every request, turning an entry into a name, tool tip, icon or size text only
 * when a view asks for it. The three icons are loaded once in the constructor and reused for every
 * row. The delegate paints each row in two parts: first the style's item, holding icon and name,
 * in a narrowed rect, then the size text in the space left on the right.
 */
#include "TidoraApp/UsageListModel.h"

#include <QApplication>
#include <QPainter>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraAppCore/DiskUsageModel.h"

namespace tidora::app {

UsageListModel::UsageListModel(QObject* parent)
    : QAbstractListModel(parent),
      m_folderIcon(symbolIcon("folder")),
      m_fileIcon(symbolIcon("doc")),
      m_lockIcon(symbolIcon("lock.fill")) {}

void UsageListModel::setFolder(std::shared_ptr<const UsageNode> folder) {
    // A full reset tells attached views to drop every row and index. It is skipped when the same
    // folder comes again.
    if (folder == m_folder) return;
    beginResetModel();
    m_folder = std::move(folder);
    endResetModel();
}

const UsageNode* UsageListModel::child(int row) const {
    // Rows outside the children, and any row of a folder without children, yield null rather than
    // an out-of-range read.
    if (!m_folder || !m_folder->children || row < 0 ||
        static_cast<std::size_t>(row) >= m_folder->children->size()) {
        return nullptr;
    }
    return &(*m_folder->children)[static_cast<std::size_t>(row)];
}

int UsageListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a request for the children of a row; the list is flat, so it has none.
    if (parent.isValid() || !m_folder || !m_folder->children) return 0;
    return static_cast<int>(m_folder->children->size());
}

QVariant UsageListModel::data(const QModelIndex& index, int role) const {
    const UsageNode* entry = child(index.row());
    if (entry == nullptr) return {};
    switch (role) {
    case Qt::DisplayRole: return qt(entry->name);
    case Qt::ToolTipRole: return toolTip(entry->name);
    case Qt::DecorationRole: {
        const std::string_view symbol = DiskUsageTexts::rowSymbol(*entry);
        // Any symbol other than the lock or the folder gets the file icon.
        return symbol == "lock.fill" ? m_lockIcon : symbol == "folder" ? m_folderIcon : m_fileIcon;
    }
    case sizeRole: return qt(ByteCount::format(entry->sizeBytes));
    default: return {};
    }
}

void UsageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QString size = index.data(UsageListModel::sizeRole).toString();
    QFont digits = option.font;
    // The size text's width plus 8 px of padding is taken from the name's rect: 50 px for a size
    // text 42 px wide.
    const int sizeWidth = QFontMetrics(digits).horizontalAdvance(size) + 8;

    QStyleOptionViewItem nameOption = option;
    initStyleOption(&nameOption, index);
    nameOption.textElideMode = Qt::ElideMiddle;
    // The row's background and selection span the whole row; the name leaves room for the size.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The panel is drawn with the full rect before narrowing, so the selection also covers the
    // size.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &nameOption, painter, option.widget);
    nameOption.rect.setRight(nameOption.rect.right() - sizeWidth);
    style->drawControl(QStyle::CE_ItemViewItem, &nameOption, painter, option.widget);

    painter->save();
    painter->setFont(digits);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The size is drawn in the placeholder colour, switched to the highlighted text colour on a
    // selected row so it stays readable.
    painter->setPen(
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(option.rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, size);
    painter->restore();
}

QSize UsageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // No width of its own: the list widens every row to its viewport, also after a scroll bar
    // took part of it (the list keeps one size for all rows, from the first layout).
    return QSize(0, QFontMetrics(option.font).height() + 8);
}

}  // namespace tidora::app

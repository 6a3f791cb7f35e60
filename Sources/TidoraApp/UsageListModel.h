#pragma once
// The entry list of the disk-usage screen: a list model over the folder on screen that holds the
// shared folder itself, never a copy of its entries, and makes each row's texts only when a view
// asks for them; and the delegate that draws a row with its size at the trailing edge. A folder of
// 100,000 entries costs the view only the rows it shows. Main thread only.

#include <memory>

#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>

#include "BMProtocol/UsageNode.h"

namespace tidora::app {

class UsageListModel final : public QAbstractListModel {
public:
    // The size as text ("1.5 MB").
    static constexpr int sizeRole = Qt::UserRole + 1;

    explicit UsageListModel(QObject* parent);

    void setFolder(std::shared_ptr<const UsageNode> folder);
    // The entry of a row; none outside the list.
    const UsageNode* child(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const UsageNode> m_folder;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
    QIcon m_lockIcon;
};

// Draws the entry's symbol and name, the name cut in the middle, and its size right-aligned in
// the secondary colour.
class UsageRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tidora::app

#pragma once
// The rows of the cloud browser: a list model over the cloud items on show, keyed by item id,
// and the delegate that paints each row (icon, name, subtitle, a file's size) without a widget
// per row. Main thread only.

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "BMProtocol/Cloud.h"
#include "TidoraApp/Cloud/FileTypeIcons.h"

namespace tidora::app {

class CloudItemList final : public QAbstractListModel {
public:
    enum Role {
        idRole = Qt::UserRole + 1,
        subtitleRole,
        // The size text of a file; empty for a folder.
        sizeRole,
        folderRole,
    };

    // `home` shortens origin paths in subtitles.
    CloudItemList(std::string home, QObject* parent);

    // Shows `items` in their order; `inTrash` picks the subtitle rule of Recently Deleted.
    void show(std::vector<CloudItem> items, bool inTrash);
    const std::vector<CloudItem>& items() const { return m_items; }
    // The row of an item id; -1 when it is not listed.
    int rowOf(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::string m_home;
    std::vector<CloudItem> m_items;
    bool m_inTrash = false;
    // Filled as rows are first painted.
    mutable FileTypeIcons m_icons;
    mutable std::vector<QIcon> m_rowIcons;
};

class CloudItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tidora::app

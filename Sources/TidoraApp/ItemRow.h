#pragma once
// The row of one plan item, shared by every list of plan items: its leading mark (check box,
// spinner or not-cleaned mark), icon, display name, learned mark, safety pill, path line (elided
// in the middle), action label and size, drawn at 55 % while waiting in a clean. Two forms draw
// it with the same paint function: ItemRowDelegate for item views over a model (the review list,
// thousands of rows, no widget per row) and the widget ItemRow for the short lists of other
// screens. Also here: the context menu built from the row's entries, and, through the headers
// included, Badge, SafetyPill, ItemIcon, ActionLabel and ScanAgainMenu. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include "TidoraApp/ItemParts.h"
#include "TidoraApp/ScanAgainMenu.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/ItemRowTexts.h"

class QAbstractItemView;
class QMenu;

namespace tidora::app {

// Shows an item's file in the file manager.
using RevealPath = std::function<void(const std::string& path)>;

// Adds the entries to `menu`; a command's action calls its `choose`.
void populateMenu(QMenu& menu, const std::vector<RowMenuEntry>& entries);

// What one row shows: the item (not owned; it outlives the paint) and its state.
struct ItemRowLook {
    const PlanItem* item = nullptr;
    bool isSelected = false;
    std::optional<ItemAction> action{};
    std::optional<RowCleaning> cleaning{};
    // Where the working row's spinner has turned to, in degrees.
    int spinAngle = 0;
};

// A working row's spinner turns by `spinStep` degrees every `spinInterval` milliseconds.
inline constexpr int spinStep = 30;
inline constexpr int spinInterval = 80;

inline constexpr int itemRowHeight = 46;

// Draws the row into `area` with the palette and font given.
void paintItemRow(QPainter& painter, QRect area, const ItemRowLook& look, ItemIcons& icons,
                  const QPalette& palette, const QFont& font);
// The tool tip at `position` inside a row of `area`: the reason over the title and pill, the
// action's help over its label (with the quarantine period `days`); empty elsewhere.
QString itemRowToolTip(QRect area, QPoint position, const ItemRowLook& look, std::int64_t days);

// Draws the rows of a model whose item rows answer the roles below; rows without an item are
// drawn as the style draws them, all rows one item row high. A click on an item row outside a
// clean calls `onToggle`.
class ItemRowDelegate final : public QStyledItemDelegate {
public:
    // PlanItem pointer (as quintptr), selection (bool), action (int; none when invalid),
    // cleaning state (int; none when invalid), quarantine days (qlonglong).
    static constexpr int itemRole = Qt::UserRole + 20;
    static constexpr int selectedRole = Qt::UserRole + 21;
    static constexpr int actionRole = Qt::UserRole + 22;
    static constexpr int cleaningRole = Qt::UserRole + 23;
    static constexpr int daysRole = Qt::UserRole + 24;

    // `icons` must outlive the delegate.
    ItemRowDelegate(ItemIcons& icons, QObject* parent);

    void onToggle(std::function<void(const QModelIndex&)> toggle) { m_toggle = std::move(toggle); }
    // Turns the spinners of the working rows of `view`, whose model is set and answers the roles
    // above: a timer runs while some row is working and repaints those rows. `view` owns the
    // delegate, or outlives it.
    void turnSpinnersIn(QAbstractItemView* view);
    bool spinning() const { return m_spin->isActive(); }
    static std::optional<ItemRowLook> look(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void findWorking();

    ItemIcons& m_icons;
    std::function<void(const QModelIndex&)> m_toggle;
    QTimer* m_spin;
    int m_angle = 0;
    QAbstractItemView* m_view = nullptr;
    bool m_findPending = false;
    std::vector<QPersistentModelIndex> m_working;
};

// The widget form, for short lists. A click anywhere toggles outside a clean; the context menu
// offers the entries its fields allow.
class ItemRow final : public QWidget {
public:
    // `icons` must outlive the row. `reveal` serves "Show in Finder"; `days` is the quarantine
    // period the action label's help names.
    ItemRow(ItemRowFields fields, ItemIcons& icons, RevealPath reveal, std::int64_t days,
            QWidget* parent);

    const ItemRowFields& fields() const { return m_fields; }
    void setFields(ItemRowFields fields);
    // The context menu as it would open now; nothing when the row offers none. Owned by the caller.
    QMenu* contextMenu();
    // The spinner's timer runs while the row is working.
    bool spinning() const { return m_spin->isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    ItemRowLook look() const;

    ItemRowFields m_fields;
    ItemIcons& m_icons;
    RevealPath m_reveal;
    std::int64_t m_days;
    QTimer* m_spin;
    int m_angle = 0;
};

}  // namespace tidora::app

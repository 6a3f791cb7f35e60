/*
 * Draws one plan-item row and handles its clicks, tool tips and context menu, in two hosts that
 * share paintItemRow and itemRowToolTip. Painting and tool-tip hit tests both rebuild RowGeometry
 * from the same row rectangle, so they agree on where each part lies. ItemRowDelegate reads an
 * ItemRowLook from model roles for each index. It keeps one timer that advances a shared spinner
 * angle and repaints only the indices findWorking found working. ItemRow stores its fields itself
 * and runs its own timer while those fields say working. Only turnSpinnersIn sets the view that
 * the delegate's timer repaints.
 */
#include "TidoraApp/ItemRow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolTip>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

namespace {

// Where each part of a row lies, left to right with 12 points between them.
struct RowGeometry {
    QRect mark;
    QRect icon;
    QRect title;
    QRect path;
    QRect action;
    QRect size;

    // The fixed parts are placed from the left (mark, icon) and from the right (size, then the
    // optional action label), and title and path share the width left between them. For a 480 × 46
    // area at the origin with no action: middle is 22, mark is at (10, 14) and 16 × 16, icon at
    // (38, 9) and 26 × 26, and size starts at x 399, 70 wide. Title and path therefore start at x
    // 76 with width 387 − 76 = 311.
    RowGeometry(QRect area, bool hasAction) {
        const int middle = area.center().y();
        int x = area.left() + 10;
        mark = QRect(x, middle - 8, 16, 16);
        x += 16 + 12;
        icon = QRect(x, middle - 13, 26, 26);
        x += 26 + 12;
        size = QRect(area.right() - 10 - 70, area.top(), 70, area.height());
        int right = size.left() - 12;
        if (hasAction) {
            action = QRect(right - actionLabelWidth, area.top(), actionLabelWidth, area.height());
            right = action.left() - 12;
        }
        // Clamped at zero, so a row too narrow for its fixed parts gets empty text rectangles
        // rather than negative widths.
        const int width = std::max(0, right - x);
        // The title takes the upper half from four points below the top, and the path takes the
        // lower half from just below the middle. For height 46 that is title y 4, height 19, and
        // path y 23, height 18.
        title = QRect(x, area.top() + 4, width, area.height() / 2 - 4);
        path = QRect(x, middle + 1, width, area.height() / 2 - 5);
    }
};

void paintMark(QPainter& painter, QRect area, const ItemRowLook& look, const QPalette& palette) {
    if (look.cleaning == RowCleaning::working) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color(Palette::accent, schemeOf(palette)), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts spinAngle degrees clockwise of twelve o'clock and sweeps three quarters of a
        // turn clockwise, so a growing angle moves the gap clockwise.
        painter.drawArc(area.adjusted(2, 2, -2, -2), (90 - look.spinAngle) * 16, -270 * 16);
        painter.restore();
        return;
    }
    // A not-cleaned row shows a filled circle in the review colour with a bold ! in the base
    // colour, in place of the check box.
    if (look.cleaning == RowCleaning::notCleaned) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor review = color(Palette::review, schemeOf(palette));
        painter.setPen(Qt::NoPen);
        painter.setBrush(review);
        painter.drawEllipse(area.adjusted(1, 1, -1, -1));
        painter.setPen(palette.color(QPalette::Base));
        QFont bold = painter.font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("!"));
        painter.restore();
        return;
    }
    QStyleOptionButton box;
    box.rect = area;
    box.palette = palette;
    box.state = (look.isSelected ? QStyle::State_On : QStyle::State_Off);
    // The box is enabled only when the row has no cleaning state at all; any state other than
    // working and notCleaned falls through here and draws it disabled.
    if (!look.cleaning) box.state |= QStyle::State_Enabled;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter);
    // The style's box alone all but vanishes on a dark base; a frame of the secondary colour
    // keeps it seen in both schemes.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
}

}  // namespace

// Walks the entries in order. Submenus recurse into their children, text entries become disabled
// actions that only show their text, and only commands with checked set become checkable.
void populateMenu(QMenu& menu, const std::vector<RowMenuEntry>& entries) {
    for (const RowMenuEntry& entry : entries) {
        switch (entry.kind) {
        case RowMenuEntry::Kind::separator: menu.addSeparator(); break;
        case RowMenuEntry::Kind::text: menu.addAction(qt(entry.text))->setEnabled(false); break;
        case RowMenuEntry::Kind::submenu:
            populateMenu(*menu.addMenu(qt(entry.text)), entry.children);
            break;
        case RowMenuEntry::Kind::command: {
            QAction* action = menu.addAction(qt(entry.text));
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // The callback is copied into the lambda, so it stays callable after `entries` is
            // gone. The menu is the connection's context, so the connection ends with the menu. An
            // empty choose does nothing.
            QObject::connect(action, &QAction::triggered, &menu, [choose = entry.choose] {
                if (choose) choose();
            });
            break;
        }
        }
    }
}

void paintItemRow(QPainter& painter, QRect area, const ItemRowLook& look, ItemIcons& icons,
                  const QPalette& palette, const QFont& font) {
    const PlanItem& item = *look.item;
    const RowGeometry at(area, look.action.has_value());
    const ColorScheme scheme = schemeOf(palette);
    painter.save();
    // The opacity for the cleaning state applies to every part drawn below, the mark included.
    painter.setOpacity(ItemRowTexts::opacity(look.cleaning));
    painter.setFont(font);
    paintMark(painter, at.mark, look, palette);
    paintItemIcon(painter, at.icon, item, icons, scheme);

    // Title line: the name, the learned mark, the pill.
    const QFontMetrics metrics(font);
    const PillLabel pill = safetyPill(item);
    const QString pillText = qt(pill.text);
    const int pillWidth = capsuleSize(pillText, font).width();
    const bool learned = ItemRowTexts::learned(item);
    // Room kept after the name: the pill, a 6-point gap, and for learned items the 16-point brain
    // mark plus its gap. With a 311-wide title, a 60-wide pill and a learned item, 88 is reserved
    // and the name is elided to 223.
    const int reserved = pillWidth + 6 + (learned ? 16 + 6 : 0);
    const QString name = metrics.elidedText(qt(icons.displayName(item)), Qt::ElideRight,
                                            std::max(0, at.title.width() - reserved));
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(at.title, Qt::AlignLeft | Qt::AlignVCenter, name);
    // The brain mark and pill follow the drawn name's own width, not the title's right edge, so
    // they sit right after a short name.
    int x = at.title.left() + metrics.horizontalAdvance(name) + 6;
    if (learned) {
        paintTintedSymbol(painter, QRect(x, at.title.center().y() - 7, 14, 14), "brain",
                          color(Palette::learned, scheme));
        x += 16 + 6;
    }
    const QSize capsule = capsuleSize(pillText, font);
    paintCapsule(painter, QPoint(x, at.title.center().y() - capsule.height() / 2), pillText,
                 color(pill.color, scheme), font);

    // Path line, elided in the middle.
    const QFont caption = scaled(font, 0.85);
    painter.setFont(caption);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(at.path, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(caption).elidedText(qt(ItemRowTexts::displayPath(item)),
                                                      Qt::ElideMiddle, at.path.width()));
    painter.setFont(font);

    if (look.action) {
        // The fourth argument tells paintActionLabel whether the chosen action differs from the
        // item's default.
        paintActionLabel(painter, at.action, *look.action, *look.action != item.defaultAction,
                         palette);
    }
    QFont digits = font;
    // The monospace style hint asks for digits of equal width from row to row.
    digits.setStyleHint(QFont::Monospace);
    painter.setFont(digits);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(at.size, Qt::AlignRight | Qt::AlignVCenter,
                     qt(ByteCount::format(item.sizeBytes)));
    painter.restore();
}

// Rebuilds the same RowGeometry the paint used, so the hit areas match what is drawn. The action
// label is tested first. The united title and path rectangle is the left text column, which also
// covers the pill drawn inside the title line.
QString itemRowToolTip(QRect area, QPoint position, const ItemRowLook& look, std::int64_t days) {
    const RowGeometry at(area, look.action.has_value());
    if (look.action && at.action.contains(position)) {
        return toolTip(ItemRowTexts::actionHelp(*look.action, look.item->docker.has_value(), days));
    }
    if (at.title.united(at.path).contains(position)) return toolTip(look.item->reason);
    return {};
}

// The timer is only created here. findWorking starts it, and that can only happen after
// turnSpinnersIn has set m_view, which the timeout handler dereferences.
ItemRowDelegate::ItemRowDelegate(ItemIcons& icons, QObject* parent)
    : QStyledItemDelegate(parent), m_icons(icons), m_spin(new QTimer(this)) {
    m_spin->setInterval(spinInterval);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Thirty degrees a tick gives twelve ticks per full turn, 960 ms at 80 ms each, and the
        // angle stays within 0 to 359.
        m_angle = (m_angle + spinStep) % 360;
        for (const QPersistentModelIndex& index : m_working) {
            // Indices that became invalid since the last search, such as removed rows, are skipped
            // until findWorking runs again.
            if (index.isValid()) m_view->update(index);
        }
    });
}

void ItemRowDelegate::turnSpinnersIn(QAbstractItemView* view) {
    m_view = view;
    QAbstractItemModel* model = view->model();
    // Changes come in bursts during a clean: one search after each burst.
    const auto findLater = [this] {
        // m_findPending keeps at most one search queued. The first signal of a burst posts a
        // zero-delay single shot, later ones return here, and the search runs on the next
        // event-loop turn.
        if (m_findPending) return;
        m_findPending = true;
        QTimer::singleShot(0, this, [this] {
            m_findPending = false;
            findWorking();
        });
    };
    connect(model, &QAbstractItemModel::dataChanged, this, findLater);
    connect(model, &QAbstractItemModel::modelReset, this, findLater);
    connect(model, &QAbstractItemModel::layoutChanged, this, findLater);
    connect(model, &QAbstractItemModel::rowsInserted, this, findLater);
    connect(model, &QAbstractItemModel::rowsRemoved, this, findLater);
    // One search now, so rows already working when the view is set start spinning without waiting
    // for a model signal.
    findWorking();
}

void ItemRowDelegate::findWorking() {
    m_working.clear();
    const QAbstractItemModel* model = m_view->model();
    // Depth-first walk over the whole tree with an explicit stack of parents, reading column 0 of
    // each row. Starting from the invalid index covers the top level.
    std::vector<QModelIndex> parents{QModelIndex()};
    while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const QVariant cleaning = index.data(cleaningRole);
            if (cleaning.isValid() && cleaning.toInt() == static_cast<int>(RowCleaning::working)) {
                // Persistent indices follow their rows through moves and later inserts, so the
                // timer repaints the right rows between searches.
                m_working.emplace_back(index);
            }
            if (model->hasChildren(index)) parents.push_back(index);
        }
    }
    if (m_working.empty()) {
        m_spin->stop();
    } else if (!m_spin->isActive()) {
        m_spin->start();
    }
}

std::optional<ItemRowLook> ItemRowDelegate::look(const QModelIndex& index) {
    const auto pointer = index.data(itemRole).value<quintptr>();
    // A zero pointer marks a row without an item, such as a header, and paint and the event
    // handlers then fall back to the base delegate. The PlanItem is not owned and must stay alive
    // while the look is used.
    if (pointer == 0) return std::nullopt;
    ItemRowLook look{.item = reinterpret_cast<const PlanItem*>(pointer),
                     .isSelected = index.data(selectedRole).toBool()};
    if (const QVariant action = index.data(actionRole); action.isValid()) {
        // Invalid variants leave action and cleaning empty. Valid ones are cast without range
        // checks, so the model must store valid enum values.
        look.action = static_cast<ItemAction::Value>(action.toInt());
    }
    if (const QVariant cleaning = index.data(cleaningRole); cleaning.isValid()) {
        look.cleaning = static_cast<RowCleaning>(cleaning.toInt());
    }
    return look;
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto row = look(index);
    if (!row) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // look() is static and knows nothing of the spinner, so the painted copy gets the delegate's
    // current angle.
    ItemRowLook turned = *row;
    turned.spinAngle = m_angle;
    paintItemRow(*painter, option.rect, turned, m_icons, option.palette, option.font);
}

// Every row, a header too, is one item row high, so that views may take all rows as the same height.
QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), itemRowHeight};
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only a release is handled, and only a left click inside the row on an item row whose
    // cleaning state takes clicks. Returning true marks that event as handled, so the base
    // delegate doesn't process it.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto row = look(index);
        if (row && mouse->button() == Qt::LeftButton && ItemRowTexts::takesClicks(row->cleaning) &&
            option.rect.contains(mouse->position().toPoint())) {
            if (m_toggle) m_toggle(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ItemRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto row = look(index);
    if (!row || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip =
        itemRowToolTip(option.rect, event->pos(), *row, index.data(daysRole).toLongLong());
    // Item rows always answer the tool tip event; an empty tip hides any tip still shown from
    // another part of the row.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

ItemRow::ItemRow(ItemRowFields fields, ItemIcons& icons, RevealPath reveal, std::int64_t days,
                 QWidget* parent)
    : QWidget(parent),
      m_fields(std::move(fields)),
      m_icons(icons),
      m_reveal(std::move(reveal)),
      m_days(days),
      m_spin(new QTimer(this)) {
    m_spin->setInterval(spinInterval);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + spinStep) % 360;
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Passing its own fields through setFields sets the accessible name and the spinner state for
    // the initial fields.
    setFields(m_fields);
}

void ItemRow::setFields(ItemRowFields fields) {
    m_fields = std::move(fields);
    setAccessibleName(qt(ItemRowTexts::accessibleText(m_icons.displayName(m_fields.item),
                                                      m_fields.item, m_fields.cleaning)));
    // The timer runs only while the row is working. m_angle keeps its value across stops, so a
    // restarted spinner resumes where it stopped.
    if (m_fields.cleaning == RowCleaning::working) {
        if (!m_spin->isActive()) m_spin->start();
    } else {
        m_spin->stop();
    }
    update();
}

ItemRowLook ItemRow::look() const {
    // The look borrows the item stored in m_fields and is built fresh for each paint and tool tip.
    return {.item = &m_fields.item,
            .isSelected = m_fields.isSelected,
            .action = m_fields.action,
            .cleaning = m_fields.cleaning,
            .spinAngle = m_angle};
}

// With the fixed vertical size policy set in the constructor, the row stays one item row high; 480
// is only the preferred width.
QSize ItemRow::sizeHint() const { return {480, itemRowHeight}; }

void ItemRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintItemRow(painter, rect(), look(), m_icons, palette(), font());
}

void ItemRow::mouseReleaseEvent(QMouseEvent* event) {
    // The whole widget is the click target, unlike the delegate, which checks the row rectangle;
    // the base handler is not called.
    if (event->button() == Qt::LeftButton && ItemRowTexts::takesClicks(m_fields.cleaning) &&
        m_fields.toggle) {
        m_fields.toggle();
    }
}

QMenu* ItemRow::contextMenu() {
    const auto entries = ItemRowTexts::rowMenu(m_fields, m_reveal);
    if (entries.empty()) return nullptr;
    // Parented to the row, so it is freed with the row if the caller never deletes it.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemRow.menu"));
    populateMenu(*menu, entries);
    return menu;
}

void ItemRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu();
    if (menu == nullptr) return;
    // A new menu is built each time, so it reflects the current fields. WA_DeleteOnClose frees it
    // once dismissed, and popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool ItemRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Uses the widget's whole rect as the row area, with the quarantine days given at
        // construction.
        const QString tip = itemRowToolTip(rect(), help->pos(), look(), m_days);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

}  // namespace tidora::app

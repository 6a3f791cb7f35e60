/*
 * Builds the quarantine screen as a two-page stack, with an empty state at index 0 and content at
 * index 1, and fills a two-level tree from the quarantine's groups. The constructor builds both
 * pages before observeModel subscribes and runs the first rebuild, since rebuild writes into
 * labels and the tree. A change to items or settings rebuilds the whole item model, while a
 * selection change only refreshes checks and the action bar. Row clicks, section buttons, Select
 * all and the row menu act through m_state, and restore and delete tasks go to the executor. A
 * delete first sets confirmingDelete, whose observer opens the confirmation dialog.
 */
#include "TidoraApp/QuarantineView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "BMPlatform/HomeFolder.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/PurgeBanner.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"

namespace tidora::app {

namespace {

// Roles start at Qt::UserRole + 2 because itemIDRole already uses Qt::UserRole + 1; each role
// carries one piece of a row that ItemDelegate paints.
constexpr int titleRole = Qt::UserRole + 2;
constexpr int subtitleRole = Qt::UserRole + 3;
constexpr int sizeRole = Qt::UserRole + 4;
constexpr int symbolRole = Qt::UserRole + 5;
constexpr int lightRole = Qt::UserRole + 6;
constexpr int darkRole = Qt::UserRole + 7;

// Returns an empty string when HomeFolder::path throws std::runtime_error, so subtitles are still
// built without a home folder; other exception types are not caught here.
std::string homeFolder() {
    try {
        return HomeFolder::path();
    } catch (const std::runtime_error&) {
        return {};
    }
}

// An item's row: its check box, its icon on a tinted square, title and subtitle, size.
class ItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Section rows keep the default hint, which is their 34 px size hint set in rebuild; item rows
    // are 40 px tall at the full row width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.parent().isValid()) return QStyledItemDelegate::sizeHint(option, index);
        return {option.rect.width(), 40};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A section row is drawn by the base delegate; what shows on it is the index widget that
        // sectionHeader builds.
        if (!index.parent().isValid()) return QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        // Insets 12 px on each side and 2 px top and bottom; a 400×40 row gives a 376×36 area.
        const QRect area = option.rect.adjusted(12, 2, -12, -2);
        QStyleOptionButton box;
        // A 16 px check box, vertically centred at the area's left edge, is drawn only as an
        // indicator from CheckStateRole; toggling is handled by the tree's clicked signal.
        box.rect = QRect(area.left(), area.center().y() - 8, 16, 16);
        box.state = QStyle::State_Enabled |
                    (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                           : QStyle::State_Off);
        box.palette = option.palette;
        option.widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter,
                                              option.widget);

        // The tint is picked from the light/dark pair by the palette's scheme, so the icon follows
        // the appearance.
        const ColorScheme scheme = schemeOf(option.palette);
        const DynamicColor dynamic{index.data(lightRole).toUInt(), index.data(darkRole).toUInt()};
        QColor tint = color(dynamic, scheme);
        // The 26 px square starts 28 px into the area, which leaves 12 px after the check box; it
        // is filled with the tint at 12% opacity.
        const QRect square(area.left() + 28, area.center().y() - 13, 26, 26);
        painter->setRenderHint(QPainter::Antialiasing);
        QColor fill = tint;
        fill.setAlphaF(0.12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(square, 7, 7);
        // Shrinking by 6 px on every side leaves a 14 px icon; the pixmap is requested at the
        // device pixel ratio, or 1.0 when the painter has no device.
        const QRect inner = square.adjusted(6, 6, -6, -6);
        painter->drawPixmap(
            inner,
            symbolPixmap(index.data(symbolRole).toString().toStdString(), tint, inner.width(),
                         painter->device() ? painter->device()->devicePixelRatioF() : 1.0));

        // The size is drawn first and its width is reserved, so the title and subtitle stop 12 px
        // before it.
        const QString size = index.data(sizeRole).toString();
        const int sizeWidth = option.fontMetrics.horizontalAdvance(size);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(area.right() - sizeWidth, area.top(), sizeWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        const int left = square.right() + 12;
        // Clamped at 0 for very narrow rows. For a 400 px row from x 0 with a 50 px size: the area
        // runs from 12 to 387, the square ends at 65, left is 77, and width is 387 − 50 − 12 − 77
        // = 248.
        const int width = std::max(0, area.right() - sizeWidth - 12 - left);
        const QFontMetrics metrics(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        // The title sits in the line ending at the vertical centre and is elided at the right.
        painter->drawText(
            QRect(left, area.center().y() - metrics.height(), width, metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(index.data(titleRole).toString(), Qt::ElideRight, width));
        // The subtitle starts 1 px below the centre in a font at 85% size and is elided in the
        // middle, so both ends of a long path stay visible.
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        const QFontMetrics smallMetrics(small);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(
            QRect(left, area.center().y() + 1, width, smallMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(index.data(subtitleRole).toString(), Qt::ElideMiddle, width));
        // Undoes the font, pens, brush and antialiasing hint set above, so later rows start from
        // the view's painter state.
        painter->restore();
    }
};

// The purge banner, named for its place on the screen; it shows itself while a purge is followed.
QWidget* banner(CleanModel& model, const char* objectName, QWidget* parent) {
    // Two banners exist, one on each page, and their object names tell them apart.
    auto* made = new PurgeBanner(model, parent);
    made->setObjectName(QString::fromLatin1(objectName));
    return made;
}

}  // namespace

// Page order matters: rebuild chooses index 0 for no items and 1 otherwise. The load task is held
// in m_load so its lifetime is tied to the view.
QuarantineView::QuarantineView(CleanModel& model, MainExecutor& executor, QWidget* parent)
    : QWidget(parent), m_model(model), m_executor(executor), m_state(model) {
    setObjectName(QStringLiteral("screen.quarantine"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    m_pages->addWidget(makeEmptyPage());
    m_pages->addWidget(makeContentPage());
    observeModel();
    m_load = ScopedTask(m_executor.spawn(QuarantineScreenState::load(m_model)));
}

// The empty state, with the banner above it while a purge is followed.
QWidget* QuarantineView::makeEmptyPage() {
    auto* empty = new QWidget(m_pages);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    m_emptyBanner = banner(m_model, "quarantine.emptyPurgeBanner", empty);
    emptyColumn->addWidget(m_emptyBanner);
    // rebuild sets text on the label found here without a null check, so the placeholder must
    // contain a label with this object name.
    QWidget* placeholder = emptyState("Quarantine is empty", "tray", "", "quarantine", empty);
    m_emptyDescription =
        placeholder->findChild<QLabel*>(QStringLiteral("quarantine.emptyDescription"));
    emptyColumn->addWidget(placeholder, 1);
    return empty;
}

// The totals, the purge banner, the items and the action bar.
QWidget* QuarantineView::makeContentPage() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("quarantine.content"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(page));
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(24, 0, 24, 8);
    m_banner = banner(m_model, "quarantine.purgeBanner", page);
    bannerRow->addWidget(m_banner);
    column->addLayout(bannerRow);
    column->addWidget(makeList(page), 1);
    column->addWidget(makeActionBar(page));
    return page;
}

// What waits in quarantine, and for how long.
QWidget* QuarantineView::makeHeader(QWidget* page) {
    auto* header = new QWidget(page);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 20, 24, 12);
    headerColumn->setSpacing(6);
    auto* totals = new QHBoxLayout;
    totals->setSpacing(10);
    // Text comes from rebuild. The total and the "waiting" label are aligned on their text
    // baselines.
    m_total = dataLabel("", "quarantine.total", header);
    m_total->setFont(scaled(m_total->font(), 2.3, QFont::DemiBold));
    totals->addWidget(m_total, 0, Qt::AlignBaseline);
    QLabel* waiting = dataLabel("waiting in quarantine", "quarantine.waiting", header);
    waiting->setFont(scaled(waiting->font(), 1.3));
    totals->addWidget(waiting, 0, Qt::AlignBaseline);
    totals->addStretch(1);
    headerColumn->addLayout(totals);
    m_explanation = secondary(dataLabel("", "quarantine.explanation", header));
    m_explanation->setWordWrap(true);
    headerColumn->addLayout(atMostWide(m_explanation, 620));
    return header;
}

// Sections are top-level rows and items are their children. Expansion, selection and editing are
// off, so the check marks painted by the delegate are the only per-row state shown.
QTreeView* QuarantineView::makeList(QWidget* page) {
    m_tree = new QTreeView(page);
    m_tree->setObjectName(QStringLiteral("quarantine.list"));
    m_items = new QStandardItemModel(m_tree);
    m_tree->setModel(m_items);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setItemsExpandable(false);
    m_tree->setIndentation(0);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemDelegate(new ItemDelegate(m_tree));
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Only child rows toggle; section rows carry an operation id under the same role and are
    // toggled by their header button instead.
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.parent().isValid())
            m_state.toggle(index.data(itemIDRole).toString().toStdString());
    });
    connect(m_tree, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& at) { rowMenu(at); });
    return m_tree;
}

// The selection's size and count, Select all, Restore and Delete.
QWidget* QuarantineView::makeActionBar(QWidget* page) {
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("quarantine.actionBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::AlternateBase);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 12, 20, 12);
    barRow->setSpacing(12);
    m_hint = secondary(
        dataLabel("Select items to restore them or delete them now.", "quarantine.hint", bar));
    barRow->addWidget(m_hint);
    m_selected = new QWidget(bar);
    auto* selectedColumn = new QVBoxLayout(m_selected);
    selectedColumn->setContentsMargins(0, 0, 0, 0);
    selectedColumn->setSpacing(1);
    m_selectedBytes = dataLabel("", "quarantine.selectedBytes", m_selected);
    m_selectedBytes->setFont(scaled(m_selectedBytes->font(), 1.4, QFont::DemiBold));
    selectedColumn->addWidget(m_selectedBytes);
    m_selectedCount = secondary(dataLabel("", "quarantine.selectedCount", m_selected), 0.85);
    selectedColumn->addWidget(m_selectedCount);
    barRow->addWidget(m_selected);
    barRow->addStretch(1);
    m_selectAll = new QPushButton(QStringLiteral("Select all"), bar);
    m_selectAll->setObjectName(QStringLiteral("quarantine.selectAll"));
    connect(m_selectAll, &QPushButton::clicked, this, [this] { m_state.selectAll(); });
    barRow->addWidget(m_selectAll);
    m_restore = new QPushButton(QStringLiteral("Restore"), bar);
    m_restore->setObjectName(QStringLiteral("quarantine.restore"));
    // Restoring the selection runs as a task on the executor; the button does not wait for it.
    connect(m_restore, &QPushButton::clicked, this,
            [this] { m_executor.spawn(m_state.restoreSelected()); });
    barRow->addWidget(m_restore);
    // Its text and icon are set in updateBar.
    m_delete = new QPushButton(bar);
    m_delete->setObjectName(QStringLiteral("quarantine.delete"));
    m_delete->setMinimumHeight(32);
    setProminent(m_delete, Palette::critical);
    // Deleting never starts here: setting confirmingDelete fires the observer that opens the
    // dialog in showDialog.
    connect(m_delete, &QPushButton::clicked, this,
            [this] { m_state.confirmingDelete().set(true); });
    barRow->addWidget(m_delete);
    return bar;
}

// Items and settings changes rebuild everything, a selection change refreshes checks and the bar,
// isUpdating refreshes only the bar, and confirmingDelete opens the dialog. The final rebuild
// fills the screen from the current values.
void QuarantineView::observeModel() {
    m_subscriptions.push_back(m_model.quarantine().items().observe([this] { rebuild(); }));
    m_subscriptions.push_back(m_model.settings().current().observe([this] { rebuild(); }));
    m_subscriptions.push_back(m_state.selection().observe([this] {
        updateChecks();
        updateBar();
    }));
    m_subscriptions.push_back(m_model.quarantine().isUpdating().observe([this] { updateBar(); }));
    m_subscriptions.push_back(m_state.confirmingDelete().observe([this] { showDialog(); }));
    rebuild();
}

// Drops the subscriptions first, before the remaining members are destroyed.
QuarantineView::~QuarantineView() { m_subscriptions.clear(); }

// m_groups and the top-level rows of m_items are built in the same order, and updateChecks and the
// section headers rely on that by indexing one with the other.
void QuarantineView::rebuild() {
    const std::int64_t days = m_model.settings().current()->quarantineDays;
    m_emptyDescription->setText(qt(QuarantineScreenState::emptyDescription(days)));
    m_explanation->setText(qt(QuarantineScreenState::headerExplanation(days)));
    m_total->setText(qt(ByteCount::format(m_model.quarantine().totalBytes())));
    m_pages->setCurrentIndex(m_model.quarantine().items()->empty() ? 0 : 1);

    m_groups = QuarantineScreenState::groups(*m_model.quarantine().items());
    m_items->clear();
    // Looked up once per rebuild and shared by every subtitle; it is empty if the lookup failed.
    const std::string home = homeFolder();
    for (const QuarantineScreenState::Group& group : m_groups) {
        auto* section = new QStandardItem;
        // The section stores its operation id under itemIDRole, but the click handler and rowMenu
        // skip top-level rows, so this id never reaches m_state.toggle.
        section->setData(qt(group.operationID), itemIDRole);
        section->setSizeHint(QSize(0, 34));
        section->setFlags(Qt::ItemIsEnabled);
        for (const QuarantinedItem& item : group.items) {
            auto* row = new QStandardItem(qt(QuarantineScreenState::rowTitle(item)));
            const QuarantineScreenState::RowIcon icon = QuarantineScreenState::rowIcon(item);
            row->setData(qt(item.id()), itemIDRole);
            row->setData(qt(QuarantineScreenState::rowTitle(item)), titleRole);
            row->setData(qt(QuarantineScreenState::subtitle(item, home)), subtitleRole);
            row->setData(qt(ByteCount::format(item.sizeBytes)), sizeRole);
            row->setData(qt(icon.symbol), symbolRole);
            row->setData(icon.color.light, lightRole);
            row->setData(icon.color.dark, darkRole);
            // Screen readers get the title and the formatted size joined by ", ".
            row->setData(qt(QuarantineScreenState::rowTitle(item) + ", " +
                            ByteCount::format(item.sizeBytes)),
                         Qt::AccessibleTextRole);
            // Rows are not checkable or selectable in Qt's sense; their check state is plain data
            // set by updateChecks and painted by the delegate.
            row->setFlags(Qt::ItemIsEnabled);
            section->appendRow(row);
        }
        m_items->appendRow(section);
    }
    // The rows have to exist before spanning and index widgets can be applied to them; row N gets
    // the header for m_groups[N].
    for (int row = 0; row < m_items->rowCount(); ++row) {
        m_tree->setFirstColumnSpanned(row, QModelIndex(), true);
        m_tree->setIndexWidget(m_items->index(row, 0),
                               sectionHeader(m_groups[static_cast<std::size_t>(row)]));
    }
    // Users cannot expand rows, so every section is opened here.
    m_tree->expandAll();
    // Freshly built rows have no check state yet, and the totals in the bar may have changed.
    updateChecks();
    updateBar();
}

// The toggle's text is set by updateChecks. The group is copied into the click handler, so the
// button acts on the group as it was at build time.
QWidget* QuarantineView::sectionHeader(const QuarantineScreenState::Group& group) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("quarantine.section"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 4, 12, 4);
    QLabel* title =
        dataLabel(QuarantineScreenState::sectionTitle(group), "quarantine.sectionTitle", header);
    title->setFont(scaled(title->font(), 1.0, QFont::DemiBold));
    row->addWidget(title);
    row->addWidget(secondary(dataLabel(QuarantineScreenState::sectionPurgeText(group),
                                       "quarantine.sectionPurge", header)));
    row->addStretch(1);
    auto* toggle = new QPushButton(header);
    toggle->setObjectName(QStringLiteral("quarantine.sectionToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setProperty("operationID", qt(group.operationID));
    connect(toggle, &QPushButton::clicked, this, [this, group] { m_state.toggleSection(group); });
    row->addWidget(toggle);
    return header;
}

// Each item row is checked when its id is in the selection, and each section button takes its
// title from m_state for the group at the same index.
void QuarantineView::updateChecks() {
    for (int section = 0; section < m_items->rowCount(); ++section) {
        QStandardItem* group = m_items->item(section);
        for (int row = 0; row < group->rowCount(); ++row) {
            QStandardItem* item = group->child(row);
            const bool selected =
                m_state.selection()->contains(item->data(itemIDRole).toString().toStdString());
            item->setData(selected ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        }
        // A section without a header widget is skipped.
        if (QWidget* header = m_tree->indexWidget(m_items->index(section, 0))) {
            if (auto* toggle =
                    header->findChild<QPushButton*>(QStringLiteral("quarantine.sectionToggle"))) {
                toggle->setText(
                    qt(m_state.sectionButtonTitle(m_groups[static_cast<std::size_t>(section)])));
            }
        }
    }
}

// The hint shows only when nothing is selected, and the selection summary shows otherwise. While
// the dialog is open, its title, text and action button follow the selection as well.
void QuarantineView::updateBar() {
    const bool none = m_state.selection()->empty();
    m_hint->setVisible(none);
    m_selected->setVisible(!none);
    m_selectedBytes->setText(qt(ByteCount::format(m_state.selectedBytes())));
    m_selectedCount->setText(qt(m_state.selectedCountText()));
    m_selectAll->setEnabled(m_state.canSelectAll());
    m_restore->setEnabled(m_state.canRestore());
    m_delete->setEnabled(m_state.canDelete());
    // The icon shows only while the quarantine is updating.
    const bool updating = *m_model.quarantine().isUpdating();
    // While an update runs the button's title says so, standing in for the small spinner.
    m_delete->setIcon(updating ? symbolIcon("arrow.clockwise") : QIcon());
    m_delete->setText(qt(m_state.deleteButtonTitle()));
    if (m_dialog) {
        m_dialog->setWindowTitle(qt(m_state.deleteDialogTitle()));
        // The dialog text is the title, a blank line, then the fixed message.
        m_dialog->setText(qt(m_state.deleteDialogTitle() + "\n\n" +
                             std::string(QuarantineScreenState::deleteDialogMessage)));
        m_deleteAction->setText(qt(m_state.deleteDialogAction()));
        m_deleteAction->setEnabled(m_state.canConfirmDelete());
    }
}

// Runs on every confirmingDelete change. It returns when the flag is false or a dialog is already
// open, so a repeated set(true) opens no second dialog.
void QuarantineView::showDialog() {
    if (!*m_state.confirmingDelete() || m_dialog) return;
    const Confirmation made =
        confirmation("quarantine.deleteDialog", QString(), this, [this](bool chosen) {
            m_dialog = nullptr;
            m_deleteAction = nullptr;
            // The members are cleared before the flag is reset, so updateBar and the re-run of
            // showDialog that the reset triggers never touch the closing dialog. Deletion is
            // spawned only when the user confirmed.
            m_state.confirmingDelete().set(false);
            if (chosen) m_executor.spawn(m_state.deleteSelected());
        });
    m_dialog = made.dialog;
    m_deleteAction = made.action;
    // Fills the dialog's title, text and action state before it is shown.
    updateBar();
    // open() shows the dialog window-modal and returns at once; the result arrives through the
    // callback.
    m_dialog->open();
}

// Finds the item by id in the current quarantine list and spawns a restore of its reference; an
// unknown id does nothing.
void QuarantineView::restoreRow(const std::string& id) {
    for (const QuarantinedItem& item : *m_model.quarantine().items()) {
        if (item.id() == id) {
            m_executor.spawn(m_state.restore(item.reference()));
            return;
        }
    }
}

// Calls m_state directly, unlike restoreRow, which goes through the executor.
void QuarantineView::deleteRow(const std::string& id) { m_state.deleteNow(id); }

// Only item rows get a menu; section rows and empty space return early.
void QuarantineView::rowMenu(const QPoint& at) {
    const QModelIndex index = m_tree->indexAt(at);
    if (!index.isValid() || !index.parent().isValid()) return;
    // The id is copied before exec runs its event loop, so the chosen action still applies to the
    // row that was clicked.
    const std::string id = index.data(itemIDRole).toString().toStdString();
    QMenu menu(this);
    QAction* restore = menu.addAction(QStringLiteral("Restore"));
    restore->setEnabled(m_state.canRestoreRow());
    QAction* remove = menu.addAction(QStringLiteral("Delete Now\u2026"));
    // Restore may be disabled, while Delete Now is always enabled; a dismissed menu returns null,
    // which matches neither action.
    QAction* chosen = menu.exec(m_tree->viewport()->mapToGlobal(at));
    if (chosen == restore)
        restoreRow(id);
    else if (chosen == remove)
        deleteRow(id);
}

}  // namespace tidora::app

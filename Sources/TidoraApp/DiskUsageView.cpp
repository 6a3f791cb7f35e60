/*
 * Builds the Disk usage screen as one column: a header, a stacked content area, an error line, a
 * divider, and the large-file controls and list. observeModel subscribes the update methods to the
 * model's observables and runs them once, so the widgets always show the model's current values,
 * while user actions spawn the model's coroutines on the executor. Large-file rows are rebuilt
 * only when the plan changes; a selection change only sets the existing rows' marks again.
 */
#include "TidoraApp/DiskUsageView.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "BMPlatform/Workspace.h"
#include "TidoraApp/Breadcrumbs.h"
#include "TidoraApp/ItemRow.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraApp/TreemapView.h"
#include "TidoraApp/UsageListModel.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

// These titles are also the action keys: triggerMenuAction compares the title it is given against
// these strings.
constexpr const char* revealTitle = "Reveal in Finder";
constexpr const char* openTitle = "Open in Tidora";

QProgressBar* spinner(const char* name, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    // A range of 0 to 0 makes the bar indeterminate, so it shows a busy animation and never a
    // value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    return bar;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget* centredPage(const char* name, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

}  // namespace

DiskUsageView::DiskUsageView(DiskUsageModel& model, MainExecutor& executor, Reveal reveal,
                             QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_executor(executor),
      m_reveal(std::move(reveal)),
      m_itemIcons(Workspace::shared()) {
    // The object names give tests and styling a fixed handle on each part of the screen.
    setObjectName(QStringLiteral("screen.disk"));
    setWindowTitle(QStringLiteral("Disk Usage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(makeHeader());
    // Stretch 1 gives the content area the column's free height.
    layout->addWidget(makeContent(), 1);
    layout->addWidget(makeError());
    layout->addWidget(divider(this));
    layout->addLayout(makeLargeFilesControls());
    // Unlike the other builders, this one adds its widgets straight into the column.
    makeLargeFilesList(layout);
    // Observed only after every widget exists, because observeModel calls each update method at
    // once.
    observeModel();
    // The first load is held in m_appearLoad; loadIfEmpty leaves an already loaded folder alone.
    m_appearLoad = ScopedTask(m_executor.spawn(m_model.loadIfEmpty()));
}

// Crumbs, spinner, size and file count, Refresh.
QHBoxLayout* DiskUsageView::makeHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    m_crumbs = new Breadcrumbs("disk.crumb", this);
    m_crumbs->setObjectName(QStringLiteral("disk.crumbs"));
    // The trail takes the header's free width and folds its middle when it has too little.
    header->addWidget(m_crumbs, 1);
    m_loading = spinner("disk.loading", this);
    header->addWidget(m_loading);
    m_summary = secondary(dataLabel("", "disk.summary", this));
    header->addWidget(m_summary);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("disk.refresh"));
    refresh->setIcon(symbolIcon("arrow.clockwise"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    refresh->setAutoRaise(true);
    QObject::connect(refresh, &QToolButton::clicked, this, [this] {
        // Refresh loads the folder on screen again by its path; with no folder loaded it does
        // nothing.
        if (const DiskUsageModel::Node node = *m_model.node()) open(node->path);
    });
    header->addWidget(refresh);
    return header;
}

// Nothing, measuring, protected, or treemap and list; the pages in the order of `Content`.
QStackedWidget* DiskUsageView::makeContent() {
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("disk.content"));
    // The insertion order must match Content (empty, measuring, protectedFolder, folder), since
    // content() and updateContent cast between the page index and the enum.
    m_content->addWidget(centredPage("disk.empty", m_content));
    m_content->addWidget(makeMeasuringPage());
    m_content->addWidget(makeProtectedPage());
    m_content->addWidget(makeFolderPage());
    return m_content;
}

QWidget* DiskUsageView::makeMeasuringPage() {
    QWidget* measuring = centredPage("disk.measuring", m_content);
    auto* measuringLayout = new QVBoxLayout(measuring);
    measuringLayout->addStretch(1);
    auto* measuringBar = new QProgressBar(measuring);
    measuringBar->setRange(0, 0);
    measuringBar->setTextVisible(false);
    measuringLayout->addWidget(measuringBar);
    QLabel* measuringText = dataLabel(DiskUsageTexts::measuring, "disk.measuringText", measuring);
    measuringText->setAlignment(Qt::AlignCenter);
    measuringLayout->addWidget(measuringText);
    measuringLayout->addStretch(1);
    return measuring;
}

QWidget* DiskUsageView::makeProtectedPage() {
    QWidget* locked = centredPage("disk.protected", m_content);
    auto* lockedLayout = new QVBoxLayout(locked);
    lockedLayout->addStretch(1);
    auto* lockIcon = new QLabel(locked);
    showSymbol(lockIcon, "lock.fill", 40, QPalette::PlaceholderText);
    lockIcon->setAlignment(Qt::AlignCenter);
    lockedLayout->addWidget(lockIcon);
    QLabel* lockedTitle = dataLabel(DiskUsageTexts::protectedTitle, "disk.protectedTitle", locked);
    lockedTitle->setFont(scaled(lockedTitle->font(), 1.3, QFont::DemiBold));
    lockedTitle->setAlignment(Qt::AlignCenter);
    lockedLayout->addWidget(lockedTitle);
    QLabel* lockedText =
        secondary(dataLabel(DiskUsageTexts::protectedDescription, "disk.protectedText", locked));
    lockedText->setAlignment(Qt::AlignCenter);
    lockedLayout->addWidget(lockedText);
    lockedLayout->addStretch(1);
    return locked;
}

// The treemap beside the list of the folder's entries.
QWidget* DiskUsageView::makeFolderPage() {
    QWidget* split = centredPage("disk.folder", m_content);
    auto* splitLayout = new QHBoxLayout(split);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->setSpacing(12);
    // Clicking a tile loads that node's folder in place of the current one.
    m_treemap = new TreemapView([this](const UsageNode& node) { open(node.path); }, split);
    splitLayout->addWidget(m_treemap, 1);
    splitLayout->addWidget(makeChildrenList(split));
    return split;
}

QListView* DiskUsageView::makeChildrenList(QWidget* parent) {
    m_children = new QListView(parent);
    m_children->setObjectName(QStringLiteral("disk.children"));
    // The list has a fixed width, so the treemap takes every change in width.
    m_children->setFixedWidth(270);
    m_children->setUniformItemSizes(true);
    // Names are cut in the middle; a row never needs to scroll sideways.
    m_children->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_children->setTextElideMode(Qt::ElideMiddle);
    m_children->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_children->setContextMenuPolicy(Qt::CustomContextMenu);
    // Parented to the list view, so the model is freed with it.
    m_childModel = new UsageListModel(m_children);
    m_children->setModel(m_childModel);
    m_children->setItemDelegate(new UsageRowDelegate(m_children));
    QObject::connect(m_children, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const UsageNode* child = m_childModel->child(index.row());
        // Only entries that DiskUsageTexts::opens accepts are loaded; double-clicking any other
        // entry does nothing.
        if (child != nullptr && DiskUsageTexts::opens(*child)) open(child->path);
    });
    QObject::connect(
        m_children, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
            // A right-click on empty space gives an invalid index; no menu is shown unless the row
            // maps to an entry.
            const int row = m_children->indexAt(at).row();
            if (m_childModel->child(row) == nullptr) return;
            QMenu menu(this);
            // The menu is built from menuActions, and each action goes back through
            // triggerMenuAction with its row and title, so the menu and direct callers take the
            // same path.
            for (const std::string& title : menuActions(row)) {
                QObject::connect(menu.addAction(qt(title)), &QAction::triggered, this,
                                 [this, row, title] { triggerMenuAction(row, title); });
            }
            // exec runs a nested loop until an action is chosen or the menu is dismissed, so the
            // menu can live on the stack.
            menu.exec(m_children->viewport()->mapToGlobal(at));
        });
    return m_children;
}

QLabel* DiskUsageView::makeError() {
    m_error = dataLabel("", "disk.error", this);
    tintRole(m_error, QPalette::WindowText, SystemColor::orange);
    m_error->setWordWrap(true);
    // Selectable, so the user can copy the message text.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return m_error;
}

// The large files' heading, threshold, Find, spinner and Move to Trash.
QHBoxLayout* DiskUsageView::makeLargeFilesControls() {
    auto* controls = new QHBoxLayout;
    QLabel* heading = dataLabel("Large files", "disk.largeTitle", this);
    heading->setFont(weighted(heading->font(), QFont::DemiBold));
    controls->addWidget(heading);
    controls->addSpacing(8);
    controls->addWidget(dataLabel("At least", "disk.thresholdLabel", this));
    m_threshold = new QComboBox(this);
    m_threshold->setObjectName(QStringLiteral("disk.threshold"));
    for (const DiskUsageModel::Threshold& threshold : DiskUsageModel::thresholds) {
        // Each entry keeps its byte count as item data; updateLarge finds the entry again from the
        // model's value.
        m_threshold->addItem(qt(threshold.title), QVariant::fromValue<qlonglong>(threshold.bytes));
    }
    m_threshold->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on a user's choice, not on setCurrentIndex, so updateLarge setting the
    // combo never writes the threshold back to the model.
    QObject::connect(m_threshold, &QComboBox::activated, this, [this](int index) {
        m_model.largeThreshold().set(m_threshold->itemData(index).toLongLong());
    });
    controls->addWidget(m_threshold);
    m_find = new QPushButton(QStringLiteral("Find"), this);
    m_find->setObjectName(QStringLiteral("disk.find"));
    QObject::connect(m_find, &QPushButton::clicked, this,
                     [this] { m_executor.spawn(m_model.findLargeFiles()); });
    controls->addWidget(m_find);
    m_finding = spinner("disk.finding", this);
    controls->addWidget(m_finding);
    controls->addStretch(1);
    m_trash = new QPushButton(QStringLiteral("Move to Trash\u2026"), this);
    m_trash->setObjectName(QStringLiteral("disk.moveToTrash"));
    QObject::connect(m_trash, &QPushButton::clicked, this, [this] { confirmTrash(); });
    controls->addWidget(m_trash);
    return controls;
}

// "No large files", the large files' rows and the last move's summary.
void DiskUsageView::makeLargeFilesList(QVBoxLayout* layout) {
    m_noLarge = secondary(dataLabel(DiskUsageTexts::noLargeFiles, "disk.noLarge", this));
    layout->addWidget(m_noLarge);
    // The large files as the shared item rows: a click chooses or leaves a file.
    m_largeList = new QScrollArea(this);
    m_largeList->setObjectName(QStringLiteral("disk.largeList"));
    m_largeList->setMinimumHeight(120);
    m_largeList->setMaximumHeight(220);
    m_largeList->setWidgetResizable(true);
    m_largeRows = new QWidget(m_largeList);
    auto* rowsColumn = new QVBoxLayout(m_largeRows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    // The trailing stretch keeps the rows packed at the top; fillLargeList inserts each row before
    // it.
    rowsColumn->addStretch(1);
    m_largeList->setWidget(m_largeRows);
    layout->addWidget(m_largeList);
    m_moved = secondary(dataLabel("", "disk.moved", this));
    layout->addWidget(m_moved);
}

void DiskUsageView::observeModel() {
    // The node and the loading flag both feed the header and the page choice, so either change
    // runs both updates.
    const auto content = [this] {
        updateHeader();
        updateContent();
    };
    m_subscriptions.push_back(m_model.node().observe(content));
    m_subscriptions.push_back(m_model.isLoading().observe(content));
    m_subscriptions.push_back(m_model.errorMessage().observe([this] { updateError(); }));
    const auto large = [this] { updateLarge(); };
    m_subscriptions.push_back(m_model.largeThreshold().observe(large));
    // A new plan rebuilds the rows first, then updateLarge sets the list's visibility and the
    // rows' marks.
    m_subscriptions.push_back(m_model.largePlan().observe([this] {
        fillLargeList();
        updateLarge();
    }));
    // A row's own click reaches here while the row is still in its event: the rows stay, only
    // their marks are set again.
    m_subscriptions.push_back(m_model.largeSelection().observe(large));
    m_subscriptions.push_back(m_model.isFindingLarge().observe(large));
    m_subscriptions.push_back(m_model.lastOperation().observe(large));
    // One pass over every update so the screen shows the model's state before any change arrives.
    updateHeader();
    updateContent();
    updateError();
    fillLargeList();
    updateLarge();
}

DiskUsageView::Content DiskUsageView::content() const {
    // The current page index read back as Content; valid only while the pages keep their enum
    // order.
    return static_cast<Content>(m_content->currentIndex());
}

void DiskUsageView::open(const std::string& path) { m_executor.spawn(m_model.load(path)); }

void DiskUsageView::updateHeader() {
    const std::vector<DiskUsageModel::Crumb> crumbs = m_model.breadcrumb();
    std::vector<Breadcrumbs::Crumb> trail;
    // Example: crumbs Home, Documents, Work give Home and Documents enabled links, while Work (i =
    // 2, and 3 is not less than 3) is the disabled last crumb.
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        // The last crumb is the folder on screen.
        trail.push_back({.name = crumbs[i].name,
                         .open = [this, path = crumbs[i].path] { open(path); },
                         .enabled = i + 1 < crumbs.size()});
    }
    m_crumbs->setCrumbs(std::move(trail));
    m_loading->setVisible(*m_model.isLoading());
    const DiskUsageModel::Node& node = *m_model.node();
    m_summary->setVisible(node != nullptr);
    // The summary is shown only while a folder is loaded and is otherwise hidden with its old
    // text.
    if (node) m_summary->setText(qt(DiskUsageTexts::summary(*node)));
}

void DiskUsageView::updateContent() {
    const DiskUsageModel::Node& node = *m_model.node();
    // A loaded node wins over the loading flag, so reloading while a folder is shown keeps the
    // folder page; a loading flag with no node shows the measuring page, and neither shows the
    // empty page.
    Content page = Content::empty;
    if (node) {
        page = node->isProtected ? Content::protectedFolder : Content::folder;
    } else if (*m_model.isLoading()) {
        page = Content::measuring;
    }
    m_content->setCurrentIndex(static_cast<int>(page));
    // The treemap and list get the node only on the folder page; on the others, protected
    // included, they get null and show nothing.
    const DiskUsageModel::Node shown = page == Content::folder ? node : nullptr;
    m_treemap->setFolder(shown);
    m_childModel->setFolder(shown);
}

void DiskUsageView::updateError() {
    const auto& message = *m_model.errorMessage();
    m_error->setVisible(message.has_value());
    // The warning sign is prefixed only when there is a message; without one the label is hidden
    // and emptied.
    m_error->setText(message ? QStringLiteral("\u26A0 ") + qt(*message) : QString());
}

void DiskUsageView::updateLarge() {
    const qlonglong threshold = *m_model.largeThreshold();
    // findData gives -1 for a threshold that is not among the listed ones, and the combo is then
    // left as it was.
    const int index = m_threshold->findData(QVariant::fromValue(threshold));
    if (index >= 0) m_threshold->setCurrentIndex(index);
    m_find->setEnabled(!*m_model.isFindingLarge());
    m_finding->setVisible(*m_model.isFindingLarge());

    const auto& plan = *m_model.largePlan();
    // With no plan, neither the empty note nor the list is shown; with an empty plan, only "No
    // large files"; with items, the list and the trash button.
    const bool hasItems = plan && !plan->items.empty();
    m_trash->setVisible(hasItems);
    // The trash button shows whenever there are items, but is enabled only with at least one
    // selected.
    m_trash->setEnabled(!m_model.largeSelection()->empty());
    m_noLarge->setVisible(plan && plan->items.empty());
    m_largeList->setVisible(hasItems);

    for (ItemRow* row : m_largeItemRows) {
        const bool chosen = m_model.largeSelection()->contains(row->fields().item.id);
        // Only rows whose mark changed get new fields, so a row still inside its own click event
        // is left untouched.
        if (row->fields().isSelected == chosen) continue;
        ItemRowFields fields = row->fields();
        fields.isSelected = chosen;
        row->setFields(std::move(fields));
    }

    const auto& operation = *m_model.lastOperation();
    m_moved->setVisible(operation.has_value());
    m_moved->setText(operation ? qt(DiskUsageTexts::moved(*operation)) : QString());
}

void DiskUsageView::fillLargeList() {
    for (ItemRow* row : m_largeItemRows) {
        // Out of the tree at once; freed on a later turn, as a row may be the one clicked.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_largeItemRows.clear();
    const auto& plan = *m_model.largePlan();
    if (!plan) return;
    // The rows' widget was given a QVBoxLayout in makeLargeFilesList, so the cast holds.
    auto* column = static_cast<QVBoxLayout*>(m_largeRows->layout());
    for (const PlanItem& item : plan->items) {
        auto* row =
            new ItemRow(ItemRowFields{.item = item,
                                      .isSelected = m_model.largeSelection()->contains(item.id),
                                      .toggle = [this, id = item.id] { m_model.toggle(id); }},
                        m_itemIcons, m_reveal, 0, m_largeRows);
        // count() - 1 places the row just before the trailing stretch, keeping the plan's order.
        column->insertWidget(column->count() - 1, row);
        m_largeItemRows.push_back(row);
    }
}

std::vector<std::string> DiskUsageView::menuActions(int row) const {
    const UsageNode* child = m_childModel->child(row);
    if (child == nullptr) return {};
    // Only entries that can be loaded get the open action after the reveal action.
    if (DiskUsageTexts::opens(*child)) return {revealTitle, openTitle};
    return {revealTitle};
}

void DiskUsageView::triggerMenuAction(int row, const std::string& title) {
    const UsageNode* child = m_childModel->child(row);
    if (child == nullptr) return;
    if (title == revealTitle) {
        m_reveal(child->path);
    } else if (title == openTitle && DiskUsageTexts::opens(*child)) {
        open(child->path);
    }
}

void DiskUsageView::confirmTrash() {
    const std::size_t count = m_model.largeSelection()->size();
    // With nothing selected no dialog is shown.
    if (count == 0) return;
    auto* confirm = new QMessageBox(this);
    confirm->setObjectName(QStringLiteral("disk.trashConfirm"));
    // The dialog deletes itself when closed, so the view keeps no pointer to it.
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setIcon(QMessageBox::Warning);
    confirm->setWindowTitle(qt(DiskUsageTexts::trashTitle(count)));
    // The same count-based title serves as the window title and the main text.
    confirm->setText(qt(DiskUsageTexts::trashTitle(count)));
    confirm->setTextFormat(Qt::PlainText);
    confirm->setInformativeText(qt(DiskUsageTexts::trashMessage));
    QPushButton* move =
        confirm->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("disk.confirmMove"));
    QPushButton* cancel = confirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("disk.confirmCancel"));
    // Cancel is the default, so pressing Enter dismisses the dialog without moving anything.
    confirm->setDefaultButton(cancel);
    QObject::connect(move, &QPushButton::clicked, this,
                     [this] { m_executor.spawn(m_model.trashSelected()); });
    confirm->setWindowModality(Qt::WindowModal);
    // open() returns at once and the window-modal dialog blocks only this window, unlike exec.
    confirm->open();
}

}  // namespace tidora::app

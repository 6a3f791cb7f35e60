/*
 * Builds the browser part of the Cloud screen and keeps it in step with the shared CloudScreen and
 * CloudModel, holding no data of its own. The constructor lays out the toolbar, the content stack
 * and the action bar, then wires the widgets' signals to screen or model calls that are spawned on
 * the executor. Last, it subscribes to the observables; each update method rereads the whole state
 * rather than applying a change. The selection flows both ways, from the list view into the
 * screen's selection and back, and m_pushing stops either direction from echoing into the other.
 */
#include "TidoraApp/Cloud/CloudBrowser.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "TidoraApp/Cloud/CloudItemList.h"
#include "TidoraApp/Breadcrumbs.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

namespace {

// A button's text reads "&" as a shortcut mark; a name shows as it is.
QToolButton* modeButton(const char* text, const char* objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(QString::fromUtf8(text));
    button->setCheckable(true);
    return button;
}

QPushButton* barButton(const char* text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

}  // namespace

// The initialisers use earlier members as parents: m_content for m_list, and m_actionBar for its
// label and buttons. This works because the header declares those members first. The labels made
// without a parent are reparented when they are added to a layout, and m_actionBar stays
// unparented until the screen places it.
CloudBrowser::CloudBrowser(Services services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_files(modeButton("Files", "cloud.files", this)),
      m_trashMode(modeButton("Recently Deleted", "cloud.trashMode", this)),
      m_crumbs(new Breadcrumbs("cloud.crumb", this)),
      m_loading(new QProgressBar(this)),
      m_content(new QStackedWidget(this)),
      m_list(new QListView(m_content)),
      m_rows(new CloudItemList(m_services.home, this)),
      m_emptyTitle(dataLabel("", "cloud.emptyTitle")),
      m_emptyText(dataLabel("", "cloud.emptyText")),
      m_emptySymbol(new QLabel),
      m_actionBar(new QWidget),
      m_count(dataLabel("", "cloud.count", m_actionBar)),
      m_putBack(barButton("Put Back", "cloud.putBack", m_actionBar)),
      m_delete(barButton("Delete\u2026", "cloud.delete", m_actionBar)),
      m_downloadTo(barButton("Download To\u2026", "cloud.downloadTo", m_actionBar)),
      m_restore(barButton("Download", "cloud.restore", m_actionBar)) {
    setObjectName(QStringLiteral("cloud.browser"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(makeToolbar());
    column->addWidget(makeContent(), 1);
    // makeContent must run before connectActions, because the list's selectionModel only exists
    // once setModel has run. observeModel comes last because its updates touch every widget built
    // above.
    makeActionBar();
    connectActions();
    observeModel();
}

// Files or Recently Deleted, the trail, the spinner and Refresh.
QHBoxLayout* CloudBrowser::makeToolbar() {
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(24, 8, 24, 8);
    // In an exclusive group, checking one mode unchecks the other, so each switch emits
    // toggled(false) on one button and toggled(true) on the other. The handlers in connectActions
    // act only on true.
    auto* modes = new QButtonGroup(this);
    modes->setExclusive(true);
    modes->addButton(m_files);
    modes->addButton(m_trashMode);
    m_files->setChecked(true);
    toolbar->addWidget(m_files);
    toolbar->addWidget(m_trashMode);
    m_crumbs->setObjectName(QStringLiteral("cloud.crumbs"));
    toolbar->addSpacing(8);
    // The trail takes the row's free width and folds its middle when it has too little.
    toolbar->addWidget(m_crumbs, 1);
    m_loading->setObjectName(QStringLiteral("cloud.loading"));
    // A range of 0 to 0 makes the bar an indefinite busy indicator.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setMaximumWidth(60);
    toolbar->addWidget(m_loading);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("cloud.refresh"));
    refresh->setAutoRaise(true);
    refresh->setIcon(symbolIcon("arrow.clockwise"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    toolbar->addWidget(refresh);
    // Refresh only starts the load; the new items reach the widgets through the model observers
    // set up in observeModel.
    connect(refresh, &QToolButton::clicked, this,
            [this] { m_services.executor.spawn(m_services.screen->model().load()); });
    return toolbar;
}

// The list of items, or the page that says why there are none.
QStackedWidget* CloudBrowser::makeContent() {
    m_list->setObjectName(QStringLiteral("cloud.list"));
    m_list->setModel(m_rows);
    // The view owns the delegate, because it is created with m_list as its parent.
    m_list->setItemDelegate(new CloudItemDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    // A right-click then emits customContextMenuRequested, which showMenu handles.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("cloud.empty"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    QFont emptyFont = m_emptyTitle->font();
    // The title is enlarged by a factor, so a 13 pt base font becomes 16.9 pt.
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.3);
    emptyFont.setBold(true);
    m_emptyTitle->setFont(emptyFont);
    emptyLayout->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setFixedWidth(460);
    m_emptyText->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    // The list is added first and the empty page second, giving page indices 0 and 1; updateList
    // picks between them by these indices.
    m_content->addWidget(m_list);
    m_content->addWidget(empty);
    return m_content;
}

// The selection's count and actions; the screen places the bar.
void CloudBrowser::makeActionBar() {
    m_actionBar->setObjectName(QStringLiteral("cloud.actionBar"));
    auto* bar = new QHBoxLayout(m_actionBar);
    bar->setContentsMargins(24, 12, 24, 12);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(m_count);
    bar->addStretch(1);
    bar->addWidget(m_putBack);
    bar->addWidget(m_delete);
    bar->addWidget(m_downloadTo);
    m_restore->setDefault(true);
    bar->addWidget(m_restore);
}

void CloudBrowser::connectActions() {
    // Each lambda captures its own owning copy of the screen pointer, `shared`, to hand to the
    // static CloudScreen calls. `&executor` refers to the executor object itself, which Services
    // holds by reference.
    MainExecutor& executor = m_services.executor;
    const std::shared_ptr<CloudScreen> shared = m_services.screen;

    connect(m_files, &QToolButton::toggled, this, [this](bool on) {
        if (on) m_services.screen->setShowingTrash(false);
    });
    connect(m_trashMode, &QToolButton::toggled, this, [this](bool on) {
        if (on) m_services.screen->setShowingTrash(true);
    });
    connect(m_list, &QListView::doubleClicked, this,
            [this, shared, &executor](const QModelIndex& index) {
                if (!index.isValid()) return;
                executor.spawn(CloudScreen::activate(
                    shared, m_rows->items()[static_cast<std::size_t>(index.row())]));
            });
    connect(m_list, &QListView::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(at); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { pullSelection(); });
    connect(m_putBack, &QPushButton::clicked, this,
            [shared, &executor] { executor.spawn(CloudScreen::putBackSelected(shared)); });
    connect(m_restore, &QPushButton::clicked, this,
            [shared, &executor] { executor.spawn(CloudScreen::restoreSelected(shared)); });
    // Delete goes through the confirmDelete callback rather than straight to the model, so the
    // screen's confirmation comes first.
    connect(m_delete, &QPushButton::clicked, this, [this] { m_services.confirmDelete(); });
    connect(m_downloadTo, &QPushButton::clicked, this,
            [this] { pickDestination(m_services.screen->selectedItems()); });
}

void CloudBrowser::observeModel() {
    CloudScreen& screen = *m_services.screen;
    CloudModel& model = screen.model();
    // One refresh is shared by the items, the trash and the loading flag, because each of them
    // changes both the list and the bar.
    const auto list = [this] {
        updateList();
        updateBar();
    };
    m_subscriptions.push_back(model.items().observe(list));
    m_subscriptions.push_back(model.trash().observe(list));
    m_subscriptions.push_back(model.loadingItems().observe(list));
    // This keeps the mode buttons matching the state when the state is changed from elsewhere,
    // then redraws everything that depends on the mode.
    m_subscriptions.push_back(screen.showingTrash().observe([this] {
        const bool trash = *m_services.screen->showingTrash();
        m_files->setChecked(!trash);
        m_trashMode->setChecked(trash);
        updateList();
        updateCrumbs();
        updateBar();
    }));
    m_subscriptions.push_back(screen.selection().observe([this] {
        pushSelection();
        updateBar();
    }));
    m_subscriptions.push_back(model.busy().observe([this] { updateBar(); }));
    m_subscriptions.push_back(model.status().observe([this] { updateBar(); }));
    m_subscriptions.push_back(model.path().observe([this] { updateCrumbs(); }));
    // Running the updates once here makes the widgets reflect the current state at construction.
    updateList();
    updateCrumbs();
    updateBar();
}

// The entries depend on the mode. In trash mode there is only Put Back. Otherwise a folder gets
// Open first, and every item then gets restore, Download To, a divider and Delete. Each action
// captures the item by value, so it acts on the item as it was when the menu opened.
std::vector<CloudBrowser::MenuEntry> CloudBrowser::contextEntries(const CloudItem& item) {
    const std::shared_ptr<CloudScreen> screen = m_services.screen;
    MainExecutor& executor = m_services.executor;
    CloudModel& model = screen->model();
    if (*screen->showingTrash()) {
        return {{.title = "Put Back",
                 .act = [&executor, &model, item] { executor.spawn(model.undelete({item})); }}};
    }
    std::vector<MenuEntry> entries;
    if (item.isFolder()) {
        entries.push_back({.title = "Open",
                           .act = [&executor, &model, item] { executor.spawn(model.open(item)); }});
    }
    entries.push_back({.title = screen->restoreTitle({item}), .act = [&executor, &model, item] {
                           executor.spawn(model.restore({item}, std::nullopt));
                       }});
    entries.push_back(
        {.title = "Download To\u2026", .act = [this, item] { pickDestination({item}); }});
    entries.push_back({.title = "", .kind = MenuEntry::Kind::divider});
    entries.push_back({.title = "Delete from Cloud\u2026",
                       .kind = MenuEntry::Kind::destructive,
                       .act = [this, id = item.id] {
                           // confirmDelete works on the selected items, so the selection is first
                           // narrowed to this one row.
                           m_services.screen->selection().set({id});
                           m_services.confirmDelete();
                       }});
    return entries;
}

// A right-click on empty space, where the index is invalid, opens no menu. The menu lives on the
// stack and exec blocks until it closes, so the actions and their connections end with this call.
// Divider entries carry no act and only add a separator.
void CloudBrowser::showMenu(const QPoint& at) {
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("cloud.menu"));
    for (MenuEntry& entry :
         contextEntries(m_rows->items()[static_cast<std::size_t>(index.row())])) {
        if (entry.kind == MenuEntry::Kind::divider) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(literalButtonText(entry.title));
        connect(action, &QAction::triggered, this, std::move(entry.act));
    }
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

// An empty list returns before any dialog opens. Cancelling the folder picker gives nothing, so
// nothing is started.
void CloudBrowser::pickDestination(std::vector<CloudItem> items) {
    if (items.empty()) return;
    const std::optional<std::string> folder = m_services.dialogs.pickDestination(this);
    if (!folder) return;
    m_services.executor.spawn(m_services.screen->model().restore(std::move(items), *folder));
}

void CloudBrowser::updateList() {
    const CloudScreen& screen = *m_services.screen;
    const bool trash = *screen.showingTrash();
    // Replacing the rows can emit selectionChanged. With m_pushing set, pullSelection ignores it
    // instead of writing a partial or empty selection into the screen. pushSelection then
    // reselects the rows by id.
    m_pushing = true;
    m_rows->show(screen.shown(), trash);
    m_pushing = false;
    pushSelection();
    const bool loading = *screen.model().loadingItems();
    m_loading->setVisible(loading);
    // The empty page shows only when nothing is shown and nothing is loading. For example, an
    // empty list that is still loading keeps page 0 with the spinner visible.
    m_content->setCurrentIndex(screen.shown().empty() && !loading ? 1 : 0);
    m_emptyTitle->setText(trash ? QStringLiteral("Nothing recently deleted")
                                : QStringLiteral("Nothing here yet"));
    m_emptyText->setText(
        trash ? QStringLiteral("Items you delete from tdDrive stay here for 30 days.")
              : QStringLiteral(
                    "Move big files here from Clean up (When Cleaned \u203a Move to Cloud), "
                    "with Move Files to Cloud\u2026, or by dragging them into tdDrive in "
                    "Finder."));
    // A centring layout gives a wrapped label the height of one line unless told.
    m_emptyText->setMinimumHeight(m_emptyText->heightForWidth(m_emptyText->width()));
    showSymbol(m_emptySymbol, trash ? "trash" : "icloud", 40, QPalette::PlaceholderText);
}

// In trash mode the trail is hidden and left as it was. Otherwise it is rebuilt: "Cloud" opens the
// top level, with nullopt, and each path entry opens its position. For example, the path [A, B]
// gives Cloud, then A at 0 as "cloud.crumb.0", then B at 1 as "cloud.crumb.1".
void CloudBrowser::updateCrumbs() {
    const bool trash = *m_services.screen->showingTrash();
    m_crumbs->setVisible(!trash);
    if (trash) return;
    const std::shared_ptr<CloudScreen> screen = m_services.screen;
    MainExecutor& executor = m_services.executor;
    std::vector<Breadcrumbs::Crumb> trail{
        {.name = "Cloud",
         .open = [screen, &executor] { executor.spawn(CloudScreen::crumb(screen, std::nullopt)); },
         .objectName = "cloud.crumb.top"}};
    const std::vector<CloudItem>& path = *screen->model().path();
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int index = static_cast<int>(i);
        trail.push_back({.name = path[i].name,
                         .open = [screen, &executor,
                                  index] { executor.spawn(CloudScreen::crumb(screen, index)); },
                         .objectName = "cloud.crumb." + std::to_string(i)});
    }
    m_crumbs->setCrumbs(std::move(trail));
}

void CloudBrowser::updateBar() {
    const CloudScreen& screen = *m_services.screen;
    const bool trash = *screen.showingTrash();
    m_count->setText(qt(screen.countText()));
    const bool enabled = screen.actionsEnabled();
    // Trash mode shows only Put Back; the other mode shows the other three buttons. All four share
    // one enabled flag from the screen.
    m_putBack->setVisible(trash);
    m_delete->setVisible(!trash);
    m_downloadTo->setVisible(!trash);
    m_restore->setVisible(!trash);
    for (QPushButton* button : {m_putBack, m_delete, m_downloadTo, m_restore})
        button->setEnabled(enabled);
    m_restore->setText(qt(screen.restoreTitle(screen.selectedItems())));
}

// Selected indices map to item ids through the row numbers, and the set drops any repeated id.
// While the ids are written, m_pushing makes the selection observer's pushSelection return early
// instead of rewriting the view mid-change.
void CloudBrowser::pullSelection() {
    if (m_pushing) return;
    std::set<std::string> ids;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        ids.insert(m_rows->items()[static_cast<std::size_t>(index.row())].id);
    }
    m_pushing = true;
    m_services.screen->selection().set(std::move(ids));
    m_pushing = false;
}

// Ids with no row in the current list, where rowOf returns a negative value, are skipped.
// ClearAndSelect replaces the view's whole selection, and m_pushing stops the resulting
// selectionChanged from being pulled back into the screen.
void CloudBrowser::pushSelection() {
    if (m_pushing) return;
    m_pushing = true;
    QItemSelection rows;
    for (const std::string& id : *m_services.screen->selection()) {
        const int row = m_rows->rowOf(id);
        if (row >= 0) rows.select(m_rows->index(row), m_rows->index(row));
    }
    m_list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_pushing = false;
}

}  // namespace tidora::app

/*
 * Builds the Applications screen from a toolbar, a fixed-width list with a busy overlay stacked in
 * the same grid cell, and a detail pane, and keeps them in step with AppsModel through observable
 * subscriptions. Edits in the search field and picks in the Sort menu only write into the model's
 * observables. Their observers call refill, which resets AppsListModel from visibleApps and puts
 * the current row back from selectedPath. A change of the current row writes back to selectedPath,
 * except while m_refilling is set. The first load is kept in m_load, while each Refresh spawns a
 * load whose handle is dropped.
 */
#include "TidoraApp/AppsView.h"

#include <QAbstractListModel>
#include <QActionGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "TidoraApp/AppDetail.h"
#include "TidoraApp/AppIcons.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraAppCore/AppsTexts.h"

namespace tidora::app {

namespace {

// The badge colour: the text is drawn in it solid, and the capsule is filled with it at 12% alpha.
constexpr QColor systemGreen(0x34, 0xA8, 0x53);

// One application: its icon (28), name with the green "Running" badge while it runs, its last-use
// text below, its size at the trailing edge.
class AppRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row is 44 px high and as wide as the view. The list sets uniform item sizes, so one
    // hint like this serves all rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), 44};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style draws the item's background, selection and focus from a copy with text and
        // icon cleared, so only the custom content below is painted on top.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        base.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

        painter->save();
        // Content area: 8 px in from the left, 10 px in from the right, full row height.
        const QRect area = option.rect.adjusted(8, 0, -10, 0);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // A 28 px icon, centred vertically by starting 14 px above the centre line.
        icon.paint(painter, QRect(area.left(), area.center().y() - 14, 28, 28));
        const bool selected = option.state & QStyle::State_Selected;
        const QColor text =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row the secondary text also takes the highlighted text colour, so it stays
        // readable on the highlight.
        const QColor dim = selected ? text : option.palette.color(QPalette::PlaceholderText);

        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const QString size = index.data(AppsView::sizeRole).toString();
        painter->setFont(option.font);
        // The size is measured in the regular font and drawn right-aligned against the area's
        // right edge, and the name column ends 10 px before it.
        const int sizeWidth = QFontMetrics(option.font).horizontalAdvance(size);
        painter->setPen(dim);
        painter->drawText(QRect(area.right() - sizeWidth, area.top(), sizeWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);

        // The name and last-used text start 38 px in: the 28 px icon plus a 10 px gap.
        const int left = area.left() + 38;
        const int right = area.right() - sizeWidth - 10;
        const QFontMetrics metrics(option.font);
        // The name takes the line just above the vertical centre, and the last-used text starts 2
        // px below it.
        const int nameTop = area.center().y() - metrics.height();
        QString name = index.data(Qt::DisplayRole).toString();
        const bool running = index.data(AppsView::runningRole).toBool();
        QFont badgeFont = small;
        badgeFont.setWeight(QFont::DemiBold);
        const QString badge = QStringLiteral("Running");
        // The badge is its text advance plus 12 px of padding, or 0 when the app is not running.
        const int badgeWidth = running ? QFontMetrics(badgeFont).horizontalAdvance(badge) + 12 : 0;
        // The name is elided to leave room for the badge and a 6 px gap. For example, with left
        // 46, right 200 and a 60 px badge, the name gets 200 - 46 - 66 = 88 px. std::max keeps the
        // width from going negative when the size text is wide.
        name = metrics.elidedText(name, Qt::ElideRight,
                                  std::max(0, right - left - (running ? badgeWidth + 6 : 0)));
        painter->setPen(text);
        painter->drawText(QRect(left, nameTop, right - left, metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
        if (running) {
            // The capsule follows the elided name's real advance, so it sits right after the text
            // rather than at the column's end.
            const QRect capsule(left + metrics.horizontalAdvance(name) + 6, nameTop + 1, badgeWidth,
                                metrics.height() - 2);
            painter->setRenderHint(QPainter::Antialiasing);
            QColor fill = systemGreen;
            fill.setAlphaF(0.12);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            // A radius of half the height gives the capsule round ends.
            painter->drawRoundedRect(capsule, capsule.height() / 2.0, capsule.height() / 2.0);
            painter->setFont(badgeFont);
            painter->setPen(systemGreen);
            painter->drawText(capsule, Qt::AlignCenter, badge);
        }
        painter->setFont(small);
        painter->setPen(dim);
        painter->drawText(
            QRect(left, area.center().y() + 2, right - left, QFontMetrics(small).height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(AppsView::lastUsedRole).toString());
        // Restoring undoes the font, pen, brush and antialiasing set above before the next row is
        // drawn.
        painter->restore();
    }
};

}  // namespace

// The visible applications, one row each, keyed by path.
class AppsListModel final : public QAbstractListModel {
public:
    // Keeps a reference to the icons, which DecorationRole reads on every request.
    AppsListModel(AppIcons& icons, QObject* parent) : QAbstractListModel(parent), m_icons(icons) {}

    // Replaces the whole list in one reset. It also takes one snapshot of now, so every last-used
    // text of this fill is computed against the same instant until the next reset.
    void reset(std::vector<InstalledApp> apps) {
        beginResetModel();
        m_apps = std::move(apps);
        m_now = Date::now();
        endResetModel();
    }
    // Linear search by path. Returns -1 when the path is not among the visible rows, for example
    // when the search filters it out.
    int rowOf(const std::string& path) const {
        for (std::size_t i = 0; i < m_apps.size(); ++i) {
            if (m_apps[i].path == path) return static_cast<int>(i);
        }
        return -1;
    }

    int rowCount(const QModelIndex& parent) const override {
        // A flat list: any valid parent has no children.
        return parent.isValid() ? 0 : static_cast<int>(m_apps.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // An invalid index or a row past the end gives an empty QVariant.
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_apps.size()) return {};
        const InstalledApp& app = m_apps[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return qt(app.name);
        case Qt::DecorationRole: return m_icons.icon(app.path);
        // Joins name, last-used text and size with commas, so assistive tools read what the
        // delegate draws.
        case Qt::AccessibleTextRole:
            return qt(app.name + ", " + AppsTexts::lastUsedText(app, m_now) + ", " +
                      AppsTexts::sizeText(app));
        // The path is how a row maps back to the model's selection.
        case AppsView::pathRole: return qt(app.path);
        case AppsView::lastUsedRole: return qt(AppsTexts::lastUsedText(app, m_now));
        case AppsView::sizeRole: return qt(AppsTexts::sizeText(app));
        case AppsView::runningRole: return app.isRunning;
        default: return {};
        }
    }

private:
    AppIcons& m_icons;
    std::vector<InstalledApp> m_apps;
    Date m_now;
};

// The order matters: makeListArea creates m_list and its selection model before the currentChanged
// connection below uses them. The detail pane gets the same icons as the rows and takes all spare
// width with stretch 1.
AppsView::AppsView(AppsModel& model, CleanModel& clean, MainExecutor& executor, RevealPath reveal,
                   QWidget* parent)
    : QWidget(parent), m_model(model), m_executor(executor), m_icons(std::make_unique<AppIcons>()) {
    setObjectName(QStringLiteral("screen.apps"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);

    layout->addLayout(makeToolbar());

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(makeListArea());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    row->addWidget(divider);
    m_detail = new AppDetail(model, clean, executor, *m_icons, std::move(reveal), this);
    row->addWidget(m_detail, 1);
    layout->addLayout(row, 1);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // A reset during refill moves the current index. Ignoring that keeps the rebuild
                // from clearing or overwriting the model's selectedPath.
                if (m_refilling) return;
                // An invalid current index, with no row current, writes nullopt.
                m_model.selectedPath().set(
                    current.isValid() ? std::optional<std::string>(
                                            current.data(pathRole).toString().toStdString())
                                      : std::nullopt);
            });

    observeModel();
    // Loads only when the model holds no apps yet, keeping the task in m_load.
    if (m_model.apps()->empty()) m_load = ScopedTask(m_executor.spawn(m_model.load()));
    updateOverlay();
}

// The heading, the search field, the sort menu and Refresh.
QHBoxLayout* AppsView::makeToolbar() {
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(24, 0, 24, 0);
    toolbar->addWidget(screenHeading("Applications", "apps", this));
    toolbar->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("apps.search"));
    m_search->setPlaceholderText(QStringLiteral("Search apps"));
    m_search->setClearButtonEnabled(true);
    // The field starts from the model's search text. setText runs before the textChanged
    // connection, so this first value is not written back.
    m_search->setText(qt(*m_model.search()));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.search().set(text.toStdString()); });
    toolbar->addWidget(m_search);
    m_sort = new QToolButton(this);
    m_sort->setObjectName(QStringLiteral("apps.sort"));
    m_sort->setText(QStringLiteral("Sort"));
    m_sort->setAccessibleName(QStringLiteral("Sort apps"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_sort);
    auto* group = new QActionGroup(menu);
    // One checkable action per sort case, made exclusive by the group. Each action's data holds
    // the case index, which updateSortMenu matches on.
    for (const AppsModel::Sort sort : AppsModel::Sort::allCases()) {
        QAction* action = menu->addAction(qt(sort.raw()));
        action->setCheckable(true);
        action->setData(static_cast<int>(sort.index()));
        group->addAction(action);
        // Triggering only sets the model's sort. The check mark follows from the sort observer
        // calling updateSortMenu.
        connect(action, &QAction::triggered, this, [this, sort] { m_model.sort().set(sort); });
    }
    m_sort->setMenu(menu);
    toolbar->addWidget(m_sort);
    QPushButton* refresh = refreshButton("apps", this);
    toolbar->addWidget(refresh);
    // Every click spawns a new load, and the returned handle is not kept.
    connect(refresh, &QPushButton::clicked, this, [this] { m_executor.spawn(m_model.load()); });
    return toolbar;
}

// The list of apps, under the overlay shown while they are measured.
QWidget* AppsView::makeListArea() {
    auto* listArea = new QWidget(this);
    listArea->setFixedWidth(320);
    // The list and the overlay share cell 0,0 of the grid. The overlay is added second, so it lies
    // over the list.
    auto* stack = new QGridLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(listArea);
    m_list->setObjectName(QStringLiteral("apps.list"));
    // The row model is parented to the list and goes with it.
    m_rows = new AppsListModel(*m_icons, m_list);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new AppRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    stack->addWidget(m_list, 0, 0);
    m_overlay = new QWidget(listArea);
    m_overlay->setObjectName(QStringLiteral("apps.measuring"));
    auto* overlayColumn = new QVBoxLayout(m_overlay);
    overlayColumn->addStretch(1);
    auto* busy = new QProgressBar(m_overlay);
    // A 0..0 range makes the bar an indeterminate busy indicator.
    busy->setRange(0, 0);
    busy->setMaximumWidth(160);
    overlayColumn->addWidget(busy, 0, Qt::AlignHCenter);
    QLabel* measuring =
        secondary(dataLabel("Measuring apps\u2026", "apps.measuringText", m_overlay));
    measuring->setAlignment(Qt::AlignCenter);
    overlayColumn->addWidget(measuring);
    overlayColumn->addStretch(1);
    stack->addWidget(m_overlay, 0, 0);
    return listArea;
}

void AppsView::observeModel() {
    // Changes to apps or search refill the rows. A sort change also refreshes the check marks, and
    // isLoading only toggles the overlay. Each Subscription is kept in m_subscriptions.
    const auto refillRows = [this] { refill(); };
    m_subscriptions.push_back(m_model.apps().observe(refillRows));
    m_subscriptions.push_back(m_model.search().observe(refillRows));
    m_subscriptions.push_back(m_model.sort().observe([this] {
        refill();
        updateSortMenu();
    }));
    m_subscriptions.push_back(m_model.isLoading().observe([this] { updateOverlay(); }));
    // The first fill and check mark come from these direct calls rather than from a change.
    refill();
    updateSortMenu();
}

AppsView::~AppsView() {
    // Subscriptions go first, so no observer can call refill into a view being torn down.
    m_subscriptions.clear();
    // The detail pane goes before the icons it draws with.
    delete m_detail;
}

void AppsView::refill() {
    // This flag makes the currentChanged handler ignore the index moves caused by the reset.
    m_refilling = true;
    m_rows->reset(m_model.visibleApps());
    // The selection stays where the model has it, also when its row is filtered out meanwhile.
    if (const auto& path = *m_model.selectedPath()) {
        const int row = m_rows->rowOf(*path);
        // When the selected path has no visible row, no current index is set and selectedPath
        // keeps its value.
        if (row >= 0) m_list->setCurrentIndex(m_rows->index(row, 0));
    }
    m_refilling = false;
    // The overlay also depends on whether apps is empty, so each refill re-checks it.
    updateOverlay();
}

void AppsView::updateOverlay() {
    // Shown only while the first list loads. During a reload with apps already held, the list
    // stays visible.
    m_overlay->setVisible(*m_model.isLoading() && m_model.apps()->empty());
}

void AppsView::updateSortMenu() {
    for (QAction* action : m_sort->menu()->actions()) {
        // Matches each action's stored index against the model's current sort case.
        action->setChecked(action->data().toInt() == static_cast<int>(m_model.sort()->index()));
    }
}

}  // namespace tidora::app

/*
 * Builds the sidebar column: a flat tree view over a standard item model whose rows are bold
 * section headers plus one selectable row per screen, painted by a delegate that adds each row's
 * trailing detail or count badge, with a stacked footer below that shows nothing, a compact
 * clean-progress view, or a scan caption with a progress bar. The rows are created once;
 * observeModels then subscribes to the shared models so that updateRows rewrites only the detail,
 * badge and accessible-text data, and updateFooter picks the footer page. A user's change of row
 * is reported through the onChoose callback, while select() moves the selection itself and raises
 * m_selecting so that no report goes out.
 */
#include "TidoraApp/Sidebar.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "TidoraApp/CleanProgressView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"

namespace tidora::app {

namespace {

// Draws a row as the style does, then its detail (small, secondary, at the trailing edge) or its
// badge (a count in a capsule).
QFont detailFont(const QFont& rowFont) { return scaled(rowFont, 0.85, QFont::Medium); }

// Reads the row's detailRole and badgeRole data at paint time, so a change made by updateRows
// shows on the next repaint without any call into the delegate.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The standard row is painted first and the extras over it; a positive badge wins, so a row
    // carrying both a detail and a badge shows only the badge.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString detail = index.data(Sidebar::detailRole).toString();
        const int badge = index.data(Sidebar::badgeRole).toInt();
        // Header rows carry neither role; an absent badge reads as 0 through toInt(), so they
        // return here without touching the painter's state.
        if (detail.isEmpty() && badge == 0) return;
        // The clip, font, pen, brush and antialiasing set below are undone by the restore at the
        // end, so they do not carry over into the next row painted with the same painter.
        painter->save();
        // Nothing of the row is drawn outside it: a row's later repaint would not wipe it.
        painter->setClipRect(option.rect);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // An 8-pixel inset from the right edge, shared by the badge and the detail, keeps both off
        // the view's edge.
        const QRect area = option.rect.adjusted(0, 0, -8, 0);
        if (badge > 0) {
            const QFont font = scaled(option.font, 0.85, QFont::Bold);
            painter->setFont(font);
            const QString text = QString::number(badge);
            // At most 18 pixels high, and 4 less than the row when the row is shorter; sizeHint
            // keeps rows at least 22 high, which normally gives 18.
            const int height = std::min(18, option.rect.height() - 4);
            // Text width plus 5 pixels each side, but never narrower than it is high: a "7" that
            // is 7 pixels wide gives 17, raised to 18, an 18 by 18 square that the radius below
            // turns into a circle.
            const int width = std::max(QFontMetrics(font).horizontalAdvance(text) + 10, height);
            // The capsule's right edge sits on the inset area's right edge, and it is centred
            // vertically on the row.
            const QRect capsule(area.right() - width, area.center().y() - height / 2, width,
                                height);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(QPalette::Mid));
            // A corner radius of half the height gives fully round ends.
            painter->drawRoundedRect(capsule, height / 2.0, height / 2.0);
            painter->setPen(option.palette.color(QPalette::WindowText));
            painter->drawText(capsule, Qt::AlignCenter, text);
        } else {
            // Smaller than the row's title, and in the selection's text colour on the selected row.
            painter->setFont(detailFont(option.font));
            painter->setPen(option.palette.color(selected ? QPalette::HighlightedText
                                                          : QPalette::PlaceholderText));
            painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, detail);
        }
        painter->restore();
    }

    // Only the height is raised; the width stays whatever the style computes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Room for a badge's capsule inside the row.
        size.setHeight(std::max(size.height(), 22));
        return size;
    }
};

}  // namespace

// Order matters: the list gets its model in makeList, so its selection model exists for the
// connect below; the footer is added after the list so it sits beneath it; observeModels comes
// last so its first updates find the rows and the footer pages in place.
Sidebar::Sidebar(const AppModels& models, MainExecutor& executor, QWidget* parent)
    : QWidget(parent),
      m_models(models),
      m_list(new QTreeView(this)),
      m_rows(new QStandardItemModel(this)),
      m_footer(new QStackedWidget(this)),
      m_caption(new QLabel(this)),
      m_progress(new QProgressBar(this)) {
    setObjectName(QStringLiteral("sidebarColumn"));
    setMinimumWidth(190);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // Stretch 1 gives all spare height to the list, leaving the footer at its own size.
    layout->addWidget(makeList(), 1);
    fillRows();
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Returns early for changes made by select() and while no callback has been set.
                if (m_selecting || !m_chosen) return;
                const QVariant screen = current.data(screenRole);
                // An index without a screen (for example the invalid index left when the current
                // row is cleared) is reported as no screen.
                m_chosen(screen.isValid()
                             ? std::optional<Screen>(static_cast<Screen>(screen.toInt()))
                             : std::nullopt);
            });

    layout->addWidget(makeFooter(executor));
    observeModels();
}

QTreeView* Sidebar::makeList() {
    m_list->setObjectName(QStringLiteral("sidebar"));
    m_list->setModel(m_rows);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setIndentation(0);
    // The delegate is parented to the list, so it is deleted together with the list.
    m_list->setItemDelegate(new RowDelegate(m_list));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    return m_list;
}

// The rows themselves never change; their details and badges follow the models.
void Sidebar::fillRows() {
    // A header is appended each time a screen's section differs from the previous screen's, so
    // screens of one section get a single header only when they sit next to each other in
    // allScreens.
    std::string_view section;
    for (const Screen screen : allScreens) {
        if (app::section(screen) != section) {
            section = app::section(screen);
            auto* header = new QStandardItem(qt(section));
            // Not a place to go: the keyboard steps over it and a click does nothing.
            header->setFlags(Qt::NoItemFlags);
            QFont bold = header->font();
            bold.setBold(true);
            header->setFont(bold);
            m_rows->appendRow(header);
        }
        auto* row = new QStandardItem(symbolIcon(symbol(screen)), qt(title(screen)));
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Only screen rows carry screenRole, which is how updateRows and select tell them apart
        // from headers.
        row->setData(static_cast<int>(screen), screenRole);
        m_rows->appendRow(row);
    }
}

// The footer's pages, in the order of the footer's states: none, cleaning, scanning.
QStackedWidget* Sidebar::makeFooter(MainExecutor& executor) {
    m_footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* none = new QWidget(m_footer);
    none->setObjectName(QStringLiteral("footerNone"));
    auto* cleaning = new QWidget(m_footer);
    cleaning->setObjectName(QStringLiteral("footerCleaning"));
    auto* cleaningLayout = new QVBoxLayout(cleaning);
    cleaningLayout->setContentsMargins(0, 0, 0, 0);
    cleaningLayout->addWidget(new CleanProgressView(m_models.clean, executor,
                                                    CleanProgressView::Style::compact, cleaning));
    auto* scanning = new QWidget(m_footer);
    scanning->setObjectName(QStringLiteral("footerScanning"));
    auto* scanLayout = new QVBoxLayout(scanning);
    scanLayout->setContentsMargins(12, 12, 12, 12);
    scanLayout->setSpacing(6);
    m_caption->setObjectName(QStringLiteral("footerCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    secondary(m_caption, 0.9);
    m_progress->setObjectName(QStringLiteral("footerProgress"));
    // A range of 0 to 1000 gives the scan fraction steps of one thousandth; updateFooter scales
    // the fraction by the same 1000.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    // The bar's highlight role follows the accent colour through the tint helper, so it is
    // resolved again when the appearance switches.
    tintRole(m_progress, QPalette::Highlight, Palette::accent);
    scanLayout->addWidget(m_caption);
    scanLayout->addWidget(m_progress);
    m_footer->addWidget(none);
    m_footer->addWidget(cleaning);
    m_footer->addWidget(scanning);
    return m_footer;
}

// Sources that change a row's detail or badge trigger updateRows, and the cleaning road's phase,
// progress and rescan flag trigger updateFooter. The subscriptions live in m_subscriptions, as
// long as the sidebar; the two direct calls at the end set the initial state without waiting for a
// first change.
void Sidebar::observeModels() {
    CleanModel& clean = m_models.clean;
    const auto rows = [this] { updateRows(); };
    const auto footer = [this] { updateFooter(); };
    m_subscriptions.push_back(m_models.agent.report().observe(rows));
    m_subscriptions.push_back(clean.road().plan().observe(rows));
    m_subscriptions.push_back(clean.road().selection().observe(rows));
    m_subscriptions.push_back(clean.quarantine().items().observe(rows));
    // The cloud model may be absent, and then its status is not observed.
    if (m_models.cloud != nullptr)
        m_subscriptions.push_back(m_models.cloud->get().status().observe(rows));
    m_subscriptions.push_back(clean.road().phase().observe(footer));
    m_subscriptions.push_back(clean.road().progress().observe(footer));
    m_subscriptions.push_back(clean.road().rescanning().observe(footer));
    updateRows();
    updateFooter();
}

// Every row is scanned and the one whose screenRole matches is made current with ClearAndSelect;
// with no screen both the selection and the current index are cleared. m_selecting is true for the
// whole pass, so the currentChanged handler reports none of these moves.
void Sidebar::select(std::optional<Screen> screen) {
    m_selecting = true;
    m_list->selectionModel()->clearSelection();
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const QModelIndex index = m_rows->index(row, 0);
        const QVariant value = index.data(screenRole);
        if (screen && value.isValid() && static_cast<Screen>(value.toInt()) == *screen) {
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    }
    if (!screen)
        m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    m_selecting = false;
}

// The state for each row is looked up by the screen's integer value, so sidebarRows must return an
// entry at every index up to the largest screen value. Header rows are skipped because they carry
// no screenRole.
void Sidebar::updateRows() {
    const std::vector<SidebarRow> rows = sidebarRows(m_models);
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        QStandardItem* item = m_rows->item(row);
        const QVariant screen = item->data(screenRole);
        if (!screen.isValid()) continue;
        const SidebarRow& state = rows[static_cast<std::size_t>(screen.toInt())];
        // A missing detail is stored as an empty string, which the delegate treats as nothing to
        // draw.
        const QString detail = state.detail ? qt(*state.detail) : QString();
        item->setData(detail, detailRole);
        item->setData(state.badge, badgeRole);
        // One accessible element: the title with its detail or badge.
        QString accessible = item->text();
        if (!detail.isEmpty()) accessible += QStringLiteral(", ") + detail;
        if (state.badge > 0) accessible += QStringLiteral(", ") + QString::number(state.badge);
        item->setData(accessible, Qt::AccessibleTextRole);
    }
}

// The footer kind chooses the page; the caption and the bar are written only for the scanning
// kind, so they keep their last values while another page shows.
void Sidebar::updateFooter() {
    const SidebarFooter footer = sidebarFooter(m_models.clean);
    switch (footer.kind) {
    case SidebarFooter::Kind::none: m_footer->setCurrentIndex(0); break;
    case SidebarFooter::Kind::cleaning: m_footer->setCurrentIndex(1); break;
    case SidebarFooter::Kind::scanning: {
        m_caption->setText(qt(footer.caption));
        // The fraction is scaled to the bar's range and truncated: 0.4567 becomes 456.
        m_progress->setValue(static_cast<int>(footer.fraction * 1000));
        m_footer->setCurrentIndex(2);
        break;
    }
    }
    // For the none kind the whole footer is hidden, so the empty page takes no space under the
    // list.
    m_footer->setVisible(footer.kind != SidebarFooter::Kind::none);
}

}  // namespace tidora::app

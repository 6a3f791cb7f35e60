/*
 * Shows the clean-up screen as a stack of four pages: empty, scanning, review and the clean
 * result. updatePage picks one from ReviewList::content each time one of the road's observables,
 * or the model's last operation, changes. Only the review page is refreshed in detail. It has a
 * header with the safety and category filters and a count, a rescan banner, a tree of plan items
 * under category rows that carry ReviewSectionHeader widgets, and a bar that switches from the
 * totals and the Clean button to a full CleanProgressView while cleaning. Which categories are
 * folded is kept in m_collapsed and applied again whenever the sections are rebuilt. Clicks start
 * tasks on the executor that reference the model, not the view.
 */
#include "TidoraApp/CleanUpView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "BMPlatform/Workspace.h"
#include "TidoraApp/CleanProgressView.h"
#include "TidoraApp/CleanResultView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ReviewModel.h"
#include "TidoraApp/ReviewSectionHeader.h"
#include "TidoraApp/SegmentedControl.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/CleanConfirmation.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

// These values are stack indices, so their order has to match the order of the addWidget calls in
// the constructor.
enum Page { emptyPage, scanningPage, reviewPage, resultPage };

QProgressBar* accentBar(const char* name, int width, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    // Tenths of a percent: callers scale a fraction from 0 to 1 by 1000.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedWidth(width);
    tintRole(bar, QPalette::Highlight, Palette::accent);
    return bar;
}

}  // namespace

CleanUpView::CleanUpView(const ScreenContext& context, RevealPath reveal, QWidget* parent)
    : QWidget(parent),
      m_model(context.models.clean),
      m_executor(context.executor),
      m_reveal(std::move(reveal)),
      m_icons(Workspace::shared()),
      m_pages(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("screen.cleanUp"));
    setWindowTitle(QStringLiteral("Clean up"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages->setObjectName(QStringLiteral("cleanUp.pages"));
    m_pages->addWidget(makeEmptyPage());
    m_pages->addWidget(makeScanningPage());
    m_pages->addWidget(makeReviewPage());
    // The result page is added last, so it sits at resultPage.
    auto* result = new QScrollArea(m_pages);
    result->setObjectName(QStringLiteral("cleanUp.resultPage"));
    result->setWidgetResizable(true);
    // Created without a parent because setWidget makes the scroll area its owner.
    auto* panel = new CleanResultView(context, nullptr);
    panel->setObjectName(QStringLiteral("cleanUp.result"));
    panel->setContentsMargins(36, 36, 36, 36);
    result->setWidget(panel);
    m_pages->addWidget(result);
    layout->addWidget(m_pages);

    // Every observable that can change which page shows, or what the review page shows, leads back
    // to updatePage.
    const auto page = [this] { updatePage(); };
    m_subscriptions.push_back(m_model.road().phase().observe(page));
    m_subscriptions.push_back(m_model.road().plan().observe(page));
    m_subscriptions.push_back(m_model.lastOperation().observe(page));
    m_subscriptions.push_back(m_model.road().progress().observe(page));
    m_subscriptions.push_back(m_model.road().rescanning().observe(page));
    m_subscriptions.push_back(m_model.road().selection().observe(page));
    m_subscriptions.push_back(m_model.road().safetyFilter().observe(page));
    m_subscriptions.push_back(m_model.road().categoryFilter().observe(page));
    m_subscriptions.push_back(m_model.road().cleanedIDs().observe(page));
    m_subscriptions.push_back(m_model.road().cleanQueue().observe(page));
    m_subscriptions.push_back(m_model.road().actionOverrides().observe(page));
    // Called once here, so the first page is right before any change arrives.
    updatePage();
}

// Clears the subscriptions first in the destructor, so no model change can call updatePage while
// the view's members are being destroyed.
CleanUpView::~CleanUpView() { m_subscriptions.clear(); }

QWidget* CleanUpView::makeEmptyPage() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("cleanUp.empty"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* symbol = new QLabel(page);
    showSymbol(symbol, "magnifyingglass", 40, QPalette::PlaceholderText);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    QLabel* title = dataLabel(ReviewList::emptyTitle, "cleanUp.emptyTitle", page);
    title->setFont(scaled(title->font(), 1.4, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    QLabel* description =
        secondary(dataLabel(ReviewList::emptyDescription, "cleanUp.emptyDescription", page));
    description->setAlignment(Qt::AlignCenter);
    layout->addWidget(description);
    auto* scan = new QPushButton(qt(ReviewList::scanButton), page);
    scan->setObjectName(QStringLiteral("cleanUp.scan"));
    setProminent(scan);
    connect(scan, &QPushButton::clicked, this,
            [&model = m_model, &executor = m_executor] { executor.spawn(model.road().scan()); });
    layout->addWidget(scan, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget* CleanUpView::makeScanningPage() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("cleanUp.scanning"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    m_scanProgress = accentBar("cleanUp.scanProgress", 260, page);
    layout->addWidget(m_scanProgress, 0, Qt::AlignHCenter);
    m_scanningText = secondary(dataLabel("", "cleanUp.scanningText", page));
    layout->addWidget(m_scanningText, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget* CleanUpView::makeHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("cleanUp.header"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(12);

    // The safety filter as one segmented control.
    std::vector<SegmentedControl::Segment> filters;
    for (const SafetyFilter filter : SafetyFilter::allCases()) {
        // The segment names are picked by the filter's index, in the same order as
        // SafetyFilter::allCases.
        static constexpr std::array<const char*, 3> names{"all", "safe", "review"};
        filters.push_back(
            {std::string(filter.raw()), std::string("cleanUp.safety.") + names[filter.index()]});
    }
    m_safety = new SegmentedControl(filters, header);
    m_safety->setObjectName(QStringLiteral("cleanUp.safety"));
    m_safety->setAccessibleName(QStringLiteral("Show"));
    // A segment's id is its position in SafetyFilter::allCases, which is how it maps back to a
    // filter.
    m_safety->onChoose([&model = m_model](int id) {
        model.road().safetyFilter().set(SafetyFilter::allCases()[static_cast<std::size_t>(id)]);
    });
    layout->addWidget(m_safety);

    m_category = new QComboBox(header);
    m_category->setObjectName(QStringLiteral("cleanUp.category"));
    m_category->setAccessibleName(QStringLiteral("Category"));
    m_category->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on user choice, so the setCurrentIndex calls in updateHeader do not
    // come back here.
    connect(m_category, &QComboBox::activated, this, [this](int index) {
        const QVariant chosen = m_category->itemData(index);
        m_model.road().categoryFilter().set(
            chosen.toInt() < 0
                ? std::nullopt
                : std::optional<CleanCategory>(CleanCategory::allCases()[chosen.toUInt()]));
    });
    layout->addWidget(m_category);
    layout->addStretch(1);
    m_count = secondary(dataLabel("", "cleanUp.count", header));
    layout->addWidget(m_count);
    return header;
}

QWidget* CleanUpView::makeActionBar() {
    // Page 0 holds the totals and the Clean button; page 1 holds the cleaning progress. updateBar
    // switches between them by phase.
    m_bar = new QStackedWidget;
    m_bar->setObjectName(QStringLiteral("cleanUp.bar"));
    // A maximum vertical policy keeps the bar at its natural height, so the list gets the spare
    // room.
    m_bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* actions = new QWidget(m_bar);
    actions->setObjectName(QStringLiteral("cleanUp.actionBar"));
    auto* layout = new QHBoxLayout(actions);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(16);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(1);
    m_selectedBytes = dataLabel("", "cleanUp.selectedBytes", actions);
    m_selectedBytes->setFont(sized(m_selectedBytes->font(), 18, QFont::DemiBold));
    totals->addWidget(m_selectedBytes);
    m_selectedCount = secondary(dataLabel("", "cleanUp.selectedCount", actions), 0.85);
    totals->addWidget(m_selectedCount);
    layout->addLayout(totals);
    layout->addStretch(1);
    auto* scanAgain = new ScanAgainMenu(m_model, m_executor, actions);
    scanAgain->setObjectName(QStringLiteral("cleanUp.scanAgain"));
    layout->addWidget(scanAgain);
    m_clean = new QPushButton(actions);
    m_clean->setObjectName(QStringLiteral("cleanUp.clean"));
    m_clean->setAccessibleName(qt(CleanConfirmation::cleanAccessibility));
    m_clean->setMinimumHeight(32);
    setProminent(m_clean);
    connect(m_clean, &QPushButton::clicked, this, [this] { confirmClean(); });
    layout->addWidget(m_clean);
    m_bar->addWidget(actions);

    auto* cleaning = new QWidget(m_bar);
    cleaning->setObjectName(QStringLiteral("cleanUp.cleaningBar"));
    auto* cleaningLayout = new QVBoxLayout(cleaning);
    cleaningLayout->setContentsMargins(20, 12, 20, 12);
    // Lives on the cleaning page of the bar, so it is shown, and ticks, only while the bar is on
    // page 1.
    auto* progress =
        new CleanProgressView(m_model, m_executor, CleanProgressView::Style::full, cleaning);
    progress->setObjectName(QStringLiteral("cleanUp.progress"));
    cleaningLayout->addWidget(progress);
    m_bar->addWidget(cleaning);
    return m_bar;
}

QWidget* CleanUpView::makeReviewPage() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("cleanUp.review"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());

    layout->addWidget(makeRescanBanner(page));
    layout->addWidget(makeList(page), 1);
    m_noMatches = secondary(dataLabel(ReviewList::noMatches, "cleanUp.noMatches", page));
    m_noMatches->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatches->setContentsMargins(0, 24, 0, 0);
    // The no-matches label takes the list's place when there are no sections; updateSections shows
    // one of the two.
    layout->addWidget(m_noMatches, 1);
    layout->addWidget(makeActionBar());

    // Return starts the confirmation only when Clean is enabled and the bar shows its actions, not
    // while a clean is running.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), page);
    connect(returnKey, &QShortcut::activated, this, [this] {
        if (m_clean->isEnabled() && m_bar->currentIndex() == 0) confirmClean();
    });
    return page;
}

// The progress of a rescan of some categories.
QWidget* CleanUpView::makeRescanBanner(QWidget* page) {
    m_rescanBanner = new QWidget(page);
    m_rescanBanner->setObjectName(QStringLiteral("cleanUp.rescanBanner"));
    auto* banner = new QHBoxLayout(m_rescanBanner);
    banner->setContentsMargins(20, 0, 20, 8);
    banner->setSpacing(10);
    m_rescanProgress = accentBar("cleanUp.rescanProgress", 120, m_rescanBanner);
    banner->addWidget(m_rescanProgress);
    m_rescanText = secondary(dataLabel("", "cleanUp.rescanText", m_rescanBanner));
    banner->addWidget(m_rescanText);
    banner->addStretch(1);
    return m_rescanBanner;
}

// The review list: the plan's items under their categories, whose folding is remembered.
QTreeView* CleanUpView::makeList(QWidget* page) {
    // The review model takes this view as parent, so it lives as long as the screen.
    m_review = new ReviewModel(m_model, this);
    m_list = new QTreeView(page);
    m_list->setObjectName(QStringLiteral("cleanUp.list"));
    m_list->setHeaderHidden(true);
    m_list->setUniformRowHeights(true);
    // Rows are not selected; the delegate's toggle changes what is in the plan's selection.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* delegate = new ItemRowDelegate(m_icons, m_list);
    delegate->onToggle([this](const QModelIndex& index) {
        // item returns null for category rows, so a toggle on a section header does nothing here.
        if (const PlanItem* item = m_review->item(index)) m_model.road().toggle(*item);
    });
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_review);
    delegate->turnSpinnersIn(m_list);
    connect(m_list, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = rowMenu(m_list->indexAt(at));
        if (menu == nullptr) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu deletes itself when it closes. The point comes from the viewport, so it is
        // mapped from there to global coordinates.
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    const auto remember = [this](const QModelIndex& index, bool collapsed) {
        // Ignores the changes updateSections makes itself, and any child row. Only a category row
        // the user folds or unfolds is recorded.
        if (m_syncingExpansion || index.parent().isValid()) return;
        const auto category =
            CleanCategory::allCases()[index.data(ReviewModel::categoryRole).toUInt()];
        if (collapsed)
            m_collapsed.insert(category);
        else
            m_collapsed.erase(category);
    };
    connect(m_list, &QTreeView::expanded, this,
            [remember](const QModelIndex& index) { remember(index, false); });
    connect(m_list, &QTreeView::collapsed, this,
            [remember](const QModelIndex& index) { remember(index, true); });
    // After a reset or removed rows, the section headers and folding have to be set up again.
    connect(m_review, &QAbstractItemModel::modelReset, this, [this] { updateSections(); });
    connect(m_review, &QAbstractItemModel::rowsRemoved, this, [this] { updateSections(); });
    return m_list;
}

void CleanUpView::updatePage() {
    // Only the review case refreshes its widgets. The result page refreshes itself, and the empty
    // page has nothing to update.
    switch (ReviewList::content(m_model)) {
    case ReviewList::Content::result: m_pages->setCurrentIndex(resultPage); return;
    case ReviewList::Content::scanning:
        updateScanning();
        m_pages->setCurrentIndex(scanningPage);
        return;
    case ReviewList::Content::empty: m_pages->setCurrentIndex(emptyPage); return;
    case ReviewList::Content::review:
        updateHeader();
        updateSections();
        updateBar();
        m_pages->setCurrentIndex(reviewPage);
        return;
    }
}

void CleanUpView::updateScanning() {
    const auto& progress = *m_model.road().progress();
    // A fraction is scaled to the 0 to 1000 range, as for every bar here.
    m_scanProgress->setValue(static_cast<int>(ReviewList::scanFraction(progress) * 1000));
    m_scanningText->setText(qt(ReviewList::scanningText(progress)));
}

void CleanUpView::updateHeader() {
    const CleanRoad::Phase phase = *m_model.road().phase();
    const bool cleaning = phase == CleanRoad::Phase::cleaning;
    m_safety->setChosen(static_cast<int>(m_model.road().safetyFilter()->index()));
    // The filters are locked during a clean, so the list cannot change under it.
    m_safety->setEnabled(!cleaning);

    {
        // Blocks the combo's signals while it is cleared and refilled, and until the current index
        // is set.
        const QSignalBlocker quiet(m_category);
        const int chosen = *m_model.road().categoryFilter()
                               ? static_cast<int>(m_model.road().categoryFilter()->value().index())
                               : -1;
        // Built again only when its entries change, so that an open menu stays open.
        std::vector<ReviewList::CategoryEntry> entries =
            ReviewList::categoryMenu(*m_model.road().plan());
        // The combo is also rebuilt when the chosen value has no entry, so the missing entry gets
        // added.
        if (entries != m_menuEntries || m_category->findData(chosen) < 0) {
            m_menuEntries = std::move(entries);
            m_category->clear();
            for (const ReviewList::CategoryEntry& entry : m_menuEntries) {
                m_category->addItem(qt(entry.text), entry.category
                                                        ? static_cast<int>(entry.category->index())
                                                        : -1);
                // Inserting at count puts the separator right after the entry just added.
                if (entry.dividerAfter) m_category->insertSeparator(m_category->count());
            }
            // A filter for a category the plan no longer has still shows as chosen.
            if (m_category->findData(chosen) < 0) {
                // For example, if the filter is on the category at index 3 and the plan has no
                // items of it, findData(3) fails, so an entry with that category's title and data
                // 3 is appended and the next line can select it.
                m_category->addItem(
                    qt(CleanCategory::allCases()[static_cast<std::size_t>(chosen)].title()),
                    chosen);
            }
        }
        m_category->setCurrentIndex(m_category->findData(chosen));
    }
    m_category->setEnabled(!cleaning);
    m_count->setText(qt(ReviewList::countText(m_model)));

    // A scan that runs while the review page shows is a rescan, so the banner shows only in that
    // phase.
    const bool banner = phase == CleanRoad::Phase::scanning;
    m_rescanBanner->setVisible(banner);
    if (banner) {
        m_rescanProgress->setValue(
            static_cast<int>(ReviewList::scanFraction(*m_model.road().progress()) * 1000));
        m_rescanText->setText(
            qt(ReviewList::rescanText(*m_model.road().rescanning(), *m_model.road().progress())));
    }
}

void CleanUpView::updateSections() {
    const auto& sections = m_review->sections();
    m_list->setVisible(!sections.empty());
    m_noMatches->setVisible(sections.empty());
    // Raised while setExpanded runs below, so the expanded and collapsed handlers do not rewrite
    // m_collapsed.
    m_syncingExpansion = true;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const ReviewList::Section& section = sections[s];
        const QModelIndex index = m_review->index(static_cast<int>(s), 0);
        // A header is made once per row and reused after that. Each refresh only reshows its
        // section.
        auto* header = static_cast<ReviewSectionHeader*>(m_list->indexWidget(index));
        if (header == nullptr) {
            const CleanCategory category = section.category;
            header = new ReviewSectionHeader(
                category,
                [&model = m_model, &executor = m_executor, category] {
                    // The rescan lambda captures the model and the executor, not the view.
                    executor.spawn(model.road().rescan({category}));
                },
                [this, category] {
                    // Looks the section up by category when clicked, because the row the header
                    // was made for may have moved since.
                    const QModelIndex at = m_review->sectionIndex(category);
                    if (at.isValid())
                        ReviewList::toggleSection(
                            m_review->sections()[static_cast<std::size_t>(at.row())], m_model);
                },
                nullptr);
            m_list->setIndexWidget(index, header);
        }
        header->showSection(section, m_model);
        // Folding follows m_collapsed, so a category the user folded stays folded when the
        // sections are rebuilt.
        m_list->setExpanded(index, !m_collapsed.contains(section.category));
    }
    m_syncingExpansion = false;
}

void CleanUpView::updateBar() {
    const bool cleaning = *m_model.road().phase() == CleanRoad::Phase::cleaning;
    // 1 is the cleaning page with the progress view; 0 is the totals and the Clean button.
    m_bar->setCurrentIndex(cleaning ? 1 : 0);
    m_selectedBytes->setText(qt(ByteCount::format(m_model.road().selectedBytes())));
    m_selectedCount->setText(qt(CleanConfirmation::selectedText(m_model)));
    m_clean->setText(qt(CleanConfirmation::cleanLabel(m_model)));
    m_clean->setEnabled(CleanConfirmation::cleanEnabled(m_model));
}

QMessageBox* CleanUpView::confirmation() const {
    return findChild<QMessageBox*>(QStringLiteral("cleanUp.confirm"));
}

void CleanUpView::confirmClean() {
    // A second confirmation is not opened while one is already on screen; confirmation finds it by
    // its object name until it closes and deletes itself.
    if (!CleanConfirmation::cleanEnabled(m_model) || confirmation() != nullptr) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("cleanUp.confirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(qt(CleanConfirmation::title(m_model)));
    box->setText(qt(CleanConfirmation::title(m_model)));
    box->setInformativeText(
        qt(CleanConfirmation::message(m_model, Date::now(), &client::Format::date)));
    // The message names applications; it is never read as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        // This finds the informative label by the object name QMessageBox gives it, then makes it
        // plain text as well.
        informative->setTextFormat(Qt::PlainText);
    }
    QPushButton* clean =
        box->addButton(qt(CleanConfirmation::cleanLabel(m_model)), QMessageBox::DestructiveRole);
    clean->setObjectName(QStringLiteral("cleanUp.confirmClean"));
    QPushButton* cancel = box->addButton(qt(CleanConfirmation::cancel), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cleanUp.confirmCancel"));
    box->setEscapeButton(cancel);
    // Cancel is both the Escape and the default button, so neither key starts a clean.
    box->setDefaultButton(cancel);
    connect(clean, &QPushButton::clicked, this, [&model = m_model, &executor = m_executor] {
        // The clean task captures the model and the executor, not the box, which deletes itself
        // when it closes.
        executor.spawn(model.road().clean(CleanMode::automatic));
    });
    box->open();
}

QMenu* CleanUpView::rowMenu(const QModelIndex& index) {
    const PlanItem* item = m_review->item(index);
    // There is no menu for a category row, or when the row offers no entries; the caller then
    // shows nothing.
    if (item == nullptr) return nullptr;
    const auto entries =
        ItemRowTexts::rowMenu(ReviewList::rowFields(m_model, m_executor, *item), m_reveal);
    if (entries.empty()) return nullptr;
    // The caller makes the menu delete itself when it closes.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cleanUp.rowMenu"));
    populateMenu(*menu, entries);
    return menu;
}

}  // namespace tidora::app

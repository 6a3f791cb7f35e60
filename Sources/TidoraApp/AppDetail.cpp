/*
 * Shows the detail pane of the apps screen. It is a two-page stack: page 0 is the empty state, and
 * page 1 is the chosen app, with a header, a body stack picked by AppsTexts::body and an error
 * line. Every widget is built once in the constructor. Each model value and the clean settings are
 * then observed, and any change runs update(), which rewrites all the text from the model. Plan
 * rows are rebuilt only when the plan's id changes, and their ticks are synced in place. The Quit,
 * Undo and Uninstall buttons pass what the model returns to the executor's spawn; Uninstall first
 * goes through a confirmation dialog held in m_confirmation while it is open.
 */
#include "TidoraApp/AppDetail.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "BMPlatform/Workspace.h"
#include "TidoraApp/AppIcons.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/AppsTexts.h"

namespace tidora::app {

namespace {

// The body's pages, in the order of AppsTexts::Body.
constexpr int bodyPage(AppsTexts::Body body) { return static_cast<int>(body); }

// Returns the same label so that it can be nested inside the call that places it.
QLabel* tinted(QLabel* label, DynamicColor tint) {
    tintRole(label, QPalette::WindowText, tint);
    return label;
}

// A symbol beside a text, as one line.
QWidget* symbolLine(std::string_view symbol, std::optional<DynamicColor> tint, QLabel* text,
                    QWidget* parent) {
    // Takes `text` into the new line by reparenting it; with no tint, the icon uses the palette's
    // placeholder colour.
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(line);
    if (tint)
        showSymbol(icon, symbol, 16, *tint);
    else
        showSymbol(icon, symbol, 16, QPalette::PlaceholderText);
    layout->addWidget(icon);
    text->setParent(line);
    layout->addWidget(text, 1);
    return line;
}

}  // namespace

AppDetail::AppDetail(AppsModel& model, CleanModel& clean, MainExecutor& executor, AppIcons& icons,
                     RevealPath reveal, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_clean(clean),
      m_executor(executor),
      m_icons(icons),
      m_reveal(std::move(reveal)),
      m_itemIcons(Workspace::shared()) {
    setObjectName(QStringLiteral("apps.detail"));
    setMinimumWidth(280);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    // Index 0, which update() shows when no app is chosen.
    m_pages->addWidget(emptyState("Select an app", "square.grid.2x2",
                                  "See what it stores on your Mac and remove it completely.",
                                  "apps", m_pages));
    // Index 1, the app page.
    m_pages->addWidget(makeAppPage());

    // Must come last: observeModel ends in update(), which touches every widget built above.
    observeModel();
}

// The chosen app: its header, the body of its state and the error line.
QWidget* AppDetail::makeAppPage() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("apps.app"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addLayout(makeHeader(page));
    column->addWidget(makeBody(page), 1);
    m_error = new ErrorLine("apps.error", page);
    column->addWidget(m_error);
    return page;
}

// The app's icon, name and information, and Quit.
QHBoxLayout* AppDetail::makeHeader(QWidget* page) {
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    m_icon = new QLabel(page);
    m_icon->setObjectName(QStringLiteral("apps.icon"));
    header->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    // A long name ends in an ellipsis rather than widening the pane.
    m_name = new ElidedLabel("", "apps.name", page, Qt::ElideRight);
    m_name->setFont(scaled(m_name->font(), 1.4, QFont::DemiBold));
    names->addWidget(m_name);
    m_information = secondary(dataLabel("", "apps.information", page));
    m_information->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(m_information);
    header->addLayout(names, 1);
    m_quit = new QPushButton(page);
    m_quit->setObjectName(QStringLiteral("apps.quit"));
    // The app is read again at click time; with none chosen, the click does nothing.
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (const std::optional<InstalledApp> app = m_model.detailApp())
            m_executor.spawn(m_model.quit(*app));
    });
    header->addWidget(m_quit);
    return header;
}

// The body's pages, in the order of `Body`.
QStackedWidget* AppDetail::makeBody(QWidget* page) {
    m_body = new QStackedWidget(page);
    m_body->setObjectName(QStringLiteral("apps.body"));
    // The pages go in at indexes 0 (result), 1 (blocked), 2 (loading), 3 (plan) and 4 (none).
    // bodyPage only casts the enum, so this order must match AppsTexts::Body; a page added
    // anywhere else shifts every later index.
    makeResultPage();
    // Body::blocked
    m_blocker = secondary(dataLabel("", "apps.blocker", m_body));
    m_blocker->setWordWrap(true);
    m_body->addWidget(symbolLine("lock.fill", std::nullopt, m_blocker, m_body));
    makeLoadingPage();
    makePlanPage();
    // Body::none
    m_body->addWidget(new QWidget(m_body));
    return m_body;
}

// Body::result: what the uninstall removed, what it could not, and Undo.
void AppDetail::makeResultPage() {
    auto* result = new QWidget(m_body);
    auto* resultColumn = new QVBoxLayout(result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(10);
    m_removed = tinted(dataLabel("", "apps.removed", result), SystemColor::green);
    resultColumn->addWidget(
        symbolLine("checkmark.circle.fill", SystemColor::green, m_removed, result));
    m_problems = tinted(dataLabel("", "apps.problems", result), SystemColor::orange);
    resultColumn->addWidget(m_problems);
    m_undo = new QPushButton(QStringLiteral("Undo"), result);
    m_undo->setObjectName(QStringLiteral("apps.undo"));
    connect(m_undo, &QPushButton::clicked, this, [this] { m_executor.spawn(m_model.undo()); });
    resultColumn->addWidget(m_undo, 0, Qt::AlignLeft);
    resultColumn->addStretch(1);
    m_body->addWidget(result);
}

// Body::loading
void AppDetail::makeLoadingPage() {
    auto* loading = new QWidget(m_body);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 0, 0, 0);
    auto* busy = new QProgressBar(loading);
    // A range of 0 to 0 makes Qt draw a busy indicator instead of a fraction.
    busy->setRange(0, 0);
    busy->setMaximumWidth(200);
    loadingColumn->addWidget(busy);
    loadingColumn->addWidget(
        secondary(dataLabel("Looking for the app\u2019s data\u2026", "apps.loadingPlan", loading)));
    loadingColumn->addStretch(1);
    m_body->addWidget(loading);
}

// Body::plan: the app's files as item rows, and Uninstall.
void AppDetail::makePlanPage() {
    auto* planPage = new QWidget(m_body);
    auto* planColumn = new QVBoxLayout(planPage);
    planColumn->setContentsMargins(0, 0, 0, 0);
    planColumn->setSpacing(10);
    m_planSummary = secondary(dataLabel("", "apps.planSummary", planPage));
    planColumn->addWidget(m_planSummary);
    auto* planList = new QScrollArea(planPage);
    planList->setObjectName(QStringLiteral("apps.planList"));
    planList->setMinimumHeight(180);
    // The rows widget follows the scroll area's width.
    planList->setWidgetResizable(true);
    m_planRows = new QWidget(planList);
    auto* rowsColumn = new QVBoxLayout(m_planRows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    // fillPlan inserts each row at count() - 1, ahead of this stretch, so the rows stay packed at
    // the top.
    rowsColumn->addStretch(1);
    planList->setWidget(m_planRows);
    planColumn->addWidget(planList, 1);
    auto* actions = new QHBoxLayout;
    m_selectionSummary = secondary(dataLabel("", "apps.selectionSummary", planPage));
    actions->addWidget(m_selectionSummary);
    actions->addStretch(1);
    m_uninstall = new QPushButton(QStringLiteral("Uninstall\u2026"), planPage);
    m_uninstall->setObjectName(QStringLiteral("apps.uninstall"));
    setProminent(m_uninstall, SystemColor::red);
    connect(m_uninstall, &QPushButton::clicked, this, [this] { confirm(); });
    actions->addWidget(m_uninstall);
    planColumn->addLayout(actions);
    m_body->addWidget(planPage);
}

void AppDetail::observeModel() {
    // Any single change redraws the whole pane; update() compares plan ids itself so that rows are
    // not rebuilt needlessly.
    const auto changed = [this] { update(); };
    m_subscriptions.push_back(m_model.apps().observe(changed));
    m_subscriptions.push_back(m_model.selectedPath().observe(changed));
    m_subscriptions.push_back(m_model.plan().observe(changed));
    m_subscriptions.push_back(m_model.selection().observe(changed));
    m_subscriptions.push_back(m_model.isLoadingPlan().observe(changed));
    m_subscriptions.push_back(m_model.isUninstalling().observe(changed));
    m_subscriptions.push_back(m_model.lastOperation().observe(changed));
    m_subscriptions.push_back(m_model.removedApp().observe(changed));
    m_subscriptions.push_back(m_model.errorMessage().observe(changed));
    m_subscriptions.push_back(m_clean.settings().current().observe(changed));
    update();
}

// Drops the callbacks first, so that a change during teardown cannot run update() on widgets being
// destroyed.
AppDetail::~AppDetail() { m_subscriptions.clear(); }

void AppDetail::update() {
    const std::optional<InstalledApp> app = m_model.detailApp();
    // With no app, an open confirmation is rejected, so that no uninstall can be confirmed for an
    // app that is gone.
    if (!app) {
        m_pages->setCurrentIndex(0);
        if (m_confirmation) m_confirmation->reject();
        return;
    }
    m_pages->setCurrentIndex(1);
    m_icon->setPixmap(m_icons.icon(app->path).pixmap(56, 56));
    m_name->setText(qt(app->name));
    m_information->setText(qt(AppsTexts::informationLine(*app)));
    m_quit->setText(qt(AppsTexts::quitTitle(*app)));
    // Quit shows only while the app runs.
    m_quit->setVisible(app->isRunning);

    const AppsTexts::Body body = AppsTexts::body(m_model, *app);
    m_body->setCurrentIndex(bodyPage(body));
    // The result labels are filled only when an operation exists; otherwise they keep their last
    // text.
    if (const auto& operation = *m_model.lastOperation()) {
        m_removed->setText(qt(AppsTexts::removedText(*operation)));
        const std::optional<std::string> problems = AppsTexts::problemsText(*operation);
        m_problems->setText(problems ? qt(*problems) : QString());
        m_problems->setVisible(problems.has_value());
        m_undo->setVisible(operation->restorable);
    }
    m_blocker->setText(qt(AppsTexts::blockerText(*app)));
    // The rows must exist before updateTicks goes over them.
    fillPlan();
    updateTicks();
    m_uninstall->setEnabled(AppsTexts::canStartUninstall(m_model, *app));
    m_uninstall->setAccessibleName(qt(AppsTexts::uninstallAccessibleName(*app)));
    m_error->setMessage(*m_model.errorMessage());
    // The dialog's text is rewritten on every update, so the size and quarantine days it names
    // follow the selection while it is open.
    if (m_confirmation) {
        // The title heads the text too, so that it shows where a window manager draws none; the
        // informative text would read data as markup.
        m_confirmation->setText(
            qt(AppsTexts::confirmationTitle(*app) + "\n\n" +
               AppsTexts::confirmationMessage(*app, m_model.selectedBytes(),
                                              m_clean.settings().current()->quarantineDays)));
    }
}

void AppDetail::fillPlan() {
    const auto& plan = *m_model.plan();
    // Example: with plan "A" shown, ticking an item runs update(), the id is still "A" and this
    // returns, keeping the rows. Going to no plan gives nullopt, which clears them. Rows keep the
    // quarantine days they were built with until the id changes.
    const std::optional<std::string> id =
        plan ? std::optional<std::string>(plan->id) : std::nullopt;
    if (id == m_shownPlan) return;
    m_shownPlan = id;
    for (ItemRow* row : m_rows) {
        // Out of the tree at once; freed on a later turn, as a row may be the one clicked.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_rows.clear();
    if (!plan) return;
    m_planSummary->setText(qt(AppsTexts::planSummary(*plan)));
    auto* column = static_cast<QVBoxLayout*>(m_planRows->layout());
    for (const PlanItem& item : plan->items) {
        // Rows start unticked; updateTicks, called right after, ticks the ones in the selection.
        // Each toggle captures its item by value.
        auto* row = new ItemRow(ItemRowFields{.item = item,
                                              .isSelected = false,
                                              .toggle = [this, item] { m_model.toggle(item); }},
                                m_itemIcons, m_reveal, m_clean.settings().current()->quarantineDays,
                                m_planRows);
        column->insertWidget(column->count() - 1, row);
        m_rows.push_back(row);
    }
}

void AppDetail::updateTicks() {
    for (ItemRow* row : m_rows) {
        // Only rows whose tick differs from the selection get new fields, so unchanged rows are
        // not redrawn.
        const bool ticked = m_model.selection()->contains(row->fields().item.id);
        if (row->fields().isSelected == ticked) continue;
        ItemRowFields fields = row->fields();
        fields.isSelected = ticked;
        row->setFields(std::move(fields));
    }
    m_selectionSummary->setText(qt(AppsTexts::selectionSummary(m_model)));
}

void AppDetail::confirm() {
    const std::optional<InstalledApp> app = m_model.detailApp();
    // With no app, or with a dialog already open, a second click stacks no further dialog.
    if (!app || m_confirmation) return;
    m_confirmation = app::confirmation("apps.confirmation", QStringLiteral("Uninstall"), this,
                                       [this](bool chosen) {
                                           // The pointer is cleared before spawning, so a later
                                           // click can open a new dialog.
                                           m_confirmation = nullptr;
                                           if (chosen) m_executor.spawn(m_model.uninstall());
                                       })
                         .dialog;
    m_confirmation->setWindowTitle(qt(AppsTexts::confirmationTitle(*app)));
    // Run after m_confirmation is set, so that update() writes the dialog's text before open()
    // shows it.
    update();
    m_confirmation->open();
}

}  // namespace tidora::app

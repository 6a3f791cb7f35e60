/*
 * Builds the start screen as a scrolling column of four blocks: disk figures, status stack, scan
 * route and error line. It keeps them in step with the clean-up model and the agent's report.
 * Every widget is made once in the constructor. observeModel ties one refresh to each observable,
 * and update() rewrites the whole screen from current values. The status stack's page follows
 * Overview::panel. Route rows are added as the shown steps grow and are hidden, not destroyed,
 * when they shrink. A one-second timer only rewrites the elapsed text, and only during a scan with
 * progress.
 */
#include "TidoraApp/OverviewView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/CapacityBar.h"
#include "TidoraApp/CleanProgressView.h"
#include "TidoraApp/CleanResultView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScrollingColumn.h"
#include "TidoraApp/RouteRow.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/Elapsed.h"
#include "TidoraAppCore/Percent.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

// The status pages, in the order of Overview::Panel after none.
constexpr int pageOf(Overview::Panel panel) { return static_cast<int>(panel) - 1; }

// Pages get stack indices in the order they are added. makeStatus must therefore add them in Panel
// order for pageOf to pick the right one: the panel after none maps to index 0, the next to 1, and
// so on.
QWidget* page(const char* name, QStackedWidget* stack) {
    auto* widget = new QWidget(stack);
    widget->setObjectName(QString::fromLatin1(name));
    stack->addWidget(widget);
    return widget;
}

}  // namespace

// The model, agent, window state and executor are held by reference, so the context's objects must
// outlive the view.
OverviewView::OverviewView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent),
      m_model(context.models.clean),
      m_agent(context.models.agent),
      m_window(context.window),
      m_executor(context.executor) {
    setObjectName(QStringLiteral("screen.overview"));
    setWindowTitle(QStringLiteral("Overview"));
    QWidget* column = scrollingColumn(this, 880);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(36, 28, 36, 28);
    blocks->setSpacing(26);
    blocks->addWidget(makeDisk(column));
    blocks->addWidget(makeStatus(column, context));
    blocks->addWidget(makeRoute(column));
    blocks->addWidget(makeError(column));
    // The stretch takes the spare height, so the blocks stay at the top when the column is taller
    // than they are.
    blocks->addStretch(1);

    // The clock is made before observeModel because its first update() starts or stops it. It is
    // created stopped; only update decides when it runs.
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    QObject::connect(m_clock, &QTimer::timeout, this, [this] { updateElapsed(); });

    // observeModel also runs update() once, so the view opens filled in rather than waiting for
    // the first change.
    observeModel();
}

// The free space, its volume and the capacity bar with its legend.
QWidget* OverviewView::makeDisk(QWidget* column) {
    // The whole block is hidden by update() while the model holds no capacity.
    m_disk = new QWidget(column);
    m_disk->setObjectName(QStringLiteral("overview.disk"));
    auto* disk = new QVBoxLayout(m_disk);
    disk->setContentsMargins(0, 0, 0, 0);
    disk->setSpacing(12);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    m_free = dataLabel("", "overview.free", m_disk);
    m_free->setFont(scaled(m_free->font(), 3.0, QFont::DemiBold));
    // Baseline alignment lines up the large free-space figure with the smaller volume text beside
    // it.
    figures->addWidget(m_free, 0, Qt::AlignBaseline);
    m_freeOn = secondary(dataLabel("", "overview.freeOn", m_disk), 1.25);
    figures->addWidget(m_freeOn, 1, Qt::AlignBaseline);
    disk->addLayout(figures);
    m_bar = new CapacityBar(m_disk);
    disk->addWidget(m_bar);
    m_legend = new CapacityLegend(m_disk);
    disk->addWidget(m_legend);
    return m_disk;
}

// The status panel: one page for each phase of the clean-up flow.
QStackedWidget* OverviewView::makeStatus(QWidget* column, const ScreenContext& context) {
    // The five pages must be added in Panel order: idle, scanning, reviewing, cleaning, finished.
    // pageOf turns a panel into an index by subtracting one.
    m_status = new QStackedWidget(column);
    m_status->setObjectName(QStringLiteral("overview.status"));
    makeIdlePage();
    makeScanningPage();
    makeReviewingPage();
    makeCleanPages(context);
    return m_status;
}

// The invitation to scan.
void OverviewView::makeIdlePage() {
    QWidget* idle = page("overview.idle", m_status);
    auto* idleLayout = new QVBoxLayout(idle);
    idleLayout->setContentsMargins(0, 0, 0, 0);
    idleLayout->setSpacing(14);
    QLabel* invite = dataLabel("See what you can safely free", "overview.inviteTitle", idle);
    invite->setFont(scaled(invite->font(), 1.5, QFont::DemiBold));
    idleLayout->addWidget(invite);
    QLabel* inviteText = secondary(
        dataLabel("Tidora looks through caches, logs, developer files, your projects and leftovers "
                  "of removed apps. Nothing is removed until you choose.",
                  "overview.inviteText", idle));
    inviteText->setWordWrap(true);
    idleLayout->addLayout(atMostWide(inviteText, 560));
    auto* idleButtons = new QHBoxLayout;
    idleButtons->setSpacing(12);
    m_scan = new QPushButton(symbolIcon("magnifyingglass"), QStringLiteral("Scan this Mac"), idle);
    m_scan->setObjectName(QStringLiteral("overview.scan"));
    // The reviewing page's Scan again button carries the same shortcut; the stack shows one page
    // at a time.
    m_scan->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    m_scan->setDefault(true);
    setProminent(m_scan);
    // scan() refuses to start from the idle panel while the agent cannot scan. update() also
    // disables this button then.
    QObject::connect(m_scan, &QPushButton::clicked, this, [this] { scan(); });
    idleButtons->addWidget(m_scan);
    // Shown by update() in place of an enabled Scan button while the agent has not answered.
    m_setupHint = dataLabel("Finish setup first: the background agent is not running.",
                            "overview.setupHint", idle);
    tintRole(m_setupHint, QPalette::WindowText, Palette::review);
    idleButtons->addWidget(m_setupHint);
    idleButtons->addStretch(1);
    idleLayout->addLayout(idleButtons);
}

// The live scan: percent, elapsed time, progress and what was found.
void OverviewView::makeScanningPage() {
    QWidget* scanning = page("overview.scanning", m_status);
    auto* scanningLayout = new QVBoxLayout(scanning);
    scanningLayout->setContentsMargins(0, 0, 0, 0);
    scanningLayout->setSpacing(10);
    auto* scanningTop = new QHBoxLayout;
    scanningTop->setSpacing(12);
    QLabel* scanningTitle = dataLabel("Scanning", "overview.scanningTitle", scanning);
    scanningTitle->setFont(scaled(scanningTitle->font(), 1.5, QFont::DemiBold));
    scanningTop->addWidget(scanningTitle, 0, Qt::AlignBaseline);
    m_percent = dataLabel("", "overview.percent", scanning);
    m_percent->setFont(scaled(m_percent->font(), 1.6, QFont::DemiBold));
    tintRole(m_percent, QPalette::WindowText, Palette::accent);
    scanningTop->addWidget(m_percent, 0, Qt::AlignBaseline);
    scanningTop->addStretch(1);
    m_elapsed = secondary(dataLabel("", "overview.elapsed", scanning));
    scanningTop->addWidget(m_elapsed, 0, Qt::AlignBaseline);
    scanningLayout->addLayout(scanningTop);
    m_progress = new QProgressBar(scanning);
    m_progress->setObjectName(QStringLiteral("overview.progress"));
    // A range of 0 to 1000 gives tenths of a percent; update() maps a fraction of 0.4567 to 456.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    tintRole(m_progress, QPalette::Highlight, Palette::accent);
    scanningLayout->addWidget(m_progress);
    m_found = secondary(dataLabel("", "overview.found", scanning));
    scanningLayout->addWidget(m_found);
}

// The scan's result: what is ready to clean, and the way to review it.
void OverviewView::makeReviewingPage() {
    QWidget* reviewing = page("overview.reviewing", m_status);
    auto* reviewingLayout = new QVBoxLayout(reviewing);
    reviewingLayout->setContentsMargins(0, 0, 0, 0);
    reviewingLayout->setSpacing(14);
    auto* readyRow = new QHBoxLayout;
    readyRow->setSpacing(10);
    // Shows the bytes currently selected in the plan, not the plan's whole total, so it changes as
    // the selection changes.
    m_ready = dataLabel("", "overview.ready", reviewing);
    m_ready->setFont(scaled(m_ready->font(), 2.2, QFont::DemiBold));
    tintRole(m_ready, QPalette::WindowText, Palette::accent);
    readyRow->addWidget(m_ready, 0, Qt::AlignBaseline);
    QLabel* readyText = dataLabel("ready to clean", "overview.readyText", reviewing);
    readyText->setFont(scaled(readyText->font(), 1.25, QFont::Normal));
    readyRow->addWidget(readyText, 1, Qt::AlignBaseline);
    reviewingLayout->addLayout(readyRow);
    m_rest = secondary(dataLabel("", "overview.rest", reviewing));
    reviewingLayout->addWidget(m_rest);
    auto* reviewButtons = new QHBoxLayout;
    reviewButtons->setSpacing(12);
    auto* review = new QPushButton(QStringLiteral("Review and clean"), reviewing);
    review->setObjectName(QStringLiteral("overview.review"));
    review->setDefault(true);
    setProminent(review);
    // No category is passed, so Clean up opens without one; route rows pass their own step's
    // category instead.
    QObject::connect(review, &QPushButton::clicked, this,
                     [this] { m_window.openCleanUp(m_model, std::nullopt); });
    reviewButtons->addWidget(review);
    auto* again = new QPushButton(QStringLiteral("Scan again"), reviewing);
    again->setObjectName(QStringLiteral("overview.scanAgain"));
    again->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    QObject::connect(again, &QPushButton::clicked, this, [this] { scan(); });
    reviewButtons->addWidget(again);
    m_scanned = dataLabel("", "overview.scanned", reviewing);
    m_scanned->setFont(scaled(m_scanned->font(), 0.9));
    // The tertiary colour is derived from the application palette and stored as a fixed colour, so
    // it is set again whenever the appearance changes.
    followAppearance(m_scanned, [label = m_scanned] {
        setRoleColor(label, QPalette::WindowText, tertiary(QApplication::palette()));
    });
    reviewButtons->addWidget(m_scanned);
    reviewButtons->addStretch(1);
    reviewingLayout->addLayout(reviewButtons);
}

// The running clean's progress and the clean's result, as the Clean up screen shows them.
void OverviewView::makeCleanPages(const ScreenContext& context) {
    // Both pages host views that follow the model themselves; update() only switches the stack to
    // them.
    QWidget* cleaning = page("overview.cleaning", m_status);
    auto* cleaningLayout = new QVBoxLayout(cleaning);
    cleaningLayout->addWidget(
        new CleanProgressView(m_model, m_executor, CleanProgressView::Style::full, cleaning));
    QWidget* finished = page("overview.finished", m_status);
    auto* finishedLayout = new QVBoxLayout(finished);
    finishedLayout->addWidget(new CleanResultView(context, finished));
}

// The scan route's panel; its rows are added as the route grows.
QFrame* OverviewView::makeRoute(QWidget* column) {
    // Rows are not made here; update() adds them through addRouteRow as the route's steps appear.
    auto* route = new QFrame(column);
    route->setObjectName(QStringLiteral("overview.route"));
    route->setFrameShape(QFrame::StyledPanel);
    route->setAutoFillBackground(true);
    route->setBackgroundRole(QPalette::AlternateBase);
    m_routeLayout = new QVBoxLayout(route);
    m_routeLayout->setContentsMargins(0, 4, 0, 4);
    m_routeLayout->setSpacing(0);
    return route;
}

// The message is selectable so it can be copied. update() hides it and clears its text when there
// is no error.
QLabel* OverviewView::makeError(QWidget* column) {
    m_error = dataLabel("", "overview.error", column);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tintRole(m_error, QPalette::WindowText, Palette::review);
    return m_error;
}

void OverviewView::observeModel() {
    // One refresh serves every observable: any change rewrites the whole screen rather than the
    // part that changed.
    const auto refresh = [this] { update(); };
    m_subscriptions.push_back(m_model.road().phase().observe(refresh));
    m_subscriptions.push_back(m_model.road().plan().observe(refresh));
    m_subscriptions.push_back(m_model.road().progress().observe(refresh));
    m_subscriptions.push_back(m_model.capacity().observe(refresh));
    m_subscriptions.push_back(m_model.errorMessage().observe(refresh));
    m_subscriptions.push_back(m_model.lastOperation().observe(refresh));
    m_subscriptions.push_back(m_model.road().selection().observe(refresh));
    m_subscriptions.push_back(m_agent.report().observe(refresh));
    update();
}

// Appends the row at index i, the current row count. Its divider goes before it, so the divider
// sits between row i-1 and row i.
void OverviewView::addRouteRow() {
    QWidget* route = m_routeLayout->parentWidget();
    const std::size_t i = m_route.size();
    // Every row but the first begins with its divider.
    QFrame* divider = nullptr;
    if (i > 0) {
        divider = new QFrame(route);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        divider->setContentsMargins(52, 0, 0, 0);
        m_routeLayout->addWidget(divider);
    }
    // The first row stores a null divider, so m_dividers[i] always lines up with m_route[i].
    m_dividers.push_back(divider);
    // The lambda captures the index, not the step, and looks the step up at click time. If the
    // steps have since shrunk to i or fewer, the click does nothing.
    const auto open = [this, i] {
        const auto& steps = Overview::shownSteps(m_model);
        if (i < steps.size()) m_window.openCleanUp(m_model, steps[i].category);
    };
    auto* row = new RouteRow(open, route);
    m_routeLayout->addWidget(row);
    m_route.push_back(row);
}

bool OverviewView::elapsedTimerRuns() const { return m_clock->isActive(); }

// Only the idle panel checks the agent; Scan again from the reviewing page spawns straight away.
// The scan runs on the executor, and its results come back through the model's observables into
// update().
void OverviewView::scan() {
    if (m_panel == Overview::Panel::idle && !Overview::canScanFromIdle(*m_agent.report())) return;
    m_executor.spawn(m_model.road().runScan(CleanRoad::defaultScanOptions(), {}));
}

void OverviewView::update() {
    const std::vector<Overview::Step>& steps = Overview::shownSteps(m_model);
    const auto& capacity = *m_model.capacity();
    // Without a capacity the block is hidden, and its labels keep their last text.
    m_disk->setVisible(capacity.has_value());
    if (capacity) {
        m_free->setText(qt(ByteCount::format(capacity->available)));
        m_freeOn->setText(qt(Overview::freeOn(*capacity)));
        m_bar->setCapacity(*capacity, steps);
        m_legend->setHasFindings(Overview::hasFindings(steps));
    }

    // The panel is kept for scan()'s idle check and for panel().
    m_panel = Overview::panel(m_model);
    m_status->setVisible(m_panel != Overview::Panel::none);
    // pageOf is only applied when a panel is shown, since none would give index -1.
    if (m_panel != Overview::Panel::none) m_status->setCurrentIndex(pageOf(m_panel));

    const bool agentAnswered = Overview::canScanFromIdle(*m_agent.report());
    m_scan->setEnabled(agentAnswered);
    m_setupHint->setVisible(!agentAnswered);

    const auto& progress = *m_model.road().progress();
    // With no progress yet the figures show 0.
    const double fraction = progress ? progress->fractionComplete : 0.0;
    m_percent->setText(QString::number(wholePercent(fraction)) + QStringLiteral("%"));
    // The clamp keeps the bar inside its 0 to 1000 range; a fraction of 1.2 gives 1000, and -0.1
    // gives 0.
    m_progress->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
    m_found->setText(qt(Overview::foundSoFar(progress)));
    // The clock runs only on the scanning panel once progress exists. It is started only when
    // idle, because QTimer::start restarts a running timer and each refresh would push the next
    // tick back.
    const bool clockShown = m_panel == Overview::Panel::scanning && progress.has_value();
    m_elapsed->setVisible(clockShown);
    if (clockShown && !m_clock->isActive()) m_clock->start();
    if (!clockShown) m_clock->stop();
    // Called here as well as on each tick, so the elapsed text is current at once and cleared when
    // progress goes away.
    updateElapsed();

    // The plan's texts are only rewritten while a plan exists.
    if (const auto& plan = *m_model.road().plan()) {
        m_ready->setText(qt(ByteCount::format(m_model.road().selectedBytes())));
        m_rest->setText(qt(Overview::readyRest(*plan)));
        m_scanned->setText(qt("Scanned " + client::Format::relative(plan->createdAt, Date::now())));
    }

    while (m_route.size() < steps.size()) addRouteRow();
    // Rows beyond the current steps are hidden together with their dividers and kept for reuse.
    // For example, with 5 rows and 3 steps, rows 3 and 4 and their dividers are hidden.
    for (std::size_t i = 0; i < m_route.size(); ++i) {
        if (m_dividers[i] != nullptr) m_dividers[i]->setVisible(i < steps.size());
        if (i >= steps.size()) {
            m_route[i]->hide();
            continue;
        }
        std::optional<std::int64_t> selected;
        // Per-category selected bytes are only passed while a plan exists; before that the row
        // gets none.
        if (*m_model.road().plan()) selected = m_model.road().selectedBytes(steps[i].category);
        m_route[i]->setStep(steps[i], selected);
        m_route[i]->show();
    }

    const auto& error = *m_model.errorMessage();
    m_error->setVisible(error.has_value());
    // The warning sign is prefixed only when there is a message; otherwise the text is cleared.
    m_error->setText(error ? QStringLiteral("\u26A0 ") + qt(*error) : QString());
}

// Runs every second from the clock and on every update(). It shows the time since the scan's
// start, or nothing without progress.
void OverviewView::updateElapsed() {
    const auto& progress = *m_model.road().progress();
    m_elapsed->setText(progress ? qt(elapsed(progress->startedAt, Date::now())) : QString());
}

}  // namespace tidora::app

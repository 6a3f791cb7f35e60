/*
 * Builds a window with a sidebar and a detail pane in a splitter, and keeps the pane, the sidebar
 * selection and an approval sheet in step with shared state. The chosen screen lives in a
 * WindowState observable. The sidebar and the showSettings notification set it, and its observer
 * calls showScreen, which swaps the detail widget for a new one from makeScreen. A separate
 * observer on pending approvals calls updateSheet. startUp is separate from construction and
 * spawns the start-up pass, held in m_startUp.
 */
#include "TidoraApp/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "TidoraApp/ApprovalSheet.h"
#include "TidoraApp/Sidebar.h"

namespace tidora::app {

MainWindow::MainWindow(WindowServices services)
    : m_services(std::move(services)), m_state(std::make_shared<WindowState>()) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tidora"));
    // Closing frees the window, and its destructor then ends the subscriptions.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1080, 720);
    setMinimumSize(860, 580);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("split"));
    split->setChildrenCollapsible(false);
    m_sidebar = new Sidebar(m_services.models, m_services.executor, split);
    m_detail = new QWidget(split);
    m_detail->setObjectName(QStringLiteral("detail"));
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    // 210 + 870 matches the 1080-point starting width, and stretch factor 1 gives all later
    // resizing to the detail pane.
    split->setSizes({210, 870});
    setCentralWidget(split);
    addMenus();

    m_sidebar->onChoose([this](std::optional<Screen> screen) { m_state->screen().set(screen); });
    m_subscriptions.push_back(
        m_state->screen().observe([this] { showScreen(*m_state->screen()); }));
    m_subscriptions.push_back(m_services.notifications.showSettings.connect(
        [this] { m_state->screen().set(Screen::settings); }));
    m_subscriptions.push_back(
        m_services.models.approvals.pending().observe([this] { updateSheet(); }));
    // Shows the current screen and sheet once at construction; the observers handle later changes.
    showScreen(*m_state->screen());
    updateSheet();
}

// The subscriptions end before the child widgets they update.
MainWindow::~MainWindow() { m_subscriptions.clear(); }

void MainWindow::addMenus() {
    QMenu* application = menuBar()->addMenu(QStringLiteral("Tidora"));
    QAction* settings = application->addAction(QStringLiteral("Settings\u2026"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    Notifications& notifications = m_services.notifications;
    connect(settings, &QAction::triggered, this,
            [&notifications] { notifications.showSettings.emit(); });
    application->addSeparator();
    QAction* quit = application->addAction(QStringLiteral("Quit Tidora"));
    quit->setShortcut(QKeySequence::Quit);
    // Quit closes every window, not only this one.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    if (m_services.newWindow) {
        QAction* window = file->addAction(QStringLiteral("New Window"));
        window->setObjectName(QStringLiteral("newWindowAction"));
        window->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        // New Window appears only when the services provide a way to open one; the callback is
        // copied into the handler.
        connect(window, &QAction::triggered, this, [open = m_services.newWindow] { open(); });
    }
    QAction* close = file->addAction(QStringLiteral("Close Window"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::startUp() {
    m_startUp = ScopedTask(m_services.executor.spawn(startUpPass(m_services.models, m_state)));
}

void MainWindow::showScreen(std::optional<Screen> screen) {
    // The sidebar is updated first, so it also follows screen changes made elsewhere, such as
    // through the Settings action.
    m_sidebar->select(screen);
    // No selection shows the Overview.
    const Screen shown = screen.value_or(Screen::overview);
    if (m_screen) {
        // The previous screen goes with its view state; the models keep theirs.
        m_screen->hide();
        // Hidden at once and freed on a later turn, since this may run from a handler inside the
        // old screen.
        m_screen->deleteLater();
    }
    m_screen = m_services.makeScreen(
        shown,
        ScreenContext{m_services.models, *m_state, m_services.executor, m_services.appearance});
    m_detail->layout()->addWidget(m_screen);
}

void MainWindow::updateSheet() {
    const auto& pending = *m_services.models.approvals.pending();
    if (pending.empty()) {
        if (m_sheet) m_sheet->deleteLater();
        m_sheet = nullptr;
        return;
    }
    // The sheet follows the oldest pending request; a new first request replaces it.
    if (m_sheet && m_sheet->requestID() == pending.front().id) return;
    // Reaching here means no sheet exists or the oldest request changed. The old sheet is freed
    // later and a new one is opened; an unchanged oldest request keeps the current sheet through
    // other changes to the list.
    if (m_sheet) m_sheet->deleteLater();
    m_sheet =
        new ApprovalSheet(m_services.models.approvals, m_services.executor, pending.front(), this);
    m_sheet->open();
}

}  // namespace tidora::app

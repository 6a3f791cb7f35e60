/*
 * Builds the application's single set of models: one agent API client per model, all sharing the
 * background thread and delivering to the main executor's mailbox, then the models on top of them,
 * bundled in AppModels and handed to every MainWindow. The constructor then registers the URL
 * scheme, starts the instance server whose relayed arguments reach handle(), refreshes approvals
 * and follows the desktop appearance each time the application becomes active, and shows any
 * approval problem in a message box. activate() and openWindow() make sure a window exists to
 * receive what arrives.
 */
#include "TidoraApp/TidoraApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/RuntimeFolder.h"
#include "BMPlatform/SchemeHandler.h"
#include "BMPlatform/UrlOpener.h"
#include "BMPlatform/Workspace.h"
#include "BMProtocol/BMConstants.h"
#include "TidoraApp/MainWindow.h"
#include "TidoraApp/QtText.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/InstanceRelay.h"

namespace tidora::app {

namespace {

// A new logger is made on each call, with the "app" category.
Logger log() { return Logger(std::string(BMConstants::logSubsystem), "app"); }

// Falls back to the bare name "Tidora" when the process cannot find its own path.
std::filesystem::path ownProgram() { return ProcessInfo::ownExecutablePath().value_or("Tidora"); }

// When the home folder throws, home stays empty and the login item is still made.
std::shared_ptr<LoginItem> agentLoginItem() {
    std::string home;
    try {
        home = HomeFolder::path();
    } catch (const std::runtime_error&) {
        // Without a home folder nothing can be registered; the item reports what it finds.
    }
    return std::make_shared<SystemdLoginItem>(mainBundlePath(ownProgram()),
                                              BMConstants::agentPlistName, home);
}

// The desktop sends "tidora://…" addresses to this program; written when it would change.
void registerURLScheme() {
    // Any failure is logged and swallowed, so start-up goes on without the address handler.
    try {
        SchemeHandler::install({.home = HomeFolder::path(),
                                .desktopID = "com.tidora.app.desktop",
                                .name = "Tidora",
                                .program = ownProgram(),
                                .scheme = "tidora"});
    } catch (const std::exception& e) {
        log().error(std::string("Could not register the tidora: address handler: ") + e.what());
    }
}

// The home folder as the agent names the paths below it; empty (no breadcrumb) when there is none.
std::string agentHome() {
    // An empty string stands for "no home folder" here.
    try {
        return HomeFolder::resolvedPath();
    } catch (const std::runtime_error&) {
        return {};
    }
}

}  // namespace

// Members are built in their declaration order, not the order of this list; m_executor and
// m_background come first there, so they exist before the API clients and models take references
// to them.
TidoraApplication::TidoraApplication()
    : m_agentApi(ClientAgentApi::applicationClient(10), m_background, m_executor.mailbox()),
      m_cleanApi(ClientAgentApi::applicationClient(30), m_background, m_executor.mailbox()),
      m_approvalApi(ClientAgentApi::applicationClient(30), m_background, m_executor.mailbox()),
      m_diskApi(ClientAgentApi::applicationClient(30), m_background, m_executor.mailbox()),
      m_appsApi(ClientAgentApi::applicationClient(30), m_background, m_executor.mailbox()),
      m_learningApi(ClientAgentApi::applicationClient(30), m_background, m_executor.mailbox()),
      m_auth(m_background),
      m_agent(m_agentApi, m_background, agentLoginItem(),
              [](const std::string& address) { UrlOpener::open(address); }),
      m_clean(m_executor, m_cleanApi, &DiskCapacity::current),
      m_approvals(m_approvalApi, m_auth, [this] { activate(); }),
      m_cloudApi(ClientAgentApi::applicationClient(CloudModel::agentTimeout), m_background,
                 m_executor.mailbox()),
      m_cloudDrive(m_domains, m_background, CloudDrive::ownBundle()),
      m_cloudDesktop(m_background),
      m_cloud([this] {
          // HomeFolder::path() is evaluated each time this factory runs, not when the application
          // is built.
          return std::make_unique<CloudModel>(
              CloudModel::Services{.executor = m_executor,
                                   .agent = m_cloudApi,
                                   .drive = m_cloudDrive,
                                   .desktop = m_cloudDesktop,
                                   .home = HomeFolder::path(),
                                   .log = Logger(std::string(BMConstants::logSubsystem), "cloud")});
      }),
      m_disk(m_diskApi, agentHome()),
      m_apps(m_executor, m_appsApi, Workspace::shared(), &Directory::targetExists),
      m_learning(m_learningApi),
      m_models{m_agent, m_clean, m_approvals, m_reveal, m_apps, m_learning, &m_cloud, &m_disk},
      m_context(std::make_unique<QObject>()) {
    registerURLScheme();
    try {
        // If the socket cannot be set up, m_instance stays null and the program runs without
        // receiving later launches' arguments.
        m_instance = std::make_unique<InstanceServer>(
            RuntimeFolder::socketPath(InstanceRelay::serviceName),
            [this](std::vector<std::string> arguments) { handle(arguments); });
    } catch (const std::runtime_error& e) {
        log().error(std::string("Later launches cannot reach this one: ") + e.what());
    }
    // m_context is the connection's receiver, and it is destroyed before the models (reverse
    // declaration order), which ends the connection before they go.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, m_context.get(),
                     [this](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive) return;
                         m_appearance.followDesktop();
                         // The refresh task is spawned on the main executor.
                         m_executor.spawn(m_approvals.refresh());
                     });
    m_subscriptions.push_back(m_approvals.problem().observe([this] { showProblem(); }));
}

// The subscriptions are dropped first so that no observer calls into this object while it is torn
// down, then the executor is shut down before the member destructors destroy the models.
TidoraApplication::~TidoraApplication() {
    m_subscriptions.clear();
    m_executor.shutdown();
}

MainWindow* TidoraApplication::openWindow() {
    // newWindow opens another window that shares the same models and services.
    auto* window = new MainWindow(WindowServices{.models = m_models,
                                                 .notifications = m_notifications,
                                                 .executor = m_executor,
                                                 .makeScreen = makeScreen,
                                                 .appearance = &m_appearance,
                                                 .newWindow = [this] { openWindow(); }});
    window->show();
    window->startUp();
    return window;
}

// Each argument becomes its own task on the main executor.
void TidoraApplication::handle(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        activate();
        return;
    }
    for (const std::string& argument : arguments) m_executor.spawn(m_approvals.handle(argument));
}

// Prefers the active window, then the first visible MainWindow among the top-level widgets, and
// otherwise opens a new one.
void TidoraApplication::activate() {
    QWidget* window = QApplication::activeWindow();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The !window test keeps the first match and stops later ones replacing it.
        if (!window && dynamic_cast<MainWindow*>(top) && top->isVisible()) window = top;
    }
    // A URL that arrives while no window is open opens one, as the scene would.
    if (!window) window = openWindow();
    window->raise();
    window->activateWindow();
}

void TidoraApplication::showProblem() {
    // The value is copied, then cleared, so that an observer notified by the clearing finds no
    // problem and returns at the check above.
    const auto problem = *m_approvals.problem();
    if (!problem) return;
    m_approvals.problem().set(std::nullopt);
    // The request's title and the agent's message, as plain text: both come from other programs.
    auto* box = new QMessageBox(QMessageBox::Warning, qt(problem->title),
                                qt(problem->title + "\n\n" + problem->message), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setObjectName(QStringLiteral("approvalProblem"));
    // Plain text, so markup in the title or message is shown as written.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box without blocking, and WA_DeleteOnClose deletes it once it is closed.
    box->open();
}

}  // namespace tidora::app

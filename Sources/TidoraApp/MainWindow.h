#pragma once
// One main window: the sidebar, the detail column with the chosen screen, the menu commands, the
// approval sheet for the oldest pending request, and the start-up pass that runs when the window
// is first shown. Every window of the application shares the models; each has its own state
// (chosen screen, whether its first pass has decided where to open), dropped with the window.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "TidoraApp/ApprovalSheet.h"
#include "TidoraApp/ScreenPages.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Shell.h"

namespace tidora::app {

class Sidebar;

struct WindowServices {
    AppModels models;
    Notifications& notifications;
    MainExecutor& executor;
    ScreenFactory makeScreen = app::makeScreen;
    // The application's appearance, for the Settings screen.
    AppearanceSetting* appearance = nullptr;
    // File > New Window; none leaves the command out.
    std::function<void()> newWindow = {};
};

class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(WindowServices services);
    ~MainWindow() override;

    WindowState& state() { return *m_state; }
    // The screen shown in the detail column.
    QWidget* currentScreen() const { return m_screen; }
    // The approval sheet while one is shown.
    ApprovalSheet* sheet() const { return m_sheet; }

    // Starts the window's start-up pass; it is cancelled when the window goes.
    void startUp();

private:
    void showScreen(std::optional<Screen> screen);
    void updateSheet();
    void addMenus();

    WindowServices m_services;
    std::shared_ptr<WindowState> m_state;
    Sidebar* m_sidebar;
    QWidget* m_detail;
    QWidget* m_screen = nullptr;
    QPointer<ApprovalSheet> m_sheet;
    ScopedTask m_startUp;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app

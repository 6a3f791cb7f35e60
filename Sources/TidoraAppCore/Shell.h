#pragma once
// The main window's logic without its widgets: the ten screens of the sidebar and what each row
// shows, the sidebar's footer, a window's own state (its screen and whether its first start-up
// pass has decided where to open), the start-up pass itself, and the in-process notification that
// shows the Settings screen. The models are the application's, shared by all its windows; the
// window state belongs to one window.
//
// Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/CleanCategory.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/LearningModel.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Reveal.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

enum class Screen {
    overview,
    cleanUp,
    quarantine,
    cloud,
    disk,
    apps,
    learning,
    history,
    setup,
    settings
};

inline constexpr std::array<Screen, 10> allScreens{
    Screen::overview, Screen::cleanUp,  Screen::quarantine, Screen::cloud, Screen::disk,
    Screen::apps,     Screen::learning, Screen::history,    Screen::setup, Screen::settings};

// The row's title ("Clean up"), its symbol ("sparkles") and the header of its sidebar section
// (empty for the Overview, which has none); and the case's name ("cleanUp"), which names the
// screen's widgets.
std::string_view title(Screen screen);
std::string_view name(Screen screen);
std::string_view symbol(Screen screen);
std::string_view section(Screen screen);

class DiskUsageModel;

// The models every window of the application shares, made once at start.
struct AppModels {
    AgentController& agent;
    CleanModel& clean;
    ApprovalModel& approvals;
    // Shows a file in the desktop's file manager.
    Reveal& reveal;
    AppsModel& apps;
    LearningModel& learning;
    // The cloud model, made when first asked for; none where a program has no cloud screen.
    LazyCloudModel* cloud = nullptr;
    // The disk-usage screen's; none leaves that screen a plain page.
    DiskUsageModel* disk = nullptr;
};

// Whether the agent's health report says setup is done: present, with Full Disk Access granted.
bool setupComplete(const AgentController& agent);

struct SidebarRow {
    Screen screen;
    // A byte count at the row's trailing edge.
    std::optional<std::string> detail{};
    // A count shown as a badge; 0 for none.
    int badge = 0;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};
// Every row, in sidebar order, with its detail or badge as the models stand.
std::vector<SidebarRow> sidebarRows(const AppModels& models);

// What the bottom of the sidebar shows: the clean's compact progress while cleaning, else the
// scan's caption and fraction while scanning with progress at hand, else nothing.
struct SidebarFooter {
    enum class Kind { none, cleaning, scanning };
    Kind kind = Kind::none;
    // "Scanning", or "Scanning logs" / "Rescanning logs" for the running step's category.
    std::string caption{};
    double fraction = 0;

    friend bool operator==(const SidebarFooter&, const SidebarFooter&) = default;
};
SidebarFooter sidebarFooter(const CleanModel& clean);

// One window's own state; discarded with the window.
class WindowState {
public:
    // None when nothing is selected: the detail then shows the Overview.
    Observable<std::optional<Screen>>& screen() { return m_screen; }
    const Observable<std::optional<Screen>>& screen() const { return m_screen; }
    bool decidedInitialScreen() const { return m_decidedInitialScreen; }
    void setDecidedInitialScreen() { m_decidedInitialScreen = true; }

    // The Overview's way to the Clean up screen, filtered to one category or to none.
    void openCleanUp(CleanModel& clean, std::optional<CleanCategory> category);

private:
    Observable<std::optional<Screen>> m_screen{Screen::overview};
    bool m_decidedInitialScreen = false;
};

// The start-up pass of a window, each step awaited: approvals, the agent, the quarantine and its
// purge, the cleaning settings, the cloud's refresh, then, once per window, Setup when setup is incomplete. No step
// ends it early. The window may go away meanwhile: the pass keeps its state alive and stops
// between steps once its task is cancelled.
Task<void> startUpPass(const AppModels& models, std::shared_ptr<WindowState> window);

// The in-process notifications of the application.
struct Notifications {
    // "com.tidora.showSettings": every window switches to its Settings screen.
    static constexpr std::string_view showSettingsName = "com.tidora.showSettings";
    Signal showSettings;
};

}  // namespace tidora::app

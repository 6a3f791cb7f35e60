/*
 * Supplies the sidebar: each screen's fixed look, the live details and badge of its rows, the
 * footer while a scan or clean runs, and the start-up pass that loads the models and chooses the
 * first screen. The look functions index one table by the screen's value. sidebarRows makes one
 * row per screen and fills details from the clean, quarantine and cloud models and a badge from
 * the agent. The start-up pass refreshes models one after another, checking for cancellation after
 * each, and switches to Setup only when no earlier pass has decided the first screen.
 */
#include "TidoraAppCore/Shell.h"

#include "BMCoding/ByteCount.h"
#include "BMCoding/Unicode.h"

namespace tidora::app {

namespace {

struct ScreenLook {
    std::string_view name;
    std::string_view title;
    std::string_view symbol;
    std::string_view section;
};

// Rows are indexed by the screen's numeric value, so their order must follow Screen's order
// exactly; the overview row has no section.
constexpr std::array<ScreenLook, allScreens.size()> looks{{
    {"overview", "Overview", "gauge.with.dots.needle.33percent", ""},
    {"cleanUp", "Clean up", "sparkles", "Free up space"},
    {"quarantine", "Quarantine", "tray.full", "Free up space"},
    {"cloud", "Cloud", "icloud", "Free up space"},
    {"disk", "Disk usage", "square.grid.3x3.square", "Free up space"},
    {"apps", "Applications", "square.grid.2x2", "Free up space"},
    {"learning", "Learning", "brain", "Tidora"},
    {"history", "History", "clock.arrow.circlepath", "Tidora"},
    {"setup", "Setup", "checklist", "Tidora"},
    {"settings", "Settings", "gearshape", "Tidora"},
}};

const ScreenLook& look(Screen screen) { return looks[static_cast<std::size_t>(screen)]; }

}  // namespace

std::string_view title(Screen screen) { return look(screen).title; }
std::string_view name(Screen screen) { return look(screen).name; }
std::string_view symbol(Screen screen) { return look(screen).symbol; }
std::string_view section(Screen screen) { return look(screen).section; }

// No report counts as incomplete, as does any access state but granted.
bool setupComplete(const AgentController& agent) {
    const auto& report = *agent.report();
    return report && report->permissions.fullDiskAccess == PermissionState::granted;
}

std::vector<SidebarRow> sidebarRows(const AppModels& models) {
    std::vector<SidebarRow> rows;
    // Row i holds screen i only while allScreens lists the screens in their index order; the
    // lookups below depend on that.
    for (const Screen screen : allScreens) rows.push_back(SidebarRow{.screen = screen});
    const CleanModel& clean = models.clean;
    // The size shows only with a plan and at least one selected byte.
    if (clean.road().plan().get() && clean.road().selectedBytes() >= 1) {
        rows[static_cast<std::size_t>(Screen::cleanUp)].detail =
            ByteCount::format(clean.road().selectedBytes());
    }
    if (const std::int64_t bytes = clean.quarantine().totalBytes(); bytes > 0) {
        rows[static_cast<std::size_t>(Screen::quarantine)].detail = ByteCount::format(bytes);
    }
    // The cloud model may be absent; its row gets a size only when signed in and the used bytes
    // are known.
    if (models.cloud != nullptr) {
        const auto& status = *models.cloud->get().status();
        if (status && status->signedIn && status->usedBytes) {
            rows[static_cast<std::size_t>(Screen::cloud)].detail =
                ByteCount::format(*status->usedBytes);
        }
    }
    // The badge stays while setup is incomplete, including when there is no report yet.
    if (!setupComplete(models.agent)) rows[static_cast<std::size_t>(Screen::setup)].badge = 1;
    return rows;
}

SidebarFooter sidebarFooter(const CleanModel& clean) {
    const CleanRoad::Phase phase = *clean.road().phase();
    // A clean wins over everything else; a scan shows only with progress, and any other case gives
    // the default footer.
    if (phase == CleanRoad::Phase::cleaning) return {.kind = SidebarFooter::Kind::cleaning};
    const auto& progress = *clean.road().progress();
    if (phase != CleanRoad::Phase::scanning || !progress) return {};
    std::string caption = "Scanning";
    // Without a current step the caption stays "Scanning". Example: a step whose category title is
    // "Logs" gives "Scanning logs", or "Rescanning logs" while a rescan is set.
    if (const auto step = progress->current()) {
        caption = clean.road().rescanning()->empty() ? "Scanning" : "Rescanning";
        caption += ' ';
        caption += Unicode::lowercased(step->category.title());
    }
    return {.kind = SidebarFooter::Kind::scanning,
            .caption = caption,
            .fraction = progress->fractionComplete};
}

void WindowState::openCleanUp(CleanModel& clean, std::optional<CleanCategory> category) {
    // The filter is set before the screen changes, so the Clean up screen already has it when it
    // comes up; no category means all categories.
    clean.road().categoryFilter().set(category);
    m_screen.set(Screen::cleanUp);
}

namespace {

// The models come one by one: GCC 12 miscompiles a coroutine that takes a record of references
// by value.
Task<void> runStartUpPass(AgentController& agent, CleanModel& clean, ApprovalModel& approvals,
                          LazyCloudModel* cloud, std::shared_ptr<WindowState> window) {
    // Each step is awaited in turn, and a cancellation seen after any step skips all later ones,
    // including the choice of screen.
    co_await approvals.refresh();
    bool stop = co_await cancelled();
    if (!stop) {
        co_await agent.refresh();
        stop = co_await cancelled();
    }
    if (!stop) {
        co_await clean.quarantine().load();
        // Purges are followed only after the quarantine has loaded.
        co_await clean.quarantine().followPurge();
        stop = co_await cancelled();
    }
    if (!stop) {
        co_await clean.settings().load();
        stop = co_await cancelled();
    }
    if (!stop && cloud != nullptr) {
        co_await cloud->get().refresh();
        stop = co_await cancelled();
    }
    // The first pass to get here decides once; when setup is complete, the current screen is left
    // as it is.
    if (stop || window->decidedInitialScreen()) co_return;
    window->setDecidedInitialScreen();
    if (!setupComplete(agent)) window->screen().set(Screen::setup);
}

}  // namespace

Task<void> startUpPass(const AppModels& models, std::shared_ptr<WindowState> window) {
    // The window's shared pointer moves into the pass, so the window state lives until the pass
    // ends.
    return runStartUpPass(models.agent, models.clean, models.approvals, models.cloud,
                          std::move(window));
}

}  // namespace tidora::app

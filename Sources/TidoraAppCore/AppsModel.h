#pragma once
// The Applications screen's model: the installed applications as the agent lists them, searched
// and ordered for the list, the uninstall plan of the selected application with the user's ticks,
// the uninstall itself, its undo, and quitting a running application. It keeps only what the
// screen shows; the agent owns plans, history and the applications.
//
// Main thread only. Every change of selectedPath to another value starts a plan load as a root
// task that nobody keeps; loads may overlap, and an answer is applied only while its application
// is still selected. Failures of agent calls end as the agent's message in errorMessage.
//
// Where the plain design would misbehave this model does the sound thing: an uninstall's
// answer applies to the application it was started for (it leaves `apps` when its bundle item is
// done, whatever is selected by then), and its outcome and the cleared plan are shown only while
// that application is still selected.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "BMCoding/RawEnum.h"
#include "BMPlatform/Workspace.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/InstalledApp.h"
#include "BMProtocol/Operation.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

// The list's order; the raw value is the sort picker's label.
struct AppsSortCases {
    enum Value : int { name, size, lastUsed };
    static constexpr std::array<std::string_view, 3> raws{"Name", "Size", "Last used"};
    static constexpr std::string_view typeName = "Sort";
};

class AppsModel {
public:
    using Sort = RawEnum<AppsSortCases>;
    using IDs = std::unordered_set<std::string>;
    // Whether a file or folder exists at the path (links not followed).
    using FileExists = std::function<bool(const std::string& path)>;

    // No agent call. `executor` runs the plan loads and the waits of quit(); `workspace` finds
    // and asks running applications; all three must outlive the model.
    AppsModel(MainExecutor& executor, AgentApi& agent, const Workspace& workspace,
              FileExists fileExists);
    AppsModel(const AppsModel&) = delete;
    AppsModel& operator=(const AppsModel&) = delete;

    // ---- State. The screen writes search, sort and selectedPath; the rest changes only through
    // the operations.
    const Observable<std::vector<InstalledApp>>& apps() const { return m_apps; }
    const Observable<bool>& isLoading() const { return m_isLoading; }
    Observable<std::string>& search() { return m_search; }
    const Observable<std::string>& search() const { return m_search; }
    Observable<Sort>& sort() { return m_sort; }
    const Observable<Sort>& sort() const { return m_sort; }
    // The path of the selected application; each change starts a plan load.
    Observable<std::optional<std::string>>& selectedPath() { return m_selectedPath; }
    const Observable<std::optional<std::string>>& selectedPath() const { return m_selectedPath; }
    const Observable<std::optional<CleanPlan>>& plan() const { return m_plan; }
    const Observable<IDs>& selection() const { return m_selection; }
    const Observable<bool>& isLoadingPlan() const { return m_isLoadingPlan; }
    const Observable<bool>& isUninstalling() const { return m_isUninstalling; }
    const Observable<std::optional<OperationSummary>>& lastOperation() const {
        return m_lastOperation;
    }
    const Observable<std::optional<InstalledApp>>& removedApp() const { return m_removedApp; }
    const Observable<std::optional<std::string>>& errorMessage() const { return m_errorMessage; }

    // ---- Worked out on every read.
    // The list's rows: `apps` searched by the trimmed, lower-cased search text (name, else bundle
    // identifier) and ordered by `sort` (stable; a missing size counts as 0, a missing last use as
    // the distant past).
    std::vector<InstalledApp> visibleApps() const;
    // The selected application, or the one just uninstalled while it stays selected.
    std::optional<InstalledApp> detailApp() const;
    // The bytes of the ticked items of the plan; 0 without a plan.
    std::int64_t selectedBytes() const;

    // ---- Operations.
    void toggle(const PlanItem& item);
    // Lists the applications with their sizes, without Apple's own.
    Task<void> load();
    // Fetches the uninstall plan of the selected application, when it can be uninstalled.
    Task<void> loadPlan();
    // Cleans the ticked items of the plan; nothing without a plan or ticks.
    Task<void> uninstall();
    // Undoes the last uninstall and puts the application back when its bundle is back.
    Task<void> undo();
    // Asks every running instance of the application to quit, waits up to 4.75 s for them (0.25 s
    // between checks), notes whether it still runs, and reloads the plan. Nothing without a
    // bundle identifier.
    Task<void> quit(InstalledApp app);

    static constexpr std::chrono::milliseconds quitCheckInterval{250};
    static constexpr int quitChecks = 20;

private:
    std::vector<RunningApplication> runningInstances(const std::string& bundleID) const;
    const InstalledApp* appAt(const std::optional<std::string>& path) const;

    MainExecutor& m_executor;
    AgentApi& m_agent;
    const Workspace& m_workspace;
    FileExists m_fileExists;

    Observable<std::vector<InstalledApp>> m_apps;
    Observable<bool> m_isLoading{false};
    Observable<std::string> m_search;
    Observable<Sort> m_sort{Sort::name};
    Observable<std::optional<std::string>> m_selectedPath;
    Observable<std::optional<CleanPlan>> m_plan;
    Observable<IDs> m_selection;
    Observable<bool> m_isLoadingPlan{false};
    Observable<bool> m_isUninstalling{false};
    Observable<std::optional<OperationSummary>> m_lastOperation;
    Observable<std::optional<InstalledApp>> m_removedApp;
    Observable<std::optional<std::string>> m_errorMessage;
    Subscription m_selectedPathWatch;
};

}  // namespace tidora::app

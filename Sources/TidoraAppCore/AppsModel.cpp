/*
 * Serves the Applications screen by combining the agent's answers with local checks of running
 * applications and files. A change of selectedPath starts loadPlan through the subscription made
 * in the constructor. uninstall sends the ticked plan items to the agent and drops the application
 * from the list once its bundle is reported done. undo reverses the last operation, lists the
 * application again when its bundle exists once more, and then reloads the plan. Busy flags are
 * reset after success and after a caught BMError alike.
 */
#include "TidoraAppCore/AppsModel.h"

#include <algorithm>
#include <utility>

#include "BMCoding/Unicode.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/CleanRequest.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

namespace {

// Only the text is lower-cased here, so callers must pass a query that is already lower-cased.
bool contains(const std::string& text, const std::string& query) {
    return Unicode::lowercased(text).find(query) != std::string::npos;
}

}  // namespace

AppsModel::AppsModel(MainExecutor& executor, AgentApi& agent, const Workspace& workspace,
                     FileExists fileExists)
    : m_executor(executor),
      m_agent(agent),
      m_workspace(workspace),
      m_fileExists(std::move(fileExists)) {
    // Each change spawns a plan load on the executor instead of awaiting it, so loads can overlap.
    // loadPlan itself drops answers for an application that is no longer selected.
    m_selectedPathWatch = m_selectedPath.observe([this] { m_executor.spawn(loadPlan()); });
}

std::vector<InstalledApp> AppsModel::visibleApps() const {
    const std::string query =
        Unicode::lowercased(Unicode::trimmed(*m_search, Unicode::Blanks::tabAndSpaceSeparators));
    std::vector<InstalledApp> rows;
    for (const InstalledApp& app : *m_apps) {
        if (query.empty() || contains(app.name, query) ||
            (app.bundleID && contains(*app.bundleID, query))) {
            rows.push_back(app);
        }
    }
    // Sort::name keeps the order `apps` already has; nothing is sorted for it.
    switch (m_sort.get()) {
    case Sort::name: break;
    case Sort::size:
        std::stable_sort(rows.begin(), rows.end(),
                         [](const InstalledApp& a, const InstalledApp& b) {
                             // Sorts by descending size: sizes 5, none and 9 give rows 9, 5, none.
                             // Equal sizes keep their list order.
                             return a.sizeBytes.value_or(0) > b.sizeBytes.value_or(0);
                         });
        break;
    case Sort::lastUsed:
        // A missing date is the distant past: never-opened applications come first.
        std::stable_sort(
            rows.begin(), rows.end(), [](const InstalledApp& a, const InstalledApp& b) {
                // Missing dates sort first: March, none and January become none, January, March.
                if (!b.lastUsed) return false;
                if (!a.lastUsed) return true;
                return a.lastUsed->microsecondsSince1970() < b.lastUsed->microsecondsSince1970();
            });
        break;
    }
    return rows;
}

const InstalledApp* AppsModel::appAt(const std::optional<std::string>& path) const {
    if (!path) return nullptr;
    for (const InstalledApp& app : *m_apps) {
        // Matches the path exactly. Callers below copy the application or its path before any
        // await or change of `apps`.
        if (app.path == *path) return &app;
    }
    return nullptr;
}

std::optional<InstalledApp> AppsModel::detailApp() const {
    if (const InstalledApp* app = appAt(*m_selectedPath)) return *app;
    // Keeps showing the uninstalled application while its path stays selected, after it has left
    // `apps`.
    if (*m_selectedPath && *m_removedApp && (*m_removedApp)->path == **m_selectedPath)
        return *m_removedApp;
    return std::nullopt;
}

std::int64_t AppsModel::selectedBytes() const {
    if (!*m_plan) return 0;
    std::int64_t total = 0;
    for (const PlanItem& item : (*m_plan)->items) {
        // Only plan items count, so ticked ids missing from the plan add nothing.
        if (m_selection->contains(item.id)) total += item.sizeBytes;
    }
    return total;
}

void AppsModel::toggle(const PlanItem& item) {
    m_selection.update([&](IDs& ids) {
        // erase returns 0 when the id was not ticked, and then the id is added. Otherwise the
        // removal itself was the toggle.
        if (ids.erase(item.id) == 0) ids.insert(item.id);
    });
}

Task<void> AppsModel::load() {
    m_isLoading.set(true);
    try {
        std::vector<InstalledApp> answer = co_await m_agent.call<BMMethod::ListApps>(
            AppListOptions{.includeSizes = true, .includeApple = false});
        m_apps.set(std::move(answer));
        m_errorMessage.set(std::nullopt);
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    m_isLoading.set(false);
}

Task<void> AppsModel::loadPlan() {
    // Everything from the previous selection is cleared before the checks below, so an unlisted or
    // blocked application shows no stale plan or result.
    m_plan.set(std::nullopt);
    m_selection.set({});
    m_lastOperation.set(std::nullopt);
    m_errorMessage.set(std::nullopt);
    const InstalledApp* found = appAt(*m_selectedPath);
    // removedApp survives while the selected path is unlisted, which is what lets detailApp show
    // the application just uninstalled.
    if (found != nullptr) m_removedApp.set(std::nullopt);
    if (found == nullptr || !found->canUninstall) co_return;
    // The path is copied because the found element may not outlive the await.
    const std::string path = found->path;

    m_isLoadingPlan.set(true);
    try {
        CleanPlan answer = co_await m_agent.call<BMMethod::UninstallPlan>(path);
        // An answer for an application that is no longer selected is dropped; the load started by
        // the new selection fills the plan.
        if (*m_selectedPath == path) {
            IDs preselected;
            for (const PlanItem& item : answer.items) {
                // The agent's own preselection becomes the first set of ticks.
                if (item.selected) preselected.insert(item.id);
            }
            m_plan.set(std::move(answer));
            m_selection.set(std::move(preselected));
        }
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    m_isLoadingPlan.set(false);
}

Task<void> AppsModel::uninstall() {
    if (!*m_plan || m_selection->empty()) co_return;
    const InstalledApp* found = appAt(*m_selectedPath);
    // Recorded before the call, so undo can list the application again and detailApp can keep
    // showing it.
    m_removedApp.set(found ? std::optional<InstalledApp>(*found) : std::nullopt);
    // The application and the selection this uninstall belongs to, whatever is selected later.
    const std::optional<InstalledApp> target = *m_removedApp;
    const std::optional<std::string> startedFor = *m_selectedPath;
    m_isUninstalling.set(true);

    CleanRequest request;
    request.planID = (*m_plan)->id;
    request.itemIDs.assign(m_selection->begin(), m_selection->end());
    // The set has no order, so the ids are sorted to send a stable list.
    std::sort(request.itemIDs.begin(), request.itemIDs.end());
    request.mode = CleanMode::automatic;
    request.dryRun = false;
    request.userConfirmed = true;
    try {
        OperationSummary summary = co_await m_agent.call<BMMethod::Clean>(std::move(request));
        const bool bundleGone =
            target &&
            std::any_of(summary.items.begin(), summary.items.end(), [&](const OperationItem& item) {
                // Only a done item at the application's own path counts as the bundle being gone;
                // removed data items alone leave it listed.
                return item.path == target->path && item.status == ItemStatus::done;
            });
        if (bundleGone) {
            m_apps.update([&](std::vector<InstalledApp>& apps) {
                std::erase_if(apps,
                              [&](const InstalledApp& app) { return app.path == target->path; });
            });
        }
        // Compared with the path at the start, because a changed selection has already reset the
        // plan and the outcome through its own load.
        if (*m_selectedPath == startedFor) {
            m_lastOperation.set(std::move(summary));
            m_plan.set(std::nullopt);
        }
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    m_isUninstalling.set(false);
}

Task<void> AppsModel::undo() {
    if (!*m_lastOperation) co_return;
    try {
        OperationSummary restored = co_await m_agent.call<BMMethod::Undo>((*m_lastOperation)->id);
        (void)restored;
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
        // A failed undo leaves the list, the summary and removedApp as they were.
        co_return;
    }
    const std::optional<InstalledApp> removed = *m_removedApp;
    // The application is listed again only when it is not already listed and something exists at
    // its path again.
    if (removed && appAt(removed->path) == nullptr && m_fileExists(removed->path)) {
        m_apps.update([&](std::vector<InstalledApp>& apps) {
            apps.push_back(*removed);
            sortByName(apps);
        });
    }
    // The reload clears lastOperation and, once the application is listed again, removedApp as
    // well.
    co_await loadPlan();
}

std::vector<RunningApplication> AppsModel::runningInstances(const std::string& bundleID) const {
    std::vector<RunningApplication> found = m_workspace.runningApplications();
    std::erase_if(found, [&](const RunningApplication& running) {
        // Keeps only exact bundle-identifier matches among the applications the workspace reports.
        return running.bundleIdentifier != bundleID;
    });
    return found;
}

Task<void> AppsModel::quit(InstalledApp app) {
    if (!app.bundleID) co_return;
    const std::string bundleID = *app.bundleID;
    for (const RunningApplication& running : runningInstances(bundleID))
        m_workspace.terminate(running.pid);
    // A wait comes only before a further check; once none runs, further checks would find the same.
    for (int check = 0; check < quitChecks; ++check) {
        if (runningInstances(bundleID).empty()) break;
        // There is no wait after the last check, so 20 checks with 19 waits of 250 ms bound the
        // wait at 4.75 s.
        if (check + 1 < quitChecks) {
            const bool slept = co_await sleepFor(quitCheckInterval);
            (void)slept;
        }
    }
    // One more check after the loop sets the flag, including when the loop ran out of checks.
    const bool stillRunning = !runningInstances(bundleID).empty();
    // The flag is written only to an entry still listed under the same path.
    if (appAt(app.path) != nullptr) {
        m_apps.update([&](std::vector<InstalledApp>& apps) {
            for (InstalledApp& listed : apps) {
                if (listed.path == app.path) {
                    listed.isRunning = stillRunning;
                    break;
                }
            }
        });
    }
    co_await loadPlan();
}

}  // namespace tidora::app

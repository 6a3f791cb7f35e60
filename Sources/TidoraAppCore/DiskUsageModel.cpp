/*
 * Drives the disk-usage screen through the agent. load fetches one folder's usage and publishes it
 * only when the reply differs. A counter keeps isLoading true while overlapping loads run. The
 * large-file flow is a scan, then a clean of the chosen ids, then a re-read of the plan and a
 * reload of the folder on screen. Breadcrumbs are derived from the shown path relative to home.
 * The text helpers format rows, summaries and titles.
 */
#include "TidoraAppCore/DiskUsageModel.h"

#include <utility>

#include "BMCoding/ByteCount.h"
#include "BMCoding/PathText.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/FormatKey.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

DiskUsageModel::DiskUsageModel(AgentApi& agent, std::string home)
    : m_agent(agent), m_home(std::move(home)) {}

Task<void> DiskUsageModel::load(std::string path) {
    // The counter rises before the first suspension. With two loads started it reads 2. When the
    // first ends it reads 1 and isLoading stays true; only the second brings it to 0.
    ++m_loads;
    m_isLoading.set(true);
    try {
        UsageNode reply = co_await m_agent.call<BMMethod::DiskUsage>(std::move(path));
        const Node& shown = *m_node;
        // Comparing by value avoids a new pointer, and a notification, for an identical reply.
        // Views holding the old Node keep it alive.
        if (!shown || *shown != reply)
            m_node.set(std::make_shared<const UsageNode>(std::move(reply)));
        // A successful load clears any earlier error.
        m_errorMessage.set(std::nullopt);
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    // Both the success and the error path reach this point, since the catch does not rethrow.
    --m_loads;
    m_isLoading.set(m_loads > 0);
}

Task<void> DiskUsageModel::loadIfEmpty() {
    // Any folder on screen, home or not, skips the load.
    if (*m_node) co_return;
    co_await load(m_home);
}

Task<void> DiskUsageModel::findLargeFiles() {
    m_isFindingLarge.set(true);
    ScanOptions options;
    options.categories = std::vector<CleanCategory>{CleanCategory::largeFiles};
    options.minSizeBytes = 1;
    // The threshold is read once here; changing it later does not affect a scan already under way.
    options.largeFileMinBytes = *m_largeThreshold;
    try {
        CleanPlan plan = co_await m_agent.call<BMMethod::Scan>(std::move(options));
        m_largePlan.set(std::move(plan));
        // A new plan has new ids, so the old selection is dropped.
        m_largeSelection.set({});
        m_errorMessage.set(std::nullopt);
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
    }
    m_isFindingLarge.set(false);
}

Task<void> DiskUsageModel::trashSelected() {
    if (!*m_largePlan || m_largeSelection->empty()) co_return;
    const CleanPlan& plan = **m_largePlan;
    // The plan reference points into m_largePlan, whose value is replaced below, so the id is
    // copied while it still refers to that plan.
    const std::string planID = plan.id;
    CleanRequest request;
    request.planID = planID;
    request.mode = CleanMode::trash;
    request.dryRun = false;
    request.userConfirmed = true;
    std::vector<std::string> reviewed;
    // Every plan item is reported as reviewed, and only the selected ones are requested. Selected
    // ids absent from the plan are never sent.
    for (const PlanItem& item : plan.items) {
        reviewed.push_back(item.id);
        if (m_largeSelection->contains(item.id)) request.itemIDs.push_back(item.id);
    }
    request.reviewedItemIDs = std::move(reviewed);
    try {
        OperationSummary operation = co_await m_agent.call<BMMethod::Clean>(std::move(request));
        m_lastOperation.set(std::move(operation));
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
        // After a failed clean, the plan, selection and folder stay as they were.
        co_return;
    }
    std::optional<CleanPlan> refreshed;
    try {
        // If the plan cannot be read again, refreshed stays empty and the list is cleared.
        CleanPlan stored = co_await m_agent.call<BMMethod::GetPlan>(planID);
        refreshed = std::move(stored);
    } catch (const BMError&) {
        // The plan has expired or gone: the list goes, the move's summary stays.
    }
    m_largePlan.set(std::move(refreshed));
    m_largeSelection.set({});
    // The folder is copied into a local pointer so that it stays valid across the reload, which
    // refreshes its sizes after the move. With no folder on screen, nothing is reloaded.
    if (const Node shown = *m_node) co_await load(shown->path);
}

void DiskUsageModel::toggle(const std::string& itemID) {
    m_largeSelection.update([&](IDs& selection) {
        // erase returns 0 when the id was absent, and only then is it inserted. Two toggles
        // restore the original set.
        if (!selection.erase(itemID)) selection.insert(itemID);
    });
}

std::vector<DiskUsageModel::Crumb> DiskUsageModel::breadcrumb() const {
    if (!*m_node) return {};
    return breadcrumb((*m_node)->path, m_home);
}

std::vector<DiskUsageModel::Crumb> DiskUsageModel::breadcrumb(const std::string& path,
                                                              const std::string& home) {
    // Only a folder at or below the home folder as a whole component: "/home/u2" is not under
    // "/home/u".
    if (home.empty() || !PathText::isAtOrUnder(path, home)) return {};
    std::vector<Crumb> crumbs{{"Home", home}};
    std::string running = home;
    // With home "/home/u" and path "/home/u/a/b", rest is "/a/b".
    std::string_view rest = std::string_view(path).substr(home.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Leading or doubled slashes give empty pieces, which are skipped. "/a/b" yields Home,
        // then a (/home/u/a), then b (/home/u/a/b). A path equal to home yields Home alone.
        if (piece.empty()) continue;
        running += "/";
        running += piece;
        crumbs.push_back({std::string(piece), running});
    }
    return crumbs;
}

std::string DiskUsageTexts::summary(const UsageNode& node) {
    // The placeholders are filled in order: size first, then the grouped count.
    return fillKey("%@ in %@ files",
                   {ByteCount::format(node.sizeBytes), client::Format::integer(node.fileCount)});
}

std::string_view DiskUsageTexts::rowSymbol(const UsageNode& child) {
    // A protected folder shows the lock, not the folder symbol.
    if (child.isProtected) return "lock.fill";
    return child.isDirectory ? "folder" : "doc";
}

bool DiskUsageTexts::opens(const UsageNode& child) {
    // This matches rowSymbol: only rows shown as "folder" open.
    return child.isDirectory && !child.isProtected;
}

std::string DiskUsageTexts::moved(const OperationSummary& operation) {
    // The count is written with std::to_string, without the grouping that summary's count gets.
    return fillKey(
        "Moved %lld file(s), %@, to the Trash.",
        {std::to_string(operation.doneCount), ByteCount::format(operation.trashedBytes)});
}

std::string DiskUsageTexts::trashTitle(std::size_t count) {
    return fillKey("Move %lld file(s) to the Trash?", {std::to_string(count)});
}

}  // namespace tidora::app

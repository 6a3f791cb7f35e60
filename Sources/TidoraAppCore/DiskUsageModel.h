#pragma once
// The disk-usage screen's model: the folder on screen with its direct entries (as the agent
// measured it), the way back to the home folder, and the large-file finder that moves chosen
// files to the Trash. One model for the application's whole run, so that leaving the screen and
// coming back shows the same folder and list. Its AgentApi is its own (default time-out 30 s).
//
// Main thread only. Operations never throw: a failed agent call leaves the agent's message in
// errorMessage. Nothing serialises overlapping loads: the reply that arrives last is shown.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/UsageNode.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

class DiskUsageModel {
public:
    using IDs = std::unordered_set<std::string>;
    // The folder on screen, shared with the views that list it so that none copies its entries.
    using Node = std::shared_ptr<const UsageNode>;

    struct Crumb {
        std::string name;
        std::string path;

        friend bool operator==(const Crumb&, const Crumb&) = default;
    };

    // `home` is the home folder as the agent names the paths below it (links resolved:
    // HomeFolder::resolvedPath() in the application). `agent` must outlive the model.
    DiskUsageModel(AgentApi& agent, std::string home);
    DiskUsageModel(const DiskUsageModel&) = delete;
    DiskUsageModel& operator=(const DiskUsageModel&) = delete;

    // Set only when the reply differs from the folder shown by value.
    const Observable<Node>& node() const { return m_node; }
    const Observable<bool>& isLoading() const { return m_isLoading; }
    Observable<std::optional<std::string>>& errorMessage() { return m_errorMessage; }
    const Observable<std::optional<std::string>>& errorMessage() const { return m_errorMessage; }
    Observable<std::int64_t>& largeThreshold() { return m_largeThreshold; }
    const Observable<std::int64_t>& largeThreshold() const { return m_largeThreshold; }
    const Observable<std::optional<CleanPlan>>& largePlan() const { return m_largePlan; }
    const Observable<IDs>& largeSelection() const { return m_largeSelection; }
    const Observable<bool>& isFindingLarge() const { return m_isFindingLarge; }
    const Observable<std::optional<OperationSummary>>& lastOperation() const {
        return m_lastOperation;
    }
    const std::string& home() const { return m_home; }

    // Shows the usage of `path`; on failure the folder on screen stays.
    Task<void> load(std::string path);
    // Loads the home folder unless a folder is already on screen (each time the screen shows).
    Task<void> loadIfEmpty();
    // The large files of at least largeThreshold bytes; the selection starts empty.
    Task<void> findLargeFiles();
    // Moves the selected large files to the Trash, then reads the plan and the folder again.
    // Makes no call without a plan or a selection.
    Task<void> trashSelected();
    // Adds the item's id to the selection, or removes it when it is there.
    void toggle(const std::string& itemID);

    // Home first, then one crumb per folder down to the one on screen; empty without a folder or
    // for a folder outside the home folder.
    std::vector<Crumb> breadcrumb() const;
    static std::vector<Crumb> breadcrumb(const std::string& path, const std::string& home);

    // The threshold choices: "500 MB", "1 GB", "5 GB" (decimal units).
    struct Threshold {
        std::string_view title;
        std::int64_t bytes;
    };
    static constexpr std::array<Threshold, 3> thresholds{
        {{"500 MB", 500'000'000}, {"1 GB", 1'000'000'000}, {"5 GB", 5'000'000'000}}};

private:
    AgentApi& m_agent;
    std::string m_home;
    // Loads under way; isLoading holds while any runs.
    int m_loads = 0;

    Observable<Node> m_node;
    Observable<bool> m_isLoading{false};
    Observable<std::optional<std::string>> m_errorMessage;
    Observable<std::int64_t> m_largeThreshold{1'000'000'000};
    Observable<std::optional<CleanPlan>> m_largePlan;
    Observable<IDs> m_largeSelection;
    Observable<bool> m_isFindingLarge{false};
    Observable<std::optional<OperationSummary>> m_lastOperation;
};

// The texts of the disk-usage screen.
namespace DiskUsageTexts {

// "%@ in %@ files": the folder's size and its file count with the locale's grouping.
std::string summary(const UsageNode& node);
// The symbol of a row of the entry list: "lock.fill" for a protected entry, "folder", "doc".
std::string_view rowSymbol(const UsageNode& child);
// A double click or "Open in Tidora" opens a folder that is not protected.
bool opens(const UsageNode& child);
// "Moved %lld file(s), %@, to the Trash."
std::string moved(const OperationSummary& operation);
// "Move %lld file(s) to the Trash?"
std::string trashTitle(std::size_t count);

inline constexpr std::string_view protectedTitle = "Protected";
inline constexpr std::string_view protectedDescription =
    "Tidora shows the size of protected folders, not their contents.";
inline constexpr std::string_view measuring =
    "Measuring your home folder\u2026 (the first time can take a few minutes)";
inline constexpr std::string_view noLargeFiles = "No files that big outside ~/Library.";
inline constexpr std::string_view trashMessage = "They stay in the Trash until you empty it.";

}  // namespace DiskUsageTexts

}  // namespace tidora::app

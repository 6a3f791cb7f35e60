#pragma once
// The clean-up road of the clean-up model: the last plan, the user's selection and action
// choices, the review filters, a running scan or clean and what it shows, and the user's rules
// and excluded folders as they change the plan. Main thread only.
//
// A scan and a clean never run together; a clean sends only ids of items the plan holds, and
// names as reviewed what the review list showed plus the selection; an "always" rule selects only
// an item the plan holds; progress polled after a clean has ended is dropped; a clean's follow-up
// reads the plan, the history and the quarantine again.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "BMCoding/RawEnum.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/ScanProgress.h"
#include "TidoraAppCore/CleanContext.h"
#include "TidoraAppCore/CleaningSettingsModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/OperationHistory.h"
#include "TidoraAppCore/QuarantineModel.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

// The review list's filter by autonomy; the raw value is the label screens show.
struct SafetyFilterCases {
    enum Value : int { all, safe, review };
    static constexpr std::array<std::string_view, 3> raws{"All", "Safe", "Needs review"};
    static constexpr std::string_view typeName = "SafetyFilter";
};
using SafetyFilter = RawEnum<SafetyFilterCases>;

class CleanRoad {
public:
    enum class Phase { idle, scanning, reviewing, cleaning, finished };

    using IDs = std::unordered_set<std::string>;

    // All must outlive the road.
    CleanRoad(CleanContext& context, OperationHistory& history, QuarantineModel& quarantine,
              CleaningSettingsModel& settings)
        : m_context(context), m_history(history), m_quarantine(quarantine), m_settings(settings) {}
    CleanRoad(const CleanRoad&) = delete;
    CleanRoad& operator=(const CleanRoad&) = delete;

    // ---- State. Screens write selection and the filters directly; the rest changes only
    // through the operations.
    const Observable<Phase>& phase() const { return m_phase; }
    const Observable<std::optional<CleanPlan>>& plan() const { return m_plan; }
    // The latest progress of the running or last scan; never cleared.
    const Observable<std::optional<ScanProgress>>& progress() const { return m_progress; }
    Observable<IDs>& selection() { return m_selection; }
    const Observable<IDs>& selection() const { return m_selection; }
    // Item id to the action the user chose instead of the item's default; never the default.
    const Observable<std::map<std::string, ItemAction>>& actionOverrides() const {
        return m_actionOverrides;
    }
    Observable<SafetyFilter>& safetyFilter() { return m_safetyFilter; }
    Observable<std::optional<CleanCategory>>& categoryFilter() { return m_categoryFilter; }
    const Observable<std::optional<CleanCategory>>& categoryFilter() const {
        return m_categoryFilter;
    }
    // The categories of a running rescan; empty otherwise.
    const Observable<std::set<CleanCategory>>& rescanning() const { return m_rescanning; }
    const Observable<std::optional<CleanProgress>>& cleanProgress() const {
        return m_cleanProgress;
    }
    const Observable<IDs>& cleanQueue() const { return m_cleanQueue; }
    const Observable<IDs>& cleanedIDs() const { return m_cleanedIDs; }

    // ---- Scan and selection.
    // A full scan with the default options.
    Task<void> scan();
    // Rescans `categories` of the current plan; a full scan without a plan or categories.
    Task<void> rescan(std::vector<CleanCategory> categories);
    // The scan road: returns at once while a scan or a clean runs.
    Task<void> runScan(ScanOptions options, std::set<CleanCategory> partial);
    // The options of a plain scan: default categories, items of 1 byte and more.
    static ScanOptions defaultScanOptions();

    void toggle(const PlanItem& item);
    // Back to reviewing when a plan is held.
    void reviewRemaining();

    // The derived lists point into the plan: valid until the plan next changes. Each is worked
    // out again only when one of its inputs has changed.
    // The plan's items in the selection, in plan order; empty without a plan.
    const std::vector<const PlanItem*>& selectedItems() const;
    std::int64_t selectedBytes() const;
    std::int64_t selectedBytes(CleanCategory category) const;
    // The review list: while cleaning, the queued items not yet cleaned; otherwise the plan's
    // items that pass both filters; plan order. What it shows counts as reviewed for the plan.
    const std::vector<const PlanItem*>& visibleItems() const;
    // The status of the item in the running clean's progress (the latest entry), if any.
    std::optional<ItemStatus> cleanStatus(std::string_view itemID) const;

    // ---- Cleaning, rules, exclusion.
    ItemAction action(const PlanItem& item) const;
    void setAction(ItemAction action, const PlanItem& item);
    // Cleans the selected items of the plan; returns when the clean and its follow-up reads
    // have ended. Does nothing without a plan, without selected items of the plan, or while
    // another clean runs. A scan may run meanwhile: when it ends first, its plan is taken but the
    // phase stays with the clean.
    Task<void> clean(CleanMode mode);
    Task<void> setPreference(PreferenceAction action, PlanItem item);
    // Adds the folder to the excluded folders through the queued settings saves; its items leave
    // the plan and the selection.
    Task<void> exclude(std::string folder);

    // How long a poll waits and a finished clean stays shown.
    static constexpr std::chrono::milliseconds scanPollInterval{250};
    static constexpr std::chrono::milliseconds cleanPollInterval{250};
    static constexpr std::chrono::milliseconds finishedCleanShown{700};

private:
    // Sets the fields of the failure rule of the scan road.
    void scanFailed(const std::string& message, Phase before);
    void takeScannedPlan(CleanPlan plan);
    // The ids of the review list seen for the plan, and the selection, in plan order.
    std::vector<std::string> reviewedItemIDs(const CleanPlan& plan) const;
    void showCleanProgress(CleanProgress progress);
    void endClean();
    Task<void> followClean(std::string planID);
    Task<void> finishClean(std::string planID, OperationSummary operation, std::uint64_t clean);
    // The plan without the items `drop` names, or the plan unchanged when none is named.
    void rebuildPlanWithout(const IDs& drop);

    CleanContext& m_context;
    OperationHistory& m_history;
    QuarantineModel& m_quarantine;
    CleaningSettingsModel& m_settings;

    Observable<Phase> m_phase{Phase::idle};
    Observable<std::optional<CleanPlan>> m_plan;
    Observable<std::optional<ScanProgress>> m_progress;
    Observable<IDs> m_selection;
    Observable<std::map<std::string, ItemAction>> m_actionOverrides;
    Observable<SafetyFilter> m_safetyFilter{SafetyFilter::all};
    Observable<std::optional<CleanCategory>> m_categoryFilter;
    Observable<std::set<CleanCategory>> m_rescanning;
    Observable<std::optional<CleanProgress>> m_cleanProgress;
    Observable<IDs> m_cleanQueue;
    Observable<IDs> m_cleanedIDs;

    TaskHandle m_follower;
    // Counts cleans started, so that a clean's follow-up reads, which end after it, never clear
    // the progress of a clean started meanwhile.
    std::uint64_t m_cleansStarted = 0;

    // Derived lists, kept with the revisions of the inputs they were worked out from.
    struct Derived {
        std::vector<std::uint64_t> inputs;
        std::vector<const PlanItem*> items;
    };
    mutable Derived m_selected;
    mutable Derived m_visible;
    // The ids the review list has shown for the plan of m_reviewedPlanID.
    mutable std::string m_reviewedPlanID;
    mutable IDs m_reviewed;
};

}  // namespace tidora::app

#pragma once
// The application's one clean-up model, shared by every screen and window: the last plan, the
// user's selection and action choices, the review filters, a running scan or clean and what it
// shows, the operation history, the quarantine and its purge, the schedule and the cleaning
// settings. It holds nothing of the system's state: every value comes from the agent and every
// change goes to it, through the model's own AgentApi (default time-out 30 s).
//
// Main thread only. The asynchronous operations are tasks that the screens start (as roots that
// nobody cancels, or bound to a screen); they interleave where they wait. Failures of agent calls
// end as the agent's message in errorMessage, or are ignored where polls and follow-up reads fail.
//
// Where the plain design would misbehave this model does the sound thing instead: a scan and
// a clean never run together; a clean sends only ids of items the plan holds, and names as
// reviewed what the review list showed plus the selection; an "always" rule selects only an item
// the plan holds; progress polled after a clean has ended is dropped; the automatic clean is
// followed until 30 polls in a row fail; the purge follow-up is the model's own task, so its pauses
// hold whatever becomes of its caller; cleaning-settings saves are queued.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"
#include "BMProtocol/ScanProgress.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/SaveQueue.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

// The review list's filter by autonomy; the raw value is the label screens show.
struct SafetyFilterCases {
    enum Value : int { all, safe, review };
    static constexpr std::array<std::string_view, 3> raws{"All", "Safe", "Needs review"};
    static constexpr std::string_view typeName = "SafetyFilter";
};
using SafetyFilter = RawEnum<SafetyFilterCases>;

class CleanModel {
public:
    enum class Phase { idle, scanning, reviewing, cleaning, finished };

    using IDs = std::unordered_set<std::string>;
    // The volume capacity of the home folder, read on the main thread (DiskCapacity::current in
    // the application).
    using CapacityReader = std::function<std::optional<DiskCapacity>()>;

    // Reads the capacity once; no agent call. `executor` runs the model's own tasks (the clean's
    // progress follower, the purge follow-up); both must outlive the model.
    CleanModel(MainExecutor& executor, AgentApi& agent, CapacityReader capacityReader);
    CleanModel(const CleanModel&) = delete;
    CleanModel& operator=(const CleanModel&) = delete;

    // ---- State. Screens write selection, the filters, errorMessage, history, quarantine and
    // cleaningSettings directly; the rest changes only through the operations.
    const Observable<Phase>& phase() const { return m_phase; }
    const Observable<std::optional<CleanPlan>>& plan() const { return m_plan; }
    // The latest progress of the running or last scan; never cleared.
    const Observable<std::optional<ScanProgress>>& progress() const { return m_progress; }
    const Observable<std::optional<DiskCapacity>>& capacity() const { return m_capacity; }
    Observable<IDs>& selection() { return m_selection; }
    const Observable<IDs>& selection() const { return m_selection; }
    // Item id to the action the user chose instead of the item's default; never the default.
    const Observable<std::map<std::string, ItemAction>>& actionOverrides() const {
        return m_actionOverrides;
    }
    Observable<CleaningSettings>& cleaningSettings() { return m_cleaningSettings; }
    const Observable<CleaningSettings>& cleaningSettings() const { return m_cleaningSettings; }
    Observable<SafetyFilter>& safetyFilter() { return m_safetyFilter; }
    Observable<std::optional<CleanCategory>>& categoryFilter() { return m_categoryFilter; }
    const Observable<std::optional<CleanCategory>>& categoryFilter() const {
        return m_categoryFilter;
    }
    const Observable<std::optional<OperationSummary>>& lastOperation() const {
        return m_lastOperation;
    }
    Observable<std::vector<OperationSummary>>& history() { return m_history; }
    Observable<std::optional<std::string>>& errorMessage() { return m_errorMessage; }
    const Observable<std::optional<std::string>>& errorMessage() const { return m_errorMessage; }
    Observable<std::vector<QuarantinedItem>>& quarantine() { return m_quarantine; }
    const Observable<std::vector<QuarantinedItem>>& quarantine() const { return m_quarantine; }
    const Observable<std::optional<ScheduleStatus>>& schedule() const { return m_schedule; }
    const Observable<bool>& isUpdatingQuarantine() const { return m_isUpdatingQuarantine; }
    // A running purge, and a finished one for 2 s.
    const Observable<std::optional<PurgeStatus>>& purge() const { return m_purge; }
    // The categories of a running rescan; empty otherwise.
    const Observable<std::set<CleanCategory>>& rescanning() const { return m_rescanning; }
    const Observable<std::optional<CleanProgress>>& cleanProgress() const {
        return m_cleanProgress;
    }
    const Observable<IDs>& cleanQueue() const { return m_cleanQueue; }
    const Observable<IDs>& cleanedIDs() const { return m_cleanedIDs; }
    // The model's agent, for screens that call it directly.
    AgentApi& client() { return m_agent; }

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

    // ---- Cleaning, undo, rules, exclusion, schedule.
    ItemAction action(const PlanItem& item) const;
    void setAction(ItemAction action, const PlanItem& item);
    // Cleans the selected items of the plan; returns when the clean and its follow-up reads
    // have ended. Does nothing without a plan, without selected items of the plan, or while
    // another clean runs. A scan may run meanwhile: when it ends first, its plan is taken but the
    // phase stays with the clean.
    Task<void> clean(CleanMode mode);
    Task<void> undo(std::string operationID);
    Task<void> setPreference(PreferenceAction action, PlanItem item);
    Task<void> exclude(std::string folder);
    // The Settings screen's save: once the saves before it have ended, `change` applied to the
    // settings the agent answered last is sent and the answer kept; then the schedule status and
    // the quarantine are read again and a purge the agent may have started is followed. A
    // refusal's message goes to errorMessage, the settings stay, and nothing follows.
    Task<void> saveCleaningSettings(std::function<void(CleaningSettings&)> change);
    Task<void> loadScheduleStatus();
    Task<void> runScheduledCleanNow();

    // ---- Quarantine and purge.
    std::int64_t quarantineBytes() const;
    Task<void> restoreQuarantined(std::vector<QuarantineReference> references);
    Task<void> purgeQuarantined(std::vector<QuarantineReference> references);
    // The done, quarantined items of an operation, in its order.
    static std::vector<QuarantineReference> quarantinedReferences(
        const OperationSummary& operation);
    // Follows the agent's purge until 2 s after it has ended; at most one follow-up runs, and a
    // caller that finds one running returns at once.
    Task<void> followPurge();

    // ---- Reads of the window's start-up pass.
    // The quarantine list; a failure's message goes to errorMessage.
    Task<void> loadQuarantine();
    // The cleaning settings; a failure is ignored.
    Task<void> loadCleaningSettings();

    // How long a poll waits, a finished clean stays shown, a purge is followed; and how many
    // failed polls of the automatic clean in a row end its follow-up.
    static constexpr std::chrono::milliseconds scanPollInterval{250};
    static constexpr std::chrono::milliseconds cleanPollInterval{250};
    static constexpr std::chrono::milliseconds finishedCleanShown{700};
    static constexpr std::chrono::milliseconds purgePollInterval{400};
    static constexpr std::chrono::milliseconds finishedPurgeShown{2000};
    static constexpr std::chrono::milliseconds schedulePollInterval{1000};
    static constexpr int scheduleFailuresTolerated = 30;
    static constexpr std::int64_t historyLimit = 50;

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
    Task<void> refreshHistory();
    Task<void> refreshQuarantine();
    Task<void> refreshLastOperation();
    Task<void> purgeLoop(std::shared_ptr<Latch> done);
    // The plan without the items `drop` names, or the plan unchanged when none is named.
    void rebuildPlanWithout(const IDs& drop);
    void readCapacity() { m_capacity.set(m_readCapacity()); }

    MainExecutor& m_executor;
    AgentApi& m_agent;
    CapacityReader m_readCapacity;

    Observable<Phase> m_phase{Phase::idle};
    Observable<std::optional<CleanPlan>> m_plan;
    Observable<std::optional<ScanProgress>> m_progress;
    Observable<std::optional<DiskCapacity>> m_capacity;
    Observable<IDs> m_selection;
    Observable<std::map<std::string, ItemAction>> m_actionOverrides;
    Observable<CleaningSettings> m_cleaningSettings{CleaningSettings::default_};
    Observable<SafetyFilter> m_safetyFilter{SafetyFilter::all};
    Observable<std::optional<CleanCategory>> m_categoryFilter;
    Observable<std::optional<OperationSummary>> m_lastOperation;
    Observable<std::vector<OperationSummary>> m_history;
    Observable<std::optional<std::string>> m_errorMessage;
    Observable<std::vector<QuarantinedItem>> m_quarantine;
    Observable<std::optional<ScheduleStatus>> m_schedule;
    Observable<bool> m_isUpdatingQuarantine{false};
    Observable<std::optional<PurgeStatus>> m_purge;
    bool m_followingPurge = false;
    Observable<std::set<CleanCategory>> m_rescanning;
    Observable<std::optional<CleanProgress>> m_cleanProgress;
    Observable<IDs> m_cleanQueue;
    Observable<IDs> m_cleanedIDs;

    TaskHandle m_follower;
    // Counts cleans started, so that a clean's follow-up reads, which end after it, never clear
    // the progress of a clean started meanwhile.
    std::uint64_t m_cleansStarted = 0;
    SaveQueue<CleaningSettings> m_settingsSaves{m_cleaningSettings};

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

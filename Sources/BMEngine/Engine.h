#pragma once
// The agent's engine: every operation the agent offers on the disk and on what it remembers (scans,
// cleans, undo, user rules and learning, the automation policy, settings and the automatic clean,
// applications, disk usage, the quarantine and approval requests). The request handler and the
// agent's timers call it, each request from a thread of its own.
//
// What changes while the agent runs lives in components, each with its state and lock of its own:
// the plans (PlanStore), background scans (ScanJobs), the trackers of running cleans
// (CleanTrackers), the walks that scans asked for at the same time share (ScanWalks), disk-usage
// indexes (DiskUsageCache), approval requests (ApprovalBook, under the
// engine's own mutex), the purge worker (PurgeWorker) and the automatic clean's flag
// (ScheduledCleanRun). Long work (the scanner, the searches, the executor's items, the history
// database) runs with no lock held, so progress queries and other requests are answered while a
// scan or clean runs, and two operations may interleave. Collaborators fixed at construction are
// never changed and are used without a lock; each is safe to use from several threads.
//
// Each topic's operations live in a source file of their own: Engine.cpp (construction, plans,
// rules), EngineScan.cpp, EngineRules.cpp, EngineLearning.cpp, EngineOffload.cpp, EngineClean.cpp,
// EngineUndo.cpp, EngineAutomation.cpp, EngineSettings.cpp, EngineSchedule.cpp, EngineApps.cpp,
// EngineQuarantine.cpp, EngineApprovals.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Approvals/ApprovalBook.h"
#include "BMEngine/Apps/AppInventory.h"
#include "BMEngine/Disk/DiskUsageCache.h"
#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Execute/CleanTrackers.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/PurgeWorker.h"
#include "BMEngine/Learning/PlanLearning.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Scan/ScanJobs.h"
#include "BMEngine/Scan/ScanTargets.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMEngine/Scan/ScanWalks.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMEngine/Schedule/ScheduledCleanRun.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/BMProtocol.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

// The agent's cloud service (Cloud/CloudService.h). Without one, items on the cloud drive cannot
// be put back ("tdDrive is not available").
class CloudService;

class Engine {
public:
    struct Configuration {
        // Seconds a stored plan stays usable after its creation.
        double planLifetime = 1'800;
        // Most plans held at once.
        int maxPlans = 10;
        // Seconds an approval request stays pending.
        double approvalLifetime = 600;
    };

    // Every "now" of the engine; called from any thread.
    using Clock = std::function<Date()>;
    // Which of the given bundle identifiers the system still knows as installed applications.
    using AppLocator = ScanTargets::AppLocator;
    // The bundle identifiers of the applications running now, in any letter case.
    using RunningAppsQuery = std::function<std::set<std::string>()>;
    // Shows a new approval request to the user.
    using ApprovalPresenter = std::function<void(const std::string& approvalID)>;
    // The moments around a change of the disk: a clean's move announced in the history and not yet
    // made; then, made and not yet recorded: a clean's item finished (moved or removed), a recorded
    // item put back, a quarantined item detached for the purge.
    enum class Checkpoint { itemAnnounced, itemFinished, itemRestored, itemDetached };
    // Told each checkpoint on the working thread as it passes.
    using CheckpointObserver = std::function<void(Checkpoint)>;

    // What the engine is made of. The functions may be called from any thread, several at once.
    struct Services {
        std::vector<CleaningRule> rules;
        SafetyGuard safety;
        // Absolute path of the quarantine folder.
        std::string quarantineRoot;
        // Absent when the history database could not be opened.
        std::shared_ptr<OperationStore> store{};
        // Absent: the applications of "/Applications" and of the home folder's "Applications".
        std::optional<AppInventory> inventory{};
        // Absent: no application is known to the system beyond the inventory.
        AppLocator appLocator{};
        // Absent: no application runs.
        RunningAppsQuery runningApps{};
        ApprovalPresenter presentApproval{};
        // Absent: Docker as found for the policy's home folder.
        std::optional<DockerFinder> docker{};
        // The agent's cloud service; absent, nothing is moved to or brought back from the drive.
        std::shared_ptr<CloudService> cloud{};
        // What moves items to the cloud drive; absent: the cloud service.
        std::shared_ptr<CloudMover> cloudMover{};
        Configuration configuration{};
        // Absent: the system's clock.
        Clock clock{};
        // Absent: DiskUsageIndex::build; tests count and hold builds with it.
        DiskUsageCache::Builder buildUsageIndex{};
        // Absent: nothing is told; crash tests stop the process at a chosen checkpoint with it.
        CheckpointObserver checkpoint{};
    };

    // Never fails.
    explicit Engine(Services services);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- components ----------------------------------------------------------------------------
    // Each is safe to use from any thread; the engine's operations below are what clients call.

    PlanStore& plans() { return m_plans; }
    DiskUsageCache& diskUsageCache() { return m_usage; }
    PurgeWorker& purgeWorker() { return m_purge; }
    ScanWalks& scanWalks() { return m_walks; }
    ScheduledCleanRun& scheduledClean() { return m_scheduledClean; }
    ScanJobs& scanJobs() { return m_scanJobs; }
    const std::shared_ptr<CloudService>& cloud() const { return m_cloud; }

    // ---- plans and scans -----------------------------------------------------------------------

    // The engine's path rules, then the nine rules without paths.
    std::vector<CleaningRule> listRules() const;
    // A stored plan whose expiry lies after now. Throws plan_expired (and forgets the plan) or
    // plan_not_found.
    CleanPlan plan(const std::string& id);
    // Checks a rescan's base plan and categories; throws what plan() throws, or invalid_request.
    void validate(const ScanOptions& options);
    // The categories a scan with these options reports progress for, in category order.
    std::vector<CleanCategory> scanCategories(const ScanOptions& options) const;
    // Scans and stores the plan. Never fails; does not finish the tracker (its caller does). Scans
    // with equal options asked for at the same time share one walk (ScanWalks); `walkOver`, when
    // given, is called once the walk is over, before this scan makes its plan.
    CleanPlan scan(const ScanOptions& options, ScanTracker* tracker = nullptr,
                   const std::function<void()>& walkOver = {});
    // The items as the cleaning settings have them: with quarantineReviewItems, a deletion that
    // needs confirmation becomes a quarantine (a Docker build cache excepted).
    static std::vector<PlanItem> applyCleaningSettings(std::vector<PlanItem> items,
                                                       const CleaningSettings& settings);
    // Validates, then starts the scan on a thread of its own and returns its first progress.
    ScanProgress startScan(const ScanOptions& options);
    // Throws plan_not_found "No scan <id> (scans are kept for an hour)" for an unknown id.
    ScanProgress scanProgress(const std::string& id);

    // ---- user rules, learning and the cloud offload plan -----------------------------------------

    std::vector<UserPreference> preferences();
    UserPreference setPreference(const std::string& path, PreferenceAction action,
                                 const std::optional<std::string>& note);
    // The rules left after the removal; throws preference_not_found for an unknown id.
    std::vector<UserPreference> removePreference(const std::string& id);
    std::vector<LearnedPattern> learnedPatterns(std::int64_t limit);
    // The first 200 learned patterns after forgetting.
    std::vector<LearnedPattern> forget(const std::string& patternKey);
    // A stored plan of 1 to 500 files or folders the user picked to move to the cloud drive.
    CleanPlan cloudOffloadPlan(const std::vector<std::string>& paths);

    // ---- clean, history, undo ------------------------------------------------------------------

    // Cleans items of a stored plan one by one, recording the operation as it runs. A real clean
    // without a history database is refused before anything is touched.
    OperationSummary clean(const CleanRequest& request, const ClientInfo& actor);
    // The running clean's progress, or the idle record when none runs on the plan.
    CleanProgress cleanProgress(const std::string& planID);
    std::vector<OperationSummary> history(std::int64_t limit);
    OperationSummary operation(const std::string& id);
    OperationSummary undo(const std::string& operationID);
    // Puts back the restorable items of an operation (only those named, when ids are given) and
    // returns the operation as stored afterwards, except that an item it could not put back is
    // answered as failed, with the reason, and `restorable` then says whether an undo can try
    // again. The record keeps such an item as it was, with the reason, to be tried again.
    OperationSummary restore(const std::string& operationID,
                             const std::optional<std::set<std::string>>& itemIDs);

    // ---- automation policy ---------------------------------------------------------------------

    // The stored settings, or the defaults when they cannot be read.
    AutomationSettings automationSettings();
    AutomationSettings setAutomationSettings(const AutomationSettings& settings);
    // Throws not_permitted at level read_only; `action` completes the message ("cleaning").
    void requireWritable(const std::string& action);
    // The clean of a client other than the application, held to the automation settings.
    OperationSummary cleanForClient(const CleanRequest& request, const ClientInfo& actor);
    // The overrides a client may use: none turns an item into a deletion unless its default
    // action already is deletion.
    std::optional<std::map<std::string, ItemAction>> safeOverrides(const CleanRequest& request);

    // ---- cleaning settings and the automatic clean ------------------------------------------------

    // The stored settings, or the defaults when they cannot be read.
    CleaningSettings cleaningSettings();
    // Normalises and stores the settings and returns them as stored; a shorter quarantine period
    // purges what it expires at once. Throws storage_unavailable, and normalize's refusal
    // (nothing is stored then).
    CleaningSettings setCleaningSettings(const CleaningSettings& settings);
    // The settings with the day counts clamped and the excluded folders expanded, resolved,
    // de-duplicated and sorted. Throws invalid_request "At most 200 excluded folders" when more
    // than 200 remain.
    CleaningSettings normalize(const CleaningSettings& settings) const;
    // Seconds a quarantined item is kept: the stored day count (clamped to its range) or 7 days.
    double quarantineRetention();
    // Never fails: an unreadable stored state counts as the fresh one.
    ScheduleStatus scheduleStatus();
    // Runs the automatic clean when it is due and nothing else runs it; its summary, or nothing.
    std::optional<OperationSummary> runScheduledCleanIfDue();
    // Starts the automatic clean on a thread of the engine's unless one runs; answers at once.
    ScheduleStatus startScheduledClean();

    // ---- applications, disk usage ----------------------------------------------------------------

    // The installed applications with their running state, in the inventory's order. Never fails.
    std::vector<InstalledApp> listApps(const AppListOptions& options);
    // A stored plan that trashes the application's bundle and quarantines its leftovers. Throws
    // app_not_found, ambiguous_app or cannot_uninstall.
    CleanPlan uninstallPlan(const std::string& app);
    // See DiskUsageCache::usage.
    UsageNode diskUsage(const std::string& path);

    // ---- quarantine and purge -------------------------------------------------------------------

    // What the quarantine holds, oldest operation first. Throws storage_unavailable.
    std::vector<QuarantinedItem> quarantine();
    // Puts the named items back, operation by operation; the quarantine afterwards.
    std::vector<QuarantinedItem> restoreQuarantined(
        const std::vector<QuarantineReference>& references);
    // Detaches the named items for the purge worker (Docker objects are removed at once); the
    // quarantine afterwards, without them.
    std::vector<QuarantinedItem> purgeQuarantined(
        const std::vector<QuarantineReference>& references);
    PurgeStatus purgeStatus() const;
    // Detaches the items of operations made before the retention period; how many. Never fails.
    std::int64_t purgeExpiredQuarantine();
    // A folder of the quarantine that no stored operation names: its history was lost (a file
    // emptied or deleted while the agent was stopped). Its items cannot be listed, restored or
    // purged, and nothing removes it.
    struct UnrecordedFolder {
        std::string path;
        // Allocated bytes of its files.
        std::int64_t bytes = 0;
        friend bool operator==(const UnrecordedFolder&, const UnrecordedFolder&) = default;
    };
    // The operation folders of the quarantine (the purge folder aside) that the history does not
    // name, in name order. Nothing without a history store, or when it cannot be read.
    std::vector<UnrecordedFolder> unrecordedQuarantineFolders();
    // Why a real clean would now be refused for the history (storage_unavailable); nothing when
    // it would not. A cheap look at the database as it is now.
    std::optional<std::string> historyProblem() const;

    // ---- approval requests ----------------------------------------------------------------------

    // Files a clean for the user to approve and shows it to them; returns it pending. Throws
    // not_permitted below level with_approval, invalid_request for a dry run, and what the plan
    // lookup and the validation throw.
    ApprovalRequest requestApproval(const CleanRequest& request,
                                    const std::optional<std::string>& title,
                                    const std::optional<std::string>& note,
                                    const ClientInfo& actor);
    // The request, once it has left pending or after waitSeconds (0 to 120) of system time;
    // waits with the engine released. Throws approval_not_found.
    ApprovalRequest approval(const std::string& id, std::int64_t waitSeconds);
    // The pending requests, oldest first.
    std::vector<ApprovalRequest> pendingApprovals();
    // The user's decision; approving runs the stored clean once, as the requesting client. A
    // request no longer pending (or being resolved) comes back unchanged. Throws
    // approval_not_found.
    ApprovalRequest resolveApproval(const std::string& id, bool approve);

private:
    using Lock = std::unique_lock<std::mutex>;

    // The history database, or storage_unavailable "History database is unavailable".
    OperationStore& requireStore() const;
    // Runs a history read or write; a BMError passes unchanged, any other failure becomes
    // storage_unavailable with its description.
    template <class Work>
    static auto storeCall(Work&& work) -> decltype(work());
    // The user's never rules' paths; none when they cannot be read.
    std::vector<std::string> neverRulePaths();

    // A scan's walk: its five branches, the merge, the user's exclusions and rules, learning and
    // the cleaning settings. Shared by the scans with equal options asked for at the same time.
    ScanWalks::Walked walk(const ScanOptions& options, ScanTracker* tracker);
    // A scan's own steps after its walk: rescan merge, order, store.
    CleanPlan finishScan(const ScanOptions& options, const CleaningSettings& settings,
                         Date startedAt, std::vector<PlanItem> items,
                         std::vector<SkipNote> skipped);

    // The client's request as the policy lets it run: unconfirmed, overrides filtered, and mode
    // delete applying deletion only to items whose default action is deletion.
    CleanRequest clientRequest(const CleanRequest& request);

    // A clean's steps after its loop: the plan shrunk by what was done, and the changed paths noted
    // for disk usage.
    void noteCleaned(const std::string& planID, const OperationSummary& summary);
    // A restore's answer: the stored operation, with the items it could not put back as failed.
    static OperationSummary answered(const OperationSummary& stored,
                                     const std::set<std::string>& notRestored);
    // Feeds the learner what a finished clean teaches; never fails.
    void learnFrom(const CleanRequest& request, const CleanPlan& plan,
                   const OperationSummary& summary, const ClientInfo& actor);

    // Settles a quarantined Docker object: removed (purged) or kept in Docker (restored). False
    // for anything else. Throws when its record cannot be updated.
    bool finishDockerQuarantine(const std::string& operationID, const OperationItem& item,
                                OperationStore& store);
    // Counts a detached item into the purge's progress.
    void noteDetached(std::int64_t sizeBytes);
    // The automatic clean itself; the caller has taken the running flag, which it gives back.
    std::optional<OperationSummary> performScheduledClean();

    // ---- collaborators, fixed at construction --------------------------------------------------
    const std::vector<CleaningRule> m_rules;
    const SafetyGuard m_safety;
    const std::string m_home;
    const Configuration m_configuration;
    const Clock m_clock;
    const CheckpointObserver m_checkpoint;
    const ScanTargets::RunningAppsQuery m_runningApps;
    const ApprovalPresenter m_presentApproval;
    const Scanner m_scanner;
    const ScanTargets m_targets;
    const Executor m_executor;
    const std::shared_ptr<OperationStore> m_store;
    const AppInventory m_inventory;
    const std::shared_ptr<CloudService> m_cloud;
    const std::shared_ptr<CloudMover> m_cloudMover;
    const PlanLearning m_learning;

    // ---- components with state ------------------------------------------------------------------
    // Declared after what they use and in the order they may call each other, so that the threads
    // of the last ones end first, while everything they use is still there.

    PlanStore m_plans{m_configuration.planLifetime, m_configuration.maxPlans, m_clock};
    CleanTrackers m_cleanTrackers;
    DiskUsageCache m_usage;

    // Guards the approval requests.
    mutable std::mutex m_mutex;
    // Approval requests and the cleans they stand for; guarded by m_mutex.
    ApprovalBook m_approvals{m_configuration.approvalLifetime};
    // Restores and purges of stored items run one at a time, each from reading the records to
    // writing the last outcome, so that no two of them act on the same item. Taken before m_mutex.
    std::mutex m_storedItemsWork;

    // Removes what lies in the quarantine's purge folder; notes the quarantine folder as changed
    // for the disk-usage indexes after each run.
    PurgeWorker m_purge{m_executor.purgingRoot(),
                        [this] { m_usage.noteChanges({m_executor.quarantineRoot}); }};
    // The automatic clean's running flag and the thread of a run the application started.
    ScheduledCleanRun m_scheduledClean;
    // The walks of scans, shared by scans asked for at the same time; at most two run at once.
    ScanWalks m_walks{
        [this](const ScanOptions& options, ScanTracker* tracker) { return walk(options, tracker); },
        2};
    // Background scans, whose threads use everything above.
    ScanJobs m_scanJobs{m_clock};
};

}  // namespace tidora

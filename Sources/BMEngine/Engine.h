#pragma once
// The agent's engine: the one owner of what changes while the agent runs (plans, background scans,
// clean progress, the latest project search, disk-usage changes) and of every operation on it:
// scans, cleans, undo, user rules and learning, the automation policy. The request handler and the
// agent's timers call it, each request from a thread of its own.
//
// Serialisation: one mutex guards the changing state below. Every operation takes it only to read
// or change that state; long work (the scanner, the finders, the executor's items, the history
// database, the running-applications query) runs with it released and reads the state again
// afterwards. So progress queries and other requests are answered while a scan or clean runs, and
// two operations may interleave between those points. Collaborators fixed at construction are never
// changed and are used without the lock; each is safe to use from several threads.
//
// Each topic's operations live in a source file of their own: Engine.cpp (construction, plan store,
// rules), EngineScan.cpp, EngineTargets.cpp, EngineRules.cpp, EngineLearning.cpp, EngineOffload.cpp,
// EngineClean.cpp, EngineUndo.cpp, EngineAutomation.cpp, EngineSettings.cpp, EngineSchedule.cpp,
// EngineApps.cpp, EngineUsage.cpp, EngineQuarantine.cpp, EngineApprovals.cpp. Approval requests,
// the purge worker and the automatic clean's flag live in components of their own (last members).

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Approvals/ApprovalBook.h"
#include "BMEngine/Apps/AppInventory.h"
#include "BMEngine/Disk/DiskUsageIndex.h"
#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Disk/ProjectArtifactFinder.h"
#include "BMEngine/Execute/CleanTracker.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/PurgeWorker.h"
#include "BMEngine/Learning/DecisionEvent.h"
#include "BMEngine/Learning/Learner.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMEngine/Schedule/ScheduledCleanRun.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/BMProtocol.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

// The agent's cloud service. It does not exist yet: the engine is always built without one, and
// items on the cloud drive cannot be put back ("tdDrive is not available").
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
    using AppLocator = std::function<std::set<std::string>(const std::vector<std::string>& bundleIdentifiers)>;
    // The bundle identifiers of the applications running now (lower-cased).
    using RunningAppsQuery = std::function<std::set<std::string>()>;
    // Shows a new approval request to the user.
    using ApprovalPresenter = std::function<void(const std::string& approvalID)>;

    // Never fails. Without an inventory: the applications of "/Applications" and of the home
    // folder's "Applications"; without a Docker finder: one for the policy's home folder. The
    // functions may be called from any thread, several at once. `store` is absent when the history
    // database could not be opened; `cloud` is always absent for now (see CloudService above).
    Engine(std::vector<CleaningRule> rules, SafetyGuard safety, std::string quarantineRoot,
           std::shared_ptr<OperationStore> store, std::optional<AppInventory> inventory, AppLocator appLocator,
           RunningAppsQuery runningApps, ApprovalPresenter presentApproval, std::optional<DockerFinder> docker,
           std::shared_ptr<CloudService> cloud, std::shared_ptr<CloudMover> cloudMover,
           Configuration configuration, Clock clock = {});
    // Waits for the background scans still running.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- state and plan store -----------------------------------------------------------------

    const std::shared_ptr<CloudService>& cloud() const { return m_cloud; }
    const std::string& home() const { return m_home; }
    const Configuration& configuration() const { return m_configuration; }
    // The engine's path rules, then the nine rules without paths.
    std::vector<CleaningRule> listRules() const;
    // A stored plan whose expiry lies after now. Throws plan_expired (and forgets the plan) or
    // plan_not_found.
    CleanPlan plan(const std::string& id);

    // ---- scans --------------------------------------------------------------------------------

    // Checks a rescan's base plan and categories; throws what plan() throws, or invalid_request.
    void validate(const ScanOptions& options);
    // The categories a scan with these options reports progress for, in category order.
    std::vector<CleanCategory> scanCategories(const ScanOptions& options) const;
    // Scans and stores the plan. Never fails; does not finish the tracker (its caller does).
    CleanPlan scan(const ScanOptions& options, ScanTracker* tracker = nullptr);

    // ---- background scans ---------------------------------------------------------------------

    // Validates, then starts the scan on a thread of the engine's and returns its first progress.
    ScanProgress startScan(const ScanOptions& options);
    // Throws plan_not_found "No scan <id> (scans are kept for an hour)" for an unknown id.
    ScanProgress scanProgress(const std::string& id);

    // ---- scan targets -------------------------------------------------------------------------
    // None of these fails; each reports its category to the tracker (when given) as searching on
    // entry and search-finished on the way out.

    // Leftovers of applications that are no longer installed.
    std::vector<Scanner::Target> orphanTargets(ScanTracker* tracker);
    // Build artefacts of projects under the home folder; also replaces the latest project finds.
    std::vector<Scanner::Target> projectTargets(Date now, ScanTracker* tracker, const CleaningSettings& settings);
    // Large files of the home folder, at most 300.
    std::vector<Scanner::Target> largeFileTargets(const ScanOptions& options, Date now, ScanTracker* tracker,
                                                  const std::vector<std::string>& excluded);
    struct DockerScan {
        std::vector<PlanItem> items;
        std::vector<SkipNote> notes;
    };
    DockerScan dockerItems(ScanTracker* tracker);
    // Pre-selects the artefacts of projects untouched for staleDays days, from the latest project
    // finds; other items are left alone.
    void preselectInactiveProjects(std::vector<PlanItem>& items, Date now, std::int64_t staleDays);
    // Remembers changed paths for the disk-usage index, only while one exists or is being built.
    void noteUsageChanges(const std::vector<std::string>& paths);

    // ---- user rules, learning and the cloud offload plan -----------------------------------------

    static constexpr const char* userFilesRuleID = "user.files";
    // The rule deciding for a path: the longest rule path at or above it, ignoring letter case.
    static std::optional<UserPreference> preference(const std::string& path, const std::vector<UserPreference>& rules);
    struct LearningResult {
        std::vector<PlanItem> items;
        std::vector<SkipNote> skipped;
    };
    // The user's rules and the learned preferences applied to a scan's items. Never fails.
    LearningResult applyLearning(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date now);
    std::vector<UserPreference> preferences();
    UserPreference setPreference(const std::string& path, PreferenceAction action,
                                 const std::optional<std::string>& note);
    // The rules left after the removal; throws preference_not_found for an unknown id.
    std::vector<UserPreference> removePreference(const std::string& id);
    std::vector<LearnedPattern> learnedPatterns(std::int64_t limit);
    // The first 200 learned patterns after forgetting.
    std::vector<LearnedPattern> forget(const std::string& patternKey);
    // What a recorded clean teaches the learner, from the plan as it was before the clean.
    std::vector<DecisionEvent> decisions(const CleanRequest& request, const CleanPlan& plan,
                                         const OperationSummary& summary, ClientKind actor) const;
    // A stored plan of 1 to 500 files or folders the user picked to move to the cloud drive.
    CleanPlan cloudOffloadPlan(const std::vector<std::string>& paths);

    // ---- clean and history ---------------------------------------------------------------------

    // Cleans items of a stored plan one by one, recording the operation as it runs. A real clean
    // without a history database is refused before anything is touched.
    OperationSummary clean(const CleanRequest& request, const ClientInfo& actor);
    // The running clean's progress, or the idle record when none runs on the plan.
    CleanProgress cleanProgress(const std::string& planID);
    std::vector<OperationSummary> history(std::int64_t limit);
    OperationSummary operation(const std::string& id);

    // ---- undo and restore ----------------------------------------------------------------------

    OperationSummary undo(const std::string& operationID);
    // Puts back the restorable items of an operation (only those named, when ids are given) and
    // returns the operation as stored afterwards.
    OperationSummary restore(const std::string& operationID, const std::optional<std::set<std::string>>& itemIDs);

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

    // ---- applications and uninstall plans ----------------------------------------------------

    // The installed applications with their running state, in the inventory's order. Never fails.
    std::vector<InstalledApp> listApps(const AppListOptions& options);
    // A stored plan that trashes the application's bundle and quarantines its leftovers. Throws
    // app_not_found, ambiguous_app or cannot_uninstall.
    CleanPlan uninstallPlan(const std::string& app);

    // ---- disk usage -----------------------------------------------------------------------------

    // A folder of the home folder or of /Applications ("~" forms allowed) with its direct
    // children, answered from an index of its own or of a folder at most two levels above it, made
    // at most 600 s before; one build per root at a time, other requests for its region wait for
    // it. Throws invalid_request.
    UsageNode diskUsage(const std::string& path);

    // ---- quarantine and purge -------------------------------------------------------------------

    // What the quarantine holds, oldest operation first. Throws storage_unavailable.
    std::vector<QuarantinedItem> quarantine();
    // Puts the named items back, operation by operation; the quarantine afterwards.
    std::vector<QuarantinedItem> restoreQuarantined(const std::vector<QuarantineReference>& references);
    // Detaches the named items for the purge worker (Docker objects are removed at once); the
    // quarantine afterwards, without them.
    std::vector<QuarantinedItem> purgeQuarantined(const std::vector<QuarantineReference>& references);
    PurgeStatus purgeStatus() const;
    // Starts the purge worker when the purge folder holds something it has not given up on.
    void startPurgeWorker();
    // Detaches the items of operations made before the retention period; how many. Never fails.
    std::int64_t purgeExpiredQuarantine();

    // ---- approval requests ----------------------------------------------------------------------

    // Files a clean for the user to approve and shows it to them; returns it pending. Throws
    // not_permitted below level with_approval, invalid_request for a dry run, and what the plan
    // lookup and the validation throw.
    ApprovalRequest requestApproval(const CleanRequest& request, const std::optional<std::string>& title,
                                    const std::optional<std::string>& note, const ClientInfo& actor);
    // The request, once it has left pending or after waitSeconds (0 to 120) of system time;
    // waits with the engine released. Throws approval_not_found.
    ApprovalRequest approval(const std::string& id, std::int64_t waitSeconds);
    // The pending requests, oldest first.
    std::vector<ApprovalRequest> pendingApprovals();
    // The user's decision; approving runs the stored clean once, as the requesting client. A
    // request no longer pending (or being resolved) comes back unchanged. Throws
    // approval_not_found.
    ApprovalRequest resolveApproval(const std::string& id, bool approve);
    // The text without control and format characters, cut to `limit` user-perceived characters
    // and "…" when longer.
    static std::string sanitize(std::string_view text, std::int64_t limit);

private:
    friend class EngineTestAccess;
    friend class EngineServicesTestAccess;

    using Lock = std::unique_lock<std::mutex>;

    struct ScanJob {
        std::shared_ptr<ScanTracker> tracker;
        Date started;
    };
    // A background scan's thread; done is set as its last step, so joining it then never waits long.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // A fresh 10-character identifier: a random UUID's hex digits, lower-cased.
    static std::string shortID();

    // The plan store; the caller holds the lock.
    CleanPlan lookUpPlan(const std::string& id, Lock& lock);
    void prunePlans(Date now, Lock& lock);
    CleanPlan storePlan(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date startedAt, Lock& lock);

    // The history database, or storage_unavailable "History database is unavailable".
    OperationStore& requireStore() const;
    // Runs a history read or write; a BMError passes unchanged, any other failure becomes
    // storage_unavailable with its description.
    template <class Work>
    static auto storeCall(Work&& work) -> decltype(work());

    // The scan's steps after the branches: settings filter, learning, rescan merge, order, store.
    CleanPlan finishScan(const ScanOptions& options, const CleaningSettings& settings, Date startedAt,
                         std::vector<PlanItem> items, std::vector<SkipNote> skipped);
    static std::vector<PlanItem> applyCleaningSettings(std::vector<PlanItem> items, const CleaningSettings& settings);

    // The client's request as the policy lets it run: unconfirmed, overrides filtered, and mode
    // delete applying deletion only to items whose default action is deletion.
    CleanRequest clientRequest(const CleanRequest& request);

    // ---- quarantine, automatic clean and approvals (private) ----------------------------------

    // Settles a quarantined Docker object: removed (purged) or kept in Docker (restored). False
    // for anything else. Throws when its record cannot be updated.
    bool finishDockerQuarantine(const std::string& operationID, const OperationItem& item, OperationStore& store);
    // Counts a detached item into the purge's progress.
    void noteDetached(std::int64_t sizeBytes);
    // The automatic clean itself; the caller has taken the running flag, which it gives back.
    std::optional<OperationSummary> performScheduledClean();
    // Brings approval expiry up to date; the caller holds the lock.
    void expireApprovals(Lock& lock);

    // ---- collaborators, fixed at construction --------------------------------------------------
    const std::vector<CleaningRule> m_rules;
    const SafetyGuard m_safety;
    const std::string m_home;
    const Configuration m_configuration;
    const Clock m_clock;
    const RunningAppsQuery m_runningApps;
    const AppLocator m_appLocator;
    // Used by approval requests.
    const ApprovalPresenter m_presentApproval;
    const Scanner m_scanner;
    const DockerFinder m_dockerFinder;
    const Executor m_executor;
    const std::shared_ptr<OperationStore> m_store;
    const AppInventory m_inventory;
    const std::shared_ptr<CloudService> m_cloud;
    const std::shared_ptr<CloudMover> m_cloudMover;
    const Learner m_learner{7'776'000, 2.0, 0.8, 0.3};

    // ---- changing state, guarded by m_mutex ----------------------------------------------------
    mutable std::mutex m_mutex;

    // Restores and purges of stored items run one at a time, each from reading the records to
    // writing the last outcome, so that no two of them act on the same item. Taken before m_mutex.
    std::mutex m_storedItemsWork;

    // Plans of scans, uninstall requests and offload requests, by id.
    std::map<std::string, CleanPlan> m_plans;

    // Background scans: progress by scan id, and the threads that run them (joined by the
    // destructor; finished ones at the next start).
    std::map<std::string, ScanJob> m_scanJobs;
    std::vector<Worker> m_workers;

    // The latest project search: finds by lower-cased artefact path.
    std::map<std::string, ProjectArtifactFinder::Found> m_projectFinds;

    // Disk usage: the indexes kept, the builds under way by root, and the paths changed since the
    // indexes were built, for the next disk-usage request to take up.
    // Indexes are shared immutable values, so that a request answers from one with the lock released.
    std::vector<std::shared_ptr<const DiskUsageIndex>> m_usageIndexes;
    std::map<std::string, std::shared_future<std::shared_ptr<const DiskUsageIndex>>> m_usageBuilds;
    std::vector<std::string> m_usageChanges;

    // Cleans: the tracker of the clean running on each plan.
    std::map<std::string, std::shared_ptr<CleanTracker>> m_cleanTrackers;

    // ---- approvals, disk-usage builds, the purge worker, the automatic clean --------------------
    // Declared last so that they go first: the threads they own end while the state they use is
    // still there.

    // Approval requests and the cleans they stand for; guarded by m_mutex.
    ApprovalBook m_approvals{m_configuration.approvalLifetime};
    // How a disk-usage index is built (root, depth, builtAt); tests count and hold builds with it.
    std::function<DiskUsageIndex(const std::string&, int, Date)> m_buildUsageIndex =
        [](const std::string& root, int depth, Date now) { return DiskUsageIndex::build(root, depth, now); };
    // Removes what lies in the quarantine's purge folder; notes the quarantine folder as changed
    // for the disk-usage indexes after each run.
    PurgeWorker m_purge{m_executor.purgingRoot(), [this] { noteUsageChanges({m_executor.quarantineRoot}); }};
    // The automatic clean's running flag and the thread of a run the application started.
    ScheduledCleanRun m_scheduledClean;
};

}  // namespace tidora

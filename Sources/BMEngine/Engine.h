#pragma once
// The agent's engine: the composition root of what the agent does on the disk and remembers. It
// builds the components from the collaborators it is given and wires them together; the request
// handler and the agent's timers call the components directly, each request from a thread of its
// own:
//
//   PlanStore        the plans, for a fixed lifetime
//   Scans            scans (shared walks, background scans) and the cloud offload plan
//   Cleaning         clean, the client policy, history, undo (owns the clean trackers)
//   Quarantine       the quarantine's listing, restore and purge (owns the purge worker)
//   UserRules        the engine's rules, the user's rules, the learned patterns
//   Settings         the automation policy and the cleaning settings
//   AutomaticClean   the automatic clean's status and runs
//   Applications     the installed applications and the uninstall plan
//   DiskUsageCache   disk usage
//   Approvals        approval requests
//   CloudService     the cloud drive (absent without one)
//
// What the engine itself keeps is what spans them: the collaborators fixed at construction (the
// rules, the safety guard, the scanner and its targets, the executor, the history database, the
// learning) and the lock that makes restores and purges of stored items run one at a time. Each
// component holds its state and lock of its own; long work (the scanner, the searches, the
// executor's items, the history database) runs with no lock held, so progress queries and other
// requests are answered while a scan or clean runs. Collaborators fixed at construction are never
// changed and are used without a lock; each is safe to use from several threads.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Approvals/Approvals.h"
#include "BMEngine/Apps/AppInventory.h"
#include "BMEngine/Apps/Applications.h"
#include "BMEngine/Clean/Cleaning.h"
#include "BMEngine/Disk/DiskUsageCache.h"
#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Execute/Checkpoint.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Learning/PlanLearning.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Quarantine/Quarantine.h"
#include "BMEngine/Rules/UserRules.h"
#include "BMEngine/Scan/ScanTargets.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMEngine/Scan/Scans.h"
#include "BMEngine/Schedule/AutomaticClean.h"
#include "BMEngine/Settings/Settings.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/CleaningRule.h"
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
    using ApprovalPresenter = Approvals::Presenter;
    // See Execute/Checkpoint.h.
    using Checkpoint = tidora::Checkpoint;
    using CheckpointObserver = tidora::CheckpointObserver;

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
    // Each is safe to use from any thread.

    PlanStore& plans() { return m_plans; }
    Scans& scans() { return m_scans; }
    Cleaning& cleaning() { return m_cleaning; }
    Quarantine& quarantine() { return m_quarantine; }
    const UserRules& rules() const { return m_userRules; }
    const Settings& settings() const { return m_settings; }
    AutomaticClean& automaticClean() { return m_automaticClean; }
    const Applications& apps() const { return m_apps; }
    DiskUsageCache& diskUsage() { return m_usage; }
    Approvals& approvals() { return m_approvals; }
    // Absent without a cloud service.
    const std::shared_ptr<CloudService>& cloud() const { return m_cloud; }

private:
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

    // Restores and purges of stored items run one at a time, each from reading the records to
    // writing the last outcome, so that no two of them act on the same item.
    std::mutex m_storedItemsWork;

    // ---- components -----------------------------------------------------------------------------
    // Declared after what they use, so that the threads of the later ones (the purge, background
    // scans, the automatic clean) end first, while everything they use is still there.

    PlanStore m_plans{m_configuration.planLifetime, m_configuration.maxPlans, m_clock};
    DiskUsageCache m_usage;
    const UserRules m_userRules{{.rules = m_rules,
                                 .safety = m_safety,
                                 .store = m_store,
                                 .learning = m_learning,
                                 .clock = m_clock}};
    // A shorter quarantine period purges what it expires at once.
    const Settings m_settings{
        {.store = m_store, .home = m_home, .clock = m_clock, .retentionShortened = [this] {
             m_quarantine.purgeExpired();
         }}};
    Cleaning m_cleaning{{.home = m_home,
                         .store = m_store,
                         .executor = m_executor,
                         .plans = m_plans,
                         .usage = m_usage,
                         .settings = m_settings,
                         .rules = m_userRules,
                         .learning = m_learning,
                         .runningApps = m_runningApps,
                         .cloudMover = m_cloudMover.get(),
                         .cloud = m_cloud,
                         .clock = m_clock,
                         .checkpoint = m_checkpoint,
                         .storedItemsWork = m_storedItemsWork}};
    Quarantine m_quarantine{{.store = m_store,
                             .executor = m_executor,
                             .settings = m_settings,
                             .cleaning = m_cleaning,
                             .usage = m_usage,
                             .clock = m_clock,
                             .checkpoint = m_checkpoint,
                             .storedItemsWork = m_storedItemsWork}};
    Approvals m_approvals{{.settings = m_settings,
                           .plans = m_plans,
                           .cleaning = m_cleaning,
                           .present = m_presentApproval,
                           .clock = m_clock,
                           .lifetime = m_configuration.approvalLifetime}};
    const Applications m_apps{{.home = m_home,
                               .inventory = m_inventory,
                               .runningApps = m_runningApps,
                               .scanner = m_scanner,
                               .rules = m_userRules,
                               .plans = m_plans,
                               .clock = m_clock}};
    Scans m_scans{{.rules = m_rules,
                   .safety = m_safety,
                   .scanner = m_scanner,
                   .targets = m_targets,
                   .learning = m_learning,
                   .settings = m_settings,
                   .plans = m_plans,
                   .clock = m_clock}};
    AutomaticClean m_automaticClean{{.store = m_store,
                                     .settings = m_settings,
                                     .scans = m_scans,
                                     .cleaning = m_cleaning,
                                     .plans = m_plans,
                                     .clock = m_clock}};
};

}  // namespace tidora

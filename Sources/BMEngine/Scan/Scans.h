#pragma once
// Scans and the plans they make: the checks on a scan's options, the walk with its five concurrent
// branches (the rule scan, leftovers, projects, large files, Docker), shared by the scans with
// equal options asked for at the same time, each scan's own plan stored with the plans, background
// scans with their progress, and the plan of files the user picked to move to the cloud drive.
//
// Owns the shared walks (ScanWalks) and the background scans (ScanJobs). Every call may come from
// any thread; walks run with no lock held.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Learning/PlanLearning.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Scan/ScanJobs.h"
#include "BMEngine/Scan/ScanTargets.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMEngine/Scan/ScanWalks.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMEngine/Settings/Settings.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/ScanProgress.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

class Scans {
public:
    struct Collaborators {
        // The engine's path rules.
        const std::vector<CleaningRule>& rules;
        const SafetyGuard& safety;
        const Scanner& scanner;
        const ScanTargets& targets;
        const PlanLearning& learning;
        const Settings& settings;
        PlanStore& plans;
        std::function<Date()> clock;
    };

    explicit Scans(Collaborators collaborators);
    Scans(const Scans&) = delete;
    Scans& operator=(const Scans&) = delete;

    // Checks a rescan's base plan and categories; throws what PlanStore::plan throws, or
    // invalid_request.
    void validate(const ScanOptions& options);
    // The categories a scan with these options reports progress for, in category order.
    std::vector<CleanCategory> scanCategories(const ScanOptions& options) const;
    // Scans and stores the plan. Never fails; does not finish the tracker (its caller does). Scans
    // with equal options asked for at the same time share one walk; `walkOver`, when given, is
    // called once the walk is over, before this scan makes its plan.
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

    // A stored plan of 1 to 500 files or folders the user picked to move to the cloud drive.
    CleanPlan cloudOffloadPlan(const std::vector<std::string>& paths);

    ScanWalks& walks() { return m_walks; }
    ScanJobs& jobs() { return m_jobs; }

private:
    // A scan's walk: its five branches, the merge, the user's exclusions and rules, learning and
    // the cleaning settings.
    ScanWalks::Walked walk(const ScanOptions& options, ScanTracker* tracker) const;
    // A scan's own steps after its walk: rescan merge, order, store.
    CleanPlan finishScan(const ScanOptions& options, const CleaningSettings& settings,
                         Date startedAt, std::vector<PlanItem> items,
                         std::vector<SkipNote> skipped);

    const Collaborators m_with;
    // The walks of scans, shared by scans asked for at the same time; at most two run at once.
    ScanWalks m_walks;
    // Background scans, whose threads use everything above.
    ScanJobs m_jobs;
};

}  // namespace tidora

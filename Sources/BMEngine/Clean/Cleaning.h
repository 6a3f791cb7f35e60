#pragma once
// Cleaning and its history: a request carried out item by item against a stored plan through the
// executor's loop (with live progress, the operation recorded as it runs, learning fed, the plan
// shrunk by what was cleaned), the automation policy a client other than the application is held
// to, the history reads, and undo: what an operation moved away put back item by item.
//
// Owns the trackers of running cleans. Every call may come from any thread; the clean loop and
// the history database run with no lock held, so progress queries are answered during a clean.
// Restores take the engine's lock of stored items (shared with the quarantine's purges), so that
// no two of them act on the same item.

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
#include "BMEngine/Disk/DiskUsageCache.h"
#include "BMEngine/Execute/Checkpoint.h"
#include "BMEngine/Execute/CleanTrackers.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Learning/PlanLearning.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Rules/UserRules.h"
#include "BMEngine/Settings/Settings.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/CleaningEnums.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

class CloudService;

class Cleaning {
public:
    struct Collaborators {
        std::string home;
        // Absent when the history database could not be opened.
        std::shared_ptr<OperationStore> store;
        const Executor& executor;
        PlanStore& plans;
        DiskUsageCache& usage;
        const Settings& settings;
        const UserRules& rules;
        const PlanLearning& learning;
        // The bundle identifiers of the applications running now, lower-cased.
        std::function<std::set<std::string>()> runningApps;
        // What moves items to the cloud drive; null: nothing is moved there.
        CloudMover* cloudMover = nullptr;
        // Brings items back from the cloud drive; absent: "tdDrive is not available".
        std::shared_ptr<CloudService> cloud;
        std::function<Date()> clock;
        CheckpointObserver checkpoint;
        // Held by every restore and purge of stored items from reading the records to writing the
        // last outcome.
        std::mutex& storedItemsWork;
    };

    explicit Cleaning(Collaborators collaborators);
    Cleaning(const Cleaning&) = delete;
    Cleaning& operator=(const Cleaning&) = delete;

    // Cleans items of the stored plan the request names, one by one, recording the operation as it
    // runs. A real clean without a history database is refused before anything is touched.
    OperationSummary clean(const CleanRequest& request, const ClientInfo& actor);
    // As above, on the plan already looked up for the request.
    OperationSummary clean(const CleanPlan& plan, const CleanRequest& request,
                           const ClientInfo& actor);
    // The clean of a client other than the application, held to the automation settings.
    OperationSummary cleanForClient(const CleanRequest& request, const ClientInfo& actor);
    // The overrides a client may use: none turns an item into a deletion unless its default
    // action already is deletion. The plan is looked up only when there are overrides.
    std::optional<std::map<std::string, ItemAction>> safeOverrides(
        const CleanRequest& request) const;
    // The client's request as the policy lets it run on `plan`: unconfirmed, overrides filtered,
    // and mode delete applying deletion only to items whose default action is deletion.
    static CleanRequest clientRequest(const CleanRequest& request, const CleanPlan& plan);
    // The running clean's progress, or the idle record when none runs on the plan.
    CleanProgress cleanProgress(const std::string& planID) const;

    std::vector<OperationSummary> history(std::int64_t limit) const;
    // Throws operation_not_found.
    OperationSummary operation(const std::string& id) const;
    // Why a real clean would now be refused for the history (storage_unavailable); nothing when
    // it would not. A cheap look at the database as it is now.
    std::optional<std::string> historyProblem() const;

    OperationSummary undo(const std::string& operationID);
    // Puts back the restorable items of an operation (only those named, when ids are given) and
    // returns the operation as stored afterwards, except that an item it could not put back is
    // answered as failed, with the reason, and `restorable` then says whether an undo can try
    // again. The record keeps such an item as it was, with the reason, to be tried again.
    OperationSummary restore(const std::string& operationID,
                             const std::optional<std::set<std::string>>& itemIDs);

private:
    // A clean's steps after its loop: the plan shrunk by what was done, and the changed paths noted
    // for disk usage.
    void noteCleaned(const std::string& planID, const OperationSummary& summary);
    // Feeds the learner what a finished clean teaches; never fails.
    void learnFrom(const CleanRequest& request, const CleanPlan& plan,
                   const OperationSummary& summary, const ClientInfo& actor);
    // One item of a restore put back, from the cloud drive or by the executor.
    OperationItem bringBack(const OperationItem& item) const;
    // A restore's answer: the stored operation, with the items it could not put back as failed.
    static OperationSummary answered(const OperationSummary& stored,
                                     const std::set<std::string>& notRestored);

    const Collaborators m_with;
    CleanTrackers m_trackers;
};

}  // namespace tidora

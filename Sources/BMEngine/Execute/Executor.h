#pragma once
// The executor: carries out a clean request item by item inside the agent, puts recorded items
// back and detaches quarantined items for the purge worker. The engine owns one and serialises the
// calls; it writes the history, the executor only changes the disk.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Execute/CleanTracker.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Operation.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

// Checks the request, chooses each selected item's action, leaves alone what must not be touched
// now, and deletes, trashes, quarantines, offloads or removes (Docker) each remaining item, judging
// its paths with the safety policy right before touching them. Keeps no state between calls.
// Moves never replace anything and removals never follow a link out of an item.
//
// Quarantine layout, under quarantineRoot:
//   <operationID>/                 one folder per clean that quarantined something
//   <operationID>/<itemID>/        one folder per quarantined item, named by the plan item's id
//   <operationID>/<itemID>/<name>  the item itself (scope whole) or each of its entries (contents)
//   .purging/<UUID>                item folders waiting for the purge worker
struct Executor {
    using Overrides = std::optional<std::map<std::string, ItemAction>>;
    // Called with each item's outcome as soon as the item is finished, before the next one starts:
    // the engine's suspension point, where it may release its lock so that progress queries and
    // other requests run between items, and where it records the item in the history.
    using AfterItem = std::function<void(const OperationItem& outcome)>;

    // Every path is judged with it again right before it is touched.
    SafetyGuard safety;
    // Absolute path of the quarantine folder.
    std::string quarantineRoot;
    // Absent when the agent cannot use Docker.
    std::optional<DockerFinder> docker;

    // Stores the values; creates nothing.
    Executor(SafetyGuard safety, std::string quarantineRoot, std::optional<DockerFinder> docker)
        : safety(std::move(safety)), quarantineRoot(std::move(quarantineRoot)), docker(std::move(docker)) {}

    // The selected plan items in request order, each id once. Throws BMError: invalid_request
    // "No items selected"; item_not_in_plan for the first unknown id; confirmation_required when
    // items of autonomy confirm are chosen and the request is neither confirmed nor a dry run.
    static std::vector<PlanItem> validate(const CleanRequest& request, const CleanPlan& plan);

    // The action a clean gives an item. Overrides count only in mode automatic. A Docker object is
    // only deleted (always a build cache) or quarantined.
    static ItemAction action(const PlanItem& item, CleanMode mode, const Overrides& overrides);

    // Why the item must be left alone now, if anything: a never rule at, above or below its path,
    // an excluded folder holding it, or its owner application running. The lists are compared
    // exactly as passed (the loop lower-cases them).
    static std::optional<std::string> skipReason(const PlanItem& item, const std::vector<std::string>& protected_,
                                                 const std::vector<std::string>& excluded,
                                                 const std::set<std::string>& running);
    // Rule and excluded-folder paths as skipReason compares them: lower-cased.
    static std::vector<std::string> lowercasedPaths(const std::vector<std::string>& paths);

    // Validates, then handles the selected items strictly one after another, each becoming one
    // OperationItem, and returns the summary. Throws only the BMError of validation, before anything
    // is touched. `running` holds lower-cased bundle identifiers. The tracker, when given, sees
    // begin and finish for every item in order; afterItem runs after every item. Blocks while a
    // cloud upload runs (the mover's progress reaches the tracker from any thread).
    OperationSummary execute(const CleanRequest& request, const CleanPlan& plan, const std::string& operationID,
                             const ClientInfo& actor, const std::set<std::string>& running,
                             const std::vector<std::string>& userProtected, const std::vector<std::string>& excluded,
                             CloudMover* cloud, CleanTracker* tracker, Date now, const AfterItem& afterItem = {}) const;

    // One item of a clean once its skip reason is known: skipped with that reason, else uploaded
    // through the cloud mover (action cloud; `progress` gets the bytes sent) or performed. Never
    // throws.
    OperationItem cleanItem(const PlanItem& item, const CleanRequest& request, const std::optional<std::string>& reason,
                            const std::string& operationID, CloudMover* cloud, const CloudProgress& progress) const;

    // Re-checks one item and deletes, trashes or quarantines it, or removes or quarantines its
    // Docker object. Never throws: every problem is the item's status skipped or failed with a
    // message; a dry run changes nothing and reports would_clean. A trash or quarantine move that
    // fails part-way still records where the moved entries went.
    OperationItem perform(const PlanItem& item, CleanMode mode, const Overrides& overrides, bool dryRun,
                          bool userConfirmed, const std::string& operationID) const;

    // Re-checks one item, uploads it through the cloud mover and removes the local copy only when
    // the receipt still matches it. Never throws.
    OperationItem moveToCloud(const PlanItem& item, bool dryRun, bool userConfirmed, CloudMover* cloud,
                              const CloudProgress& progress) const;

    // The text of a failure for the user: its description, and the system's reason in brackets
    // when the failure carries an errno.
    static std::string describe(const std::exception& error);

    // Puts a trashed or quarantined item back at its path, never replacing anything there. Returns
    // the item restored with no message, or with its status unchanged and the reason as message. A
    // Docker object is marked restored (it was never removed). Also reaches items whose move failed
    // part-way but recorded where their entries went.
    OperationItem restore(const OperationItem& item) const;

    // Moves a quarantined item's folder into purgingRoot under a new UUID, for the purge worker.
    // True when the copy no longer lies in the quarantine proper (also when it is already gone);
    // false for Docker objects, other actions, copies outside the quarantine folder or already in
    // the purge folder, and failures. Never moves anything outside quarantineRoot.
    bool detachForPurge(const OperationItem& item) const;

    // quarantineRoot + "/.purging".
    std::string purgingRoot() const;
};

}  // namespace tidora

#pragma once
// The executor: carries out a clean request item by item inside the agent, puts recorded items
// back and detaches quarantined items for the purge worker. The engine owns one; it writes the
// history, the executor only changes the disk. It keeps no state, so any thread may use it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Execute/CleanTracker.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Operation.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

// Checks the request, chooses each selected item's action, leaves alone what must not be touched
// now, and deletes, trashes, quarantines, offloads or removes (Docker) each remaining item, judging
// its paths with the safety policy right before touching them. Keeps no state between calls.
// Moves never replace anything and removals never follow a link out of an item.
//
// Every change (clean, restore, purge detachment) reaches its target through folders opened from
// "/" without following a symbolic link on any component, checked right before the change to be
// still the judged folders (ExecutorSupport.h). An item whose path now leads through a link, or
// elsewhere than the scan found it, is left alone: "Changed since the scan (symlink status
// differs)".
//
// Quarantine layout, under quarantineRoot:
//   <operationID>/                 one folder per clean that quarantined something
//   <operationID>/<itemID>/        one folder per quarantined item, named by the plan item's id
//   <operationID>/<itemID>/<name>  the item itself (scope whole) or each of its entries (contents)
//   .purging/<UUID>                item folders waiting for the purge worker
struct Executor {
    using Overrides = std::optional<std::map<std::string, ItemAction>>;
    // Bytes of the item being cleaned that are done so far; called on the loop's thread for a
    // delete, from any thread for an upload to the cloud drive.
    using ItemProgress = std::function<void(std::int64_t bytesDone)>;
    // What a hook of the loop asks for.
    enum class Next { proceed, stop };
    // Told, right before an item's entries start moving to the Trash or into the quarantine, the
    // outcome the item will have once moved (done, with its stored path); again, for a Trash move,
    // when the name announced was taken meanwhile. For the Trash contents of a folder, the stored
    // path announced is the first entry's place in the Trash (the outcome keeps the folder holding
    // it). Told, right before a delete removes the item's first entry, the outcome it will have
    // once removed (done, no stored path). stop leaves the item untouched. Told too, once an
    // upload to the cloud drive matches its receipt and right before the local copy is removed,
    // the outcome the item will have once removed (done, at "cloud:<id>"); stop then keeps the
    // local copy and fails the item.
    using BeforeMove = std::function<Next(const OperationItem& pending)>;

    // Everything one clean's loop needs besides its request.
    struct Run {
        std::string operationID;
        // Bundle identifiers of the applications running now, lower-cased.
        std::set<std::string> running{};
        // The user's never-rule paths and excluded folders as stored (the loop lower-cases them).
        std::vector<std::string> userProtected{};
        std::vector<std::string> excluded{};
        // Absent when nothing can be moved to the cloud drive.
        CloudMover* cloud = nullptr;
        // When given, sees begin, the bytes done and finish of every item in order.
        CleanTracker* tracker = nullptr;
        // Called as BeforeMove for an item of a real clean, with its position in the selection:
        // the engine records the pending outcome, so that a crash after the move, during a delete
        // (or after the removal of a local copy the cloud drive holds) cannot lose the item. stop
        // ends the loop: a Trash or quarantine move or a delete leaves the item untouched and out
        // of the outcomes; a removal after an upload keeps the local copy and fails the item,
        // which is among the outcomes.
        std::function<Next(std::size_t position, const OperationItem& pending)> beforeMove{};
        // Called on the loop's thread each time a delete has removed more of the current item.
        std::function<void()> partlyRemoved{};
        // Called with each item's outcome as soon as the item is finished, before the next one
        // starts: the engine records it there. stop ends the loop after this item.
        std::function<Next(std::size_t position, const OperationItem& outcome)> afterItem{};
    };

    // Every path is judged with it again right before it is touched.
    SafetyGuard safety;
    // Absolute path of the quarantine folder.
    std::string quarantineRoot;
    // Absent when the agent cannot use Docker.
    std::optional<DockerFinder> docker;

    // Stores the values; creates nothing.
    Executor(SafetyGuard safety, std::string quarantineRoot, std::optional<DockerFinder> docker)
        : safety(std::move(safety)),
          quarantineRoot(std::move(quarantineRoot)),
          docker(std::move(docker)) {}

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
    static std::optional<std::string> skipReason(const PlanItem& item,
                                                 const std::vector<std::string>& protected_,
                                                 const std::vector<std::string>& excluded,
                                                 const std::set<std::string>& running);
    // Rule and excluded-folder paths as skipReason compares them: lower-cased.
    static std::vector<std::string> lowercasedPaths(const std::vector<std::string>& paths);

    // Where a quarantined item lies: its item folder for scope contents, else the item itself in
    // it (see the layout above).
    std::string storedPath(const std::string& operationID, const PlanItem& item) const;

    // The loop of every clean: handles the validated selection strictly one after another, each
    // item becoming one OperationItem, and returns them in order: all of them unless a hook
    // stopped the loop. Never throws (per-item problems are the items' outcomes). Blocks while a
    // cloud upload runs.
    std::vector<OperationItem> execute(const CleanRequest& request,
                                       const std::vector<PlanItem>& selection,
                                       const Run& run) const;

    // One item of a clean once its skip reason is known: skipped with that reason, else uploaded
    // through the cloud mover (action cloud) or performed; `progress` hears of the bytes done.
    // Never throws.
    OperationItem cleanItem(const PlanItem& item, const CleanRequest& request,
                            const std::optional<std::string>& reason,
                            const std::string& operationID, CloudMover* cloud,
                            const ItemProgress& progress, const BeforeMove& beforeMove = {}) const;

    // Re-checks one item and deletes, trashes or quarantines it, or removes or quarantines its
    // Docker object, as the request says (mode, overrides, dry run, the user's confirmation).
    // Never throws: every problem is the item's status skipped or failed with a message; a dry
    // run changes nothing and reports would_clean. A trash or quarantine move that fails part-way
    // still records where the moved entries went. A delete reports its bytes to `progress` while
    // it runs, on the calling thread. An item that already lies in the Trash (or the former
    // Trash) is never moved to the Trash again: skipped, "Already in the Trash"; an entry of the
    // Trash that is deleted takes its ".trashinfo" with it. `beforeMove` hears of each move and
    // each delete before it starts; when it says stop the item is left untouched and the outcome
    // returned means nothing.
    OperationItem perform(const PlanItem& item, const CleanRequest& request,
                          const std::string& operationID, const ItemProgress& progress = {},
                          const BeforeMove& beforeMove = {}) const;

    // Re-checks one item, uploads it through the cloud mover and removes the local copy only when
    // the receipt still matches it and `beforeMove` (when given) says proceed. Never throws.
    OperationItem moveToCloud(const PlanItem& item, const CleanRequest& request, CloudMover* cloud,
                              const ItemProgress& progress,
                              const BeforeMove& beforeMove = {}) const;

    // The text of a failure for the user: its description, and the system's reason in brackets
    // when the failure carries an errno.
    static std::string describe(const std::exception& error);

    // Puts a trashed or quarantined item back at its path, never replacing anything there. Returns
    // the item restored with no message, or with its status unchanged and the reason as message. A
    // Docker object is marked restored (it was never removed). Also reaches items whose move failed
    // part-way but recorded where their entries went. Only a stored copy inside the quarantine
    // folder (outside its purge folder), the Trash or the former Trash comes back ("Not
    // restorable" otherwise, whatever a damaged record says), and never through a link put on the
    // way to its place. An entry of the Trash comes back only while its ".trashinfo" names the
    // item's path (else "The stored copy is gone": the user put it back or emptied it, and what
    // lies under that name now is another entry), and takes its ".trashinfo" away.
    OperationItem restore(const OperationItem& item) const;

    // Moves a quarantined item's folder into purgingRoot under a new UUID, for the purge worker.
    // True when the copy no longer lies in the quarantine proper (also when it is already gone);
    // false for Docker objects, other actions, copies outside the quarantine folder or already in
    // the purge folder, and failures. Never moves anything outside quarantineRoot.
    bool detachForPurge(const OperationItem& item) const;

    // quarantineRoot + "/.purging".
    std::string purgingRoot() const;
    // The user's Trash, where trash moves go: the safety policy's home Trash (the freedesktop.org
    // home Trash; entries in its "files" folder, their ".trashinfo" in "info").
    std::string trashFolder() const;
    // The policy's home folder + "/.Trash", where earlier versions put trashed items: they still
    // come back from there, and nothing is trashed from there again.
    std::string formerTrashFolder() const;
};

}  // namespace tidora

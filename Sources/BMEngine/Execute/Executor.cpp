// The request side of the executor: validation, the choice of action, skip reasons and the loop.
// What happens to one item on disk is in ExecutorItems.cpp, restore and purge detachment in
// ExecutorRestore.cpp.

#include "BMEngine/Execute/Executor.h"

#include <unordered_map>
#include <unordered_set>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Execute/ExecutorSupport.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/SystemError.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// At most this many ids are named in the confirmation_required message. For example, 12 items
// needing confirmation list the first 10 ids, then ", …".
constexpr std::size_t listedConfirmations = 10;

// Whether the item goes to the cloud drive: its progress then comes from the upload's threads.
bool uploads(const PlanItem& item, ItemAction action) {
    // A Docker item never counts as an upload, whatever action is passed.
    return !item.docker && action == ItemAction::cloud;
}

}  // namespace

std::vector<PlanItem> Executor::validate(const CleanRequest& request, const CleanPlan& plan) {
    if (request.itemIDs.empty()) throw BMError(BMErrorCode::invalidRequest, "No items selected");
    std::unordered_map<std::string, const PlanItem*> index;
    // try_emplace keeps the first plan item when the plan repeats an id.
    for (const PlanItem& item : plan.items) index.try_emplace(item.id, &item);

    std::vector<PlanItem> selection;
    std::unordered_set<std::string> seen;
    for (const std::string& id : request.itemIDs) {
        // A repeated id in the request is dropped, so each item is taken once, at its first
        // position.
        if (!seen.insert(id).second) continue;
        const auto found = index.find(id);
        if (found == index.end()) {
            // Validation stops at the first unknown id, so later unknown ids go unreported.
            throw BMError(BMErrorCode::itemNotInPlan,
                          "Item " + id + " is not part of plan " + plan.id);
        }
        selection.push_back(*found->second);
    }

    // These pointers into selection stay valid because selection is not changed again before
    // returning.
    std::vector<const PlanItem*> needConfirmation;
    for (const PlanItem& item : selection) {
        if (item.autonomy == Autonomy::confirm) needConfirmation.push_back(&item);
    }
    // Either the user's confirmation or a dry run lets confirm items through; a dry run changes
    // nothing anyway.
    if (!request.userConfirmed && !request.dryRun && !needConfirmation.empty()) {
        std::string message =
            std::to_string(needConfirmation.size()) + " item(s) need a human to confirm (";
        for (std::size_t i = 0; i < needConfirmation.size() && i < listedConfirmations; ++i) {
            if (i > 0) message += ", ";
            message += needConfirmation[i]->id;
        }
        // The ellipsis appears only when some ids were left out of the list.
        if (needConfirmation.size() > listedConfirmations) message += ", \u2026";
        message += "). Confirm in Tidora.app or run `tidora clean` in an interactive terminal.";
        throw BMError(BMErrorCode::confirmationRequired, message);
    }
    return selection;
}

ItemAction Executor::action(const PlanItem& item, CleanMode mode, const Overrides& overrides) {
    // Starts from the plan's default; the per-item overrides replace it only in mode automatic.
    ItemAction chosen = item.defaultAction;
    switch (mode) {
    case CleanMode::automatic:
        if (overrides) {
            const auto found = overrides->find(item.id);
            if (found != overrides->end()) chosen = found->second;
        }
        break;
    case CleanMode::delete_: chosen = ItemAction::delete_; break;
    case CleanMode::trash: chosen = ItemAction::trash; break;
    case CleanMode::quarantine: chosen = ItemAction::quarantine; break;
    case CleanMode::cloud: chosen = ItemAction::cloud; break;
    }
    // A Docker build cache is always deleted; other Docker objects are deleted only when delete
    // was chosen. Any other choice, such as trash or cloud, becomes quarantine.
    if (!item.docker) return chosen;
    if (item.docker->kind == DockerItem::Kind::buildCache || chosen == ItemAction::delete_)
        return ItemAction::delete_;
    return ItemAction::quarantine;
}

std::optional<std::string> Executor::skipReason(const PlanItem& item,
                                                const std::vector<std::string>& protected_,
                                                const std::vector<std::string>& excluded,
                                                const std::set<std::string>& running) {
    // Lower-cased here and compared with lists the caller already lower-cased, so the rules match
    // regardless of case.
    const std::string path = Unicode::lowercased(item.path);
    for (const auto& entry : protected_) {
        // A never rule also keeps the folders that hold it: removing one would remove the kept path.
        if (PathText::isAtOrUnder(path, entry) || PathText::isUnder(entry, path))
            return "Kept by your rule (never clean)";
    }
    // Unlike a never rule, an excluded folder skips only items at or under it, not the folders
    // that hold it.
    for (const auto& entry : excluded) {
        if (PathText::isAtOrUnder(path, entry)) return "In a folder excluded from scans (Settings)";
    }
    if (item.ownerBundleID) {
        // The running set holds lower-cased bundle ids, so the owner is lower-cased before the
        // lookup.
        const std::string owner = Unicode::lowercased(*item.ownerBundleID);
        if (running.contains(owner)) return owner + " is running \u2014 quit it first";
    }
    return std::nullopt;
}

std::vector<std::string> Executor::lowercasedPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    result.reserve(paths.size());
    for (const std::string& path : paths) result.push_back(Unicode::lowercased(path));
    return result;
}

std::string Executor::storedPath(const std::string& operationID, const PlanItem& item) const {
    // Example: with root "/q", operation "op1" and item "i7" at "/a/b", scope whole gives
    // "/q/op1/i7/b" and scope contents gives "/q/op1/i7".
    const std::string itemFolder = quarantineRoot + "/" + operationID + "/" + item.id;
    if (item.scope == ItemScope::contents) return itemFolder;
    return itemFolder + "/" + std::string(PathText::lastComponent(item.path));
}

std::vector<OperationItem> Executor::execute(const CleanRequest& request,
                                             const std::vector<PlanItem>& selection,
                                             const Run& run) const {
    // Lower-cased once per clean rather than once per item.
    const std::vector<std::string> protectedPaths = lowercasedPaths(run.userProtected);
    const std::vector<std::string> excludedPaths = lowercasedPaths(run.excluded);
    std::vector<OperationItem> outcomes;
    outcomes.reserve(selection.size());
    for (const PlanItem& item : selection) {
        // The loop only ever appends or breaks, so this count equals the item's index in the
        // selection.
        const std::size_t position = outcomes.size();
        // Begun before the skip check, so a skipped item is also current until it finishes.
        if (run.tracker != nullptr) run.tracker->begin(item.id);
        const std::optional<std::string> reason =
            skipReason(item, protectedPaths, excludedPaths, run.running);
        // A refusal to announce a move leaves the item untouched and ends the loop before it.
        bool stopped = false;
        BeforeMove beforeMove;
        if (!request.dryRun && run.beforeMove) {
            // Runs inside cleanItem; it sets stopped by reference so the loop can see the refusal
            // after cleanItem returns.
            beforeMove = [&](const OperationItem& pending) {
                stopped = run.beforeMove(position, pending) == Next::stop;
                return stopped ? Next::stop : Next::proceed;
            };
        }
        // Copied out so the progress callback holds its own pointer and id, even when an upload
        // calls it from other threads.
        CleanTracker* const tracker = run.tracker;
        const std::string id = item.id;
        // Besides an upload's, only a delete reports progress, on this thread.
        const bool removes = run.partlyRemoved &&
                             !uploads(item, action(item, request.mode, request.actionOverrides));
        OperationItem outcome = cleanItem(
            item, request, reason, run.operationID, run.cloud,
            [tracker, id, removes, &run](std::int64_t bytes) {
                if (tracker != nullptr) tracker->advance(id, bytes);
                if (removes) run.partlyRemoved();
            },
            beforeMove);
        // A refused Trash or quarantine move left the item untouched: it is no part of this clean.
        // A refused removal after an upload kept the local copy and failed the item, which counts.
        if (stopped && outcome.action != ItemAction::cloud) break;
        outcomes.push_back(std::move(outcome));
        // The tracker counts the item before afterItem runs, so a stop from afterItem still leaves
        // the finished item counted.
        if (run.tracker != nullptr) run.tracker->finish(outcomes.back());
        if (run.afterItem && run.afterItem(position, outcomes.back()) == Next::stop) break;
        // Reached only for a refused removal after an upload: that item is recorded and finished
        // first, then the loop ends.
        if (stopped) break;
    }
    return outcomes;
}

OperationItem Executor::cleanItem(const PlanItem& item, const CleanRequest& request,
                                  const std::optional<std::string>& reason,
                                  const std::string& operationID, CloudMover* cloud,
                                  const ItemProgress& progress,
                                  const BeforeMove& beforeMove) const {
    // Chosen here as well as in execute, so the skipped and failed outcomes below carry the item's
    // real action.
    const ItemAction chosen = action(item, request.mode, request.actionOverrides);
    try {
        // A skip reason found by the loop wins over everything; the item is never re-checked or
        // touched.
        if (reason) {
            OperationItem outcome = ExecutorSupport::startOutcome(item, chosen);
            outcome.status = ItemStatus::skipped;
            outcome.message = *reason;
            return outcome;
        }
        if (uploads(item, chosen)) return moveToCloud(item, request, cloud, progress, beforeMove);
        return perform(item, request, operationID, progress, beforeMove);
    } catch (const std::exception& error) {
        // perform and moveToCloud report every problem themselves; this only keeps a clean going
        // should something unforeseen (memory) throw.
        OperationItem outcome = ExecutorSupport::startOutcome(item, chosen);
        // The outcome keeps the status startOutcome gave it and only takes the error's text.
        outcome.message = describe(error);
        return outcome;
    }
}

std::string Executor::describe(const std::exception& error) {
    // A file operation failure names its errno: its description, then the system's text for that
    // errno in brackets. Any other exception gives only what().
    if (const auto* file = dynamic_cast<const FileOperationError*>(&error)) {
        return std::string(file->description()) + " (" + errnoText(file->error()) + ")";
    }
    return error.what();
}

}  // namespace tidora

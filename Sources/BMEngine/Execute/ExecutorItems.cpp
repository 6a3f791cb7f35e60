// What the executor does to one plan item at the moment of cleaning: the safety re-check, then
// delete, Trash, quarantine, Docker removal or the move to the cloud drive. Each change goes through
// the entries the re-check reached (ExecutorSupport.h), never through the path again.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "BMCoding/PathText.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/ExecutorSupport.h"
#include "BMEngine/Execute/Remover.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/Trash.h"
#include "BMProtocol/CloudConstants.h"

namespace tidora {

namespace {

using namespace ExecutorSupport;

constexpr const char* symlinkChanged = "Changed since the scan (symlink status differs)";
constexpr const char* needsConfirmation = "Now needs confirmation; rescan";
constexpr const char* alreadyGone = "Already gone";
// The outcome of an item whose announcement was refused; the loop ends without it.
constexpr const char* stoppedBeforeMove = "The clean stopped before this item was moved";

OperationItem finished(OperationItem outcome, ItemStatus status,
                       std::optional<std::string> message = std::nullopt,
                       std::optional<std::string> storedPath = std::nullopt) {
    outcome.status = status;
    outcome.message = std::move(message);
    outcome.storedPath = std::move(storedPath);
    return outcome;
}

bool blocked(const PathVerdict& verdict) {
    return verdict.decision == PathVerdict::Decision::denied || !verdict.canonicalPath ||
           !verdict.maxAutonomy;
}

std::string blockedMessage(const PathVerdict& verdict) {
    return "Blocked by safety rules: " +
           (verdict.reason ? std::string(verdict.reason->raw()) : std::string("denied"));
}

bool nowNeedsConfirmation(const PathVerdict& verdict, const PlanItem& item, bool userConfirmed) {
    return verdict.maxAutonomy == Autonomy::confirm && item.autonomy == Autonomy::auto_ &&
           !userConfirmed;
}

// What of an item is there to act on now: its entries, each reached through its folder, or why the
// item is skipped.
struct Judged {
    std::vector<Reached> targets{};
    std::optional<std::string> skipped{};
};

// A whole item is judged at its path, which must still lead where the scan found it: a canonical
// form that differs from the path means a link was put on the way since.
Judged judgeWhole(const SafetyGuard& safety, const PlanItem& item, bool userConfirmed) {
    const PathVerdict verdict = safety.evaluate(item.path);
    if (blocked(verdict)) return Judged{.skipped = blockedMessage(verdict)};
    if (item.isSymlink != verdict.isSymlink) return Judged{.skipped = symlinkChanged};
    if (nowNeedsConfirmation(verdict, item, userConfirmed))
        return Judged{.skipped = needsConfirmation};
    if (*verdict.canonicalPath != PathText::normalized(item.path))
        return Judged{.skipped = symlinkChanged};
    Reached reached = reach(*verdict.canonicalPath);
    if (reached.error == ELOOP) return Judged{.skipped = symlinkChanged};
    if (reached.error != 0) return Judged{.skipped = alreadyGone};
    if (S_ISLNK(reached.status.st_mode) != item.isSymlink) return Judged{.skipped = symlinkChanged};
    return Judged{.targets = {std::move(reached)}};
}

// The entries of a contents item are reached through its folder, itself reached without following
// a link, and each is judged on its own; denied or vanished entries are left out.
Judged judgeContents(const SafetyGuard& safety, const PlanItem& item, bool userConfirmed) {
    const std::string folderPath = PathText::normalized(item.path);
    auto folder =
        std::make_shared<const Directory::UniqueFd>(Directory::openFolderNoFollow(folderPath));
    if (!folder->valid()) {
        // A folder turned into a link would have its entries judged where the link leads: that is
        // not the folder that was scanned.
        return Judged{.skipped = errno == ELOOP ? symlinkChanged : "Folder is no longer readable"};
    }
    std::vector<std::string> names;
    if (Directory::listNames(folder->get(), names) != 0)
        return Judged{.skipped = "Folder is no longer readable"};
    if (names.empty()) return Judged{.skipped = "Already empty"};
    std::sort(names.begin(), names.end());
    Judged judged;
    for (const auto& name : names) {
        const std::string path = PathText::child(folderPath, name);
        const PathVerdict verdict = safety.evaluate(path);
        if (blocked(verdict)) continue;
        if (nowNeedsConfirmation(verdict, item, userConfirmed))
            return Judged{.skipped = needsConfirmation};
        // The folder was reached without a link, so only a change since makes these differ.
        if (*verdict.canonicalPath != path) return Judged{.skipped = symlinkChanged};
        Reached reached = reach(folder, folderPath, name);
        if (reached.error != 0) continue;
        judged.targets.push_back(std::move(reached));
    }
    if (judged.targets.empty()) return Judged{.skipped = "Nothing left to clean"};
    return judged;
}

// Judges each of the item's paths right before it is touched.
Judged judge(const SafetyGuard& safety, const PlanItem& item, bool userConfirmed) {
    if (item.scope == ItemScope::contents) return judgeContents(safety, item, userConfirmed);
    return judgeWhole(safety, item, userConfirmed);
}

// The outcome of an item whose folder or entry changed under it (each is checked right before its
// change): skipped when nothing was touched yet, else failed with what was moved recorded.
OperationItem changedUnder(const OperationItem& outcome, bool touched,
                           std::optional<std::string> storedPath = {}) {
    if (!touched) return finished(outcome, ItemStatus::skipped, symlinkChanged);
    return finished(outcome, ItemStatus::failed, symlinkChanged, std::move(storedPath));
}

OperationItem dockerOutcome(const Executor& executor, const PlanItem& item,
                            const OperationItem& outcome, bool dryRun) {
    if (!executor.docker)
        return finished(outcome, ItemStatus::skipped, "Docker is not available to the agent");
    if (dryRun) return finished(outcome, ItemStatus::wouldClean);
    if (outcome.action == ItemAction::quarantine) {
        // The object stays until the quarantine is purged.
        return finished(outcome, ItemStatus::done, std::nullopt,
                        DockerItem::storedPath(item.docker->kind, item.docker->reference));
    }
    if (const auto message = executor.docker->remove(*item.docker)) {
        return finished(outcome, ItemStatus::failed, *message);
    }
    return finished(outcome, ItemStatus::done);
}

OperationItem deleted(const Executor& executor, const OperationItem& outcome,
                      const std::vector<Reached>& targets, const Executor::ItemProgress& progress,
                      const Executor::BeforeMove& beforeMove) {
    // Announced before its first removal, so that a crash part-way leaves a record of the item.
    if (beforeMove) {
        OperationItem pending = outcome;
        pending.status = ItemStatus::done;
        if (beforeMove(pending) == Executor::Next::stop)
            return finished(outcome, ItemStatus::failed, stoppedBeforeMove);
    }
    const Trash trash(executor.trashFolder());
    const std::string trashFiles = trash.filesFolder();
    std::int64_t done = 0;
    const auto advance = [&](std::int64_t bytes) {
        done += bytes;
        if (progress) progress(done);
    };
    Remover::Result total;
    bool touched = false;
    for (const Reached& target : targets) {
        if (!target.unchanged()) return changedUnder(outcome, touched);
        // The remover reports entries inside a folder one by one, a lone file only in its result.
        std::int64_t reported = 0;
        const Remover::Result removed = Remover::remove(target.place(), [&](std::int64_t bytes) {
            reported += bytes;
            advance(bytes);
        });
        if (removed.removedBytes > reported) advance(removed.removedBytes - reported);
        // An entry of the Trash that is gone takes its record of where it came from with it; one
        // partly left keeps it, so that the file manager still shows where it belongs.
        if (removed.failedFiles == 0 && target.folderPath == trashFiles) trash.forget(target.name);
        total += removed;
        touched = true;
    }
    if (total.failedFiles > 0) return finished(outcome, ItemStatus::failed, total.message());
    return finished(outcome, ItemStatus::done);
}

// The stored path of a trash outcome: the entry's place in the Trash, or for a folder's contents
// the folder holding the first entry moved.
std::optional<std::string> trashStoredPath(const PlanItem& item,
                                           const std::vector<std::string>& moved) {
    if (moved.empty()) return std::nullopt;
    return item.scope == ItemScope::contents ? std::string(PathText::parent(moved.front()))
                                             : moved.front();
}

OperationItem trashed(const Executor& executor, const OperationItem& outcome, const PlanItem& item,
                      const std::vector<Reached>& targets, const Executor::BeforeMove& beforeMove) {
    const Trash trash(executor.trashFolder());
    std::vector<std::string> moved;
    std::optional<std::string> failure;
    for (const Reached& target : targets) {
        // The first move is announced with where it lands (the item's record follows from it); then
        // the entry is checked, right before it moves.
        bool changed = false;
        const auto beforeTrashMove = [&](const std::string& destination) {
            if (beforeMove && moved.empty()) {
                OperationItem pending = outcome;
                pending.status = ItemStatus::done;
                pending.storedPath = destination;
                if (beforeMove(pending) == Executor::Next::stop) return false;
            }
            changed = !target.unchanged();
            return !changed;
        };
        try {
            const std::optional<std::string> destination =
                trash.moveToTrash(target.place(), beforeTrashMove);
            if (changed) return changedUnder(outcome, !moved.empty(), trashStoredPath(item, moved));
            if (!destination) return finished(outcome, ItemStatus::failed, stoppedBeforeMove);
            moved.push_back(*destination);
        } catch (const FileOperationError& error) {
            if (error.landed()) moved.push_back(error.landedAt());
            failure = Executor::describe(error);
            break;
        }
    }
    // Recorded also after a failure part-way, so that what did reach the Trash can be found.
    return finished(outcome, failure ? ItemStatus::failed : ItemStatus::done, failure,
                    trashStoredPath(item, moved));
}

// The item's folder in the quarantine, made (0700) with the operation's folder when missing.
Directory::UniqueFd quarantineFolder(const Executor& executor, const std::string& operationID,
                                     const PlanItem& item) {
    const Directory::UniqueFd root = Directory::makeFoldersNoFollow(executor.quarantineRoot, 0700);
    if (!root.valid()) {
        throw FileOperationError("The folder " + SafeMove::quotedName(executor.quarantineRoot) +
                                     " couldn\u2019t be created.",
                                 errno);
    }
    const std::string operationFolder = executor.quarantineRoot + "/" + operationID;
    const Directory::UniqueFd operation = makeFolder(root.get(), operationID, operationFolder);
    return makeFolder(operation.get(), item.id, operationFolder + "/" + item.id);
}

OperationItem quarantined(const Executor& executor, const OperationItem& outcome,
                          const PlanItem& item, const std::vector<Reached>& targets,
                          const std::string& operationID, const Executor::BeforeMove& beforeMove) {
    const std::string operationFolder = executor.quarantineRoot + "/" + operationID;
    const std::string itemFolder = operationFolder + "/" + item.id;
    Directory::UniqueFd destination;
    try {
        destination = quarantineFolder(executor, operationID, item);
    } catch (const FileOperationError& error) {
        return finished(outcome, ItemStatus::failed, Executor::describe(error));
    }
    // Nothing of the item reached the quarantine: no empty folders are left behind.
    const auto untouched = [&](OperationItem result) {
        removeIfEmpty(itemFolder);
        removeIfEmpty(operationFolder);
        return result;
    };
    const std::string stored = executor.storedPath(operationID, item);
    if (beforeMove) {
        OperationItem pending = outcome;
        pending.status = ItemStatus::done;
        pending.storedPath = stored;
        if (beforeMove(pending) == Executor::Next::stop) {
            return untouched(finished(outcome, ItemStatus::failed, stoppedBeforeMove));
        }
    }
    bool movedAny = false;
    for (const Reached& target : targets) {
        if (!target.unchanged())
            return movedAny ? changedUnder(outcome, true, stored)
                            : untouched(changedUnder(outcome, false));
        try {
            Remover::makeMovable(target.place());
            SafeMove::move(target.place(),
                           Directory::Place{destination.get(), target.name,
                                            PathText::child(itemFolder, target.name)});
            movedAny = true;
        } catch (const FileOperationError& error) {
            movedAny = movedAny || error.landed();
            if (!movedAny)
                return untouched(finished(outcome, ItemStatus::failed, Executor::describe(error)));
            // What did move stays reachable for restore and purge.
            return finished(outcome, ItemStatus::failed, Executor::describe(error), stored);
        }
    }
    return finished(outcome, ItemStatus::done, std::nullopt, stored);
}

}  // namespace

OperationItem Executor::perform(const PlanItem& item, const CleanRequest& request,
                                const std::string& operationID, const ItemProgress& progress,
                                const BeforeMove& beforeMove) const {
    const OperationItem outcome =
        startOutcome(item, action(item, request.mode, request.actionOverrides));
    if (item.docker) return dockerOutcome(*this, item, outcome, request.dryRun);
    // Moving the Trash's own entries into it again would only rename them ("name 2") and break the
    // stored paths of the cleans that put them there.
    const std::string path = PathText::normalized(item.path);
    if (outcome.action == ItemAction::trash && (PathText::isAtOrUnder(path, trashFolder()) ||
                                                PathText::isAtOrUnder(path, formerTrashFolder()))) {
        return finished(outcome, ItemStatus::skipped, "Already in the Trash");
    }

    const Judged judged = judge(safety, item, request.userConfirmed);
    if (judged.skipped) return finished(outcome, ItemStatus::skipped, judged.skipped);
    if (request.dryRun) return finished(outcome, ItemStatus::wouldClean);

    switch (outcome.action) {
    case ItemAction::delete_: return deleted(*this, outcome, judged.targets, progress, beforeMove);
    case ItemAction::trash: return trashed(*this, outcome, item, judged.targets, beforeMove);
    case ItemAction::quarantine:
        return quarantined(*this, outcome, item, judged.targets, operationID, beforeMove);
    case ItemAction::cloud:
        // The loop sends cloud items to moveToCloud; perform has nothing to do with one.
        return finished(outcome, ItemStatus::skipped, "This item cannot be moved to tdDrive");
    }
    return outcome;
}

std::string Executor::trashFolder() const { return safety.policy().homeTrash(); }

std::string Executor::formerTrashFolder() const { return safety.policy().home() + "/.Trash"; }

OperationItem Executor::moveToCloud(const PlanItem& item, const CleanRequest& request,
                                    CloudMover* cloud, const ItemProgress& progress,
                                    const BeforeMove& beforeMove) const {
    OperationItem outcome = startOutcome(item, ItemAction::cloud);
    if (!item.canMoveToCloud())
        return finished(outcome, ItemStatus::skipped, "This item cannot be moved to tdDrive");
    const PathVerdict verdict = safety.evaluate(item.path);
    if (blocked(verdict)) return finished(outcome, ItemStatus::skipped, blockedMessage(verdict));
    if (item.isSymlink || verdict.isSymlink)
        return finished(outcome, ItemStatus::skipped, symlinkChanged);
    if (nowNeedsConfirmation(verdict, item, request.userConfirmed)) {
        return finished(outcome, ItemStatus::skipped, needsConfirmation);
    }
    const std::string path = *verdict.canonicalPath;
    if (!Directory::entryExists(path)) return finished(outcome, ItemStatus::skipped, alreadyGone);
    if (request.dryRun) return finished(outcome, ItemStatus::wouldClean);
    if (cloud == nullptr) return finished(outcome, ItemStatus::skipped, "tdDrive is not available");

    const CloudMoveResult result = cloud->moveToCloud(path, progress);
    if (const auto* error = std::get_if<CloudError>(&result)) {
        return finished(
            outcome,
            error->code == CloudErrorCode::signedOut ? ItemStatus::skipped : ItemStatus::failed,
            error->message);
    }
    const auto& receipt = std::get<CloudOffloadReceipt>(result);
    const std::string stored = CloudConstants::storedPath(receipt.itemID);

    const PathVerdict again = safety.evaluate(path);
    if (again.decision == PathVerdict::Decision::denied || again.canonicalPath != path ||
        again.isSymlink) {
        return finished(outcome, ItemStatus::failed,
                        "Uploaded, but kept on this Mac: blocked by safety rules now", stored);
    }
    if (!receipt.matches(path)) {
        return finished(outcome, ItemStatus::failed,
                        "Uploaded, but kept on this Mac: it changed during the upload", stored);
    }
    const Reached local = reach(path);
    if (local.error != 0 || !local.unchanged() || S_ISLNK(local.status.st_mode)) {
        return finished(outcome, ItemStatus::failed,
                        "Uploaded, but kept on this Mac: blocked by safety rules now", stored);
    }
    if (beforeMove) {
        OperationItem pending = outcome;
        pending.status = ItemStatus::done;
        pending.storedPath = stored;
        if (beforeMove(pending) == Next::stop) {
            return finished(outcome, ItemStatus::failed,
                            "Uploaded, but kept on this Mac: the clean stopped", stored);
        }
    }
    const Remover::Result removal = Remover::remove(local.place());
    if (removal.failedFiles > 0) {
        return finished(
            outcome, ItemStatus::failed,
            "Uploaded, but not fully removed: " + removal.message().value_or("unknown error"),
            stored);
    }
    return finished(outcome, ItemStatus::done, std::nullopt, stored);
}

}  // namespace tidora

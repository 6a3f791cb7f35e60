// What the executor does to one plan item at the moment of cleaning: the safety re-check, then
// delete, Trash, quarantine, Docker removal or the move to the cloud drive.

#include <sys/stat.h>

#include <algorithm>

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

OperationItem finished(OperationItem outcome, ItemStatus status, std::optional<std::string> message = std::nullopt,
                       std::optional<std::string> storedPath = std::nullopt) {
    outcome.status = status;
    outcome.message = std::move(message);
    outcome.storedPath = std::move(storedPath);
    return outcome;
}

bool blocked(const PathVerdict& verdict) {
    return verdict.decision == PathVerdict::Decision::denied || !verdict.canonicalPath || !verdict.maxAutonomy;
}

std::string blockedMessage(const PathVerdict& verdict) {
    return "Blocked by safety rules: " + (verdict.reason ? std::string(verdict.reason->raw()) : std::string("denied"));
}

bool nowNeedsConfirmation(const PathVerdict& verdict, const PlanItem& item, bool userConfirmed) {
    return verdict.maxAutonomy == Autonomy::confirm && item.autonomy == Autonomy::auto_ && !userConfirmed;
}

// The names in a folder sorted by bytes; nothing when it cannot be listed.
std::optional<std::vector<std::string>> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    if (Directory::listNames(folder, names) != 0) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// What of an item is there to act on now: the canonical paths, or why the item is skipped.
struct Judged {
    std::vector<std::string> paths{};
    std::optional<std::string> skipped{};
};

// The paths an item stands for: itself, or each entry of its folder (scope contents).
Judged targets(const PlanItem& item) {
    if (item.scope != ItemScope::contents) return Judged{.paths = {item.path}};
    // The entries are judged one by one, but a folder turned into a link would have them judged
    // where the link leads: that is not the folder that was scanned.
    struct stat status {};
    if (::lstat(item.path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) != item.isSymlink) {
        return Judged{.skipped = symlinkChanged};
    }
    const auto names = sortedNames(item.path);
    if (!names) return Judged{.skipped = "Folder is no longer readable"};
    if (names->empty()) return Judged{.skipped = "Already empty"};
    Judged judged;
    for (const auto& name : *names) judged.paths.push_back(item.path + "/" + name);
    return judged;
}

// Judges each of the item's paths right before it is touched. Entries of a folder's contents that
// are denied or gone are left out; for a whole item they skip it.
Judged judge(const SafetyGuard& safety, const PlanItem& item, bool userConfirmed) {
    const Judged found = targets(item);
    if (found.skipped) return found;
    const bool contents = item.scope == ItemScope::contents;
    Judged judged;
    for (const auto& target : found.paths) {
        const PathVerdict verdict = safety.evaluate(target);
        if (blocked(verdict)) {
            if (contents) continue;
            return Judged{.skipped = blockedMessage(verdict)};
        }
        if (!contents && item.isSymlink != verdict.isSymlink) return Judged{.skipped = symlinkChanged};
        if (nowNeedsConfirmation(verdict, item, userConfirmed)) return Judged{.skipped = needsConfirmation};
        if (!Directory::entryExists(*verdict.canonicalPath)) {
            if (contents) continue;
            return Judged{.skipped = alreadyGone};
        }
        judged.paths.push_back(*verdict.canonicalPath);
    }
    if (judged.paths.empty()) return Judged{.skipped = "Nothing left to clean"};
    return judged;
}

OperationItem dockerOutcome(const Executor& executor, const PlanItem& item, const OperationItem& outcome,
                            bool dryRun) {
    if (!executor.docker) return finished(outcome, ItemStatus::skipped, "Docker is not available to the agent");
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

OperationItem deleted(const OperationItem& outcome, const std::vector<std::string>& paths,
                      const Executor::ItemProgress& progress) {
    std::int64_t done = 0;
    const auto advance = [&](std::int64_t bytes) {
        done += bytes;
        if (progress) progress(done);
    };
    Remover::Result total;
    for (const auto& path : paths) {
        // The remover reports entries inside a folder one by one, a lone file only in its result.
        std::int64_t reported = 0;
        const Remover::Result removed = Remover::remove(path, [&](std::int64_t bytes) {
            reported += bytes;
            advance(bytes);
        });
        if (removed.removedBytes > reported) advance(removed.removedBytes - reported);
        total += removed;
    }
    if (total.failedFiles > 0) return finished(outcome, ItemStatus::failed, total.message());
    return finished(outcome, ItemStatus::done);
}

OperationItem trashed(const Executor& executor, const OperationItem& outcome, const PlanItem& item,
                      const std::vector<std::string>& paths) {
    const Trash trash(executor.safety.policy().home() + "/.Trash");
    std::vector<std::string> moved;
    std::optional<std::string> failure;
    for (const auto& path : paths) {
        try {
            moved.push_back(trash.moveToTrash(path));
        } catch (const FileOperationError& error) {
            if (error.landed()) moved.push_back(error.landedAt());
            failure = Executor::describe(error);
            break;
        }
    }
    // Recorded also after a failure part-way, so that what did reach the Trash can be found.
    std::optional<std::string> stored;
    if (!moved.empty()) {
        stored = item.scope == ItemScope::contents ? std::string(PathText::parent(moved.front())) : moved.front();
    }
    if (failure) return finished(outcome, ItemStatus::failed, failure, stored);
    return finished(outcome, ItemStatus::done, std::nullopt, stored);
}

OperationItem quarantined(const Executor& executor, const OperationItem& outcome, const PlanItem& item,
                          const std::vector<std::string>& paths, const std::string& operationID) {
    const std::string operationFolder = executor.quarantineRoot + "/" + operationID;
    const std::string itemFolder = operationFolder + "/" + item.id;
    try {
        makeFolders(itemFolder);
    } catch (const FileOperationError& error) {
        return finished(outcome, ItemStatus::failed, Executor::describe(error));
    }
    const std::string stored = executor.storedPath(operationID, item);
    bool movedAny = false;
    for (const auto& path : paths) {
        try {
            Remover::makeMovable(path);
            SafeMove::move(path, itemFolder + "/" + std::string(PathText::lastComponent(path)));
            movedAny = true;
        } catch (const FileOperationError& error) {
            movedAny = movedAny || error.landed();
            if (!movedAny) {
                // Nothing of the item reached the quarantine: leave no empty folders behind.
                removeIfEmpty(itemFolder);
                removeIfEmpty(operationFolder);
                return finished(outcome, ItemStatus::failed, Executor::describe(error));
            }
            // What did move stays reachable for restore and purge.
            return finished(outcome, ItemStatus::failed, Executor::describe(error), stored);
        }
    }
    return finished(outcome, ItemStatus::done, std::nullopt, stored);
}

}  // namespace

OperationItem Executor::perform(const PlanItem& item, const CleanRequest& request, const std::string& operationID,
                                const ItemProgress& progress) const {
    const OperationItem outcome = startOutcome(item, action(item, request.mode, request.actionOverrides));
    if (item.docker) return dockerOutcome(*this, item, outcome, request.dryRun);

    const Judged judged = judge(safety, item, request.userConfirmed);
    if (judged.skipped) return finished(outcome, ItemStatus::skipped, judged.skipped);
    if (request.dryRun) return finished(outcome, ItemStatus::wouldClean);

    switch (outcome.action) {
    case ItemAction::delete_: return deleted(outcome, judged.paths, progress);
    case ItemAction::trash: return trashed(*this, outcome, item, judged.paths);
    case ItemAction::quarantine: return quarantined(*this, outcome, item, judged.paths, operationID);
    case ItemAction::cloud:
        // The loop sends cloud items to moveToCloud; perform has nothing to do with one.
        return finished(outcome, ItemStatus::skipped, "This item cannot be moved to tdDrive");
    }
    return outcome;
}

OperationItem Executor::moveToCloud(const PlanItem& item, const CleanRequest& request, CloudMover* cloud,
                                    const ItemProgress& progress, const BeforeRemoval& beforeRemoval) const {
    OperationItem outcome = startOutcome(item, ItemAction::cloud);
    if (!item.canMoveToCloud()) return finished(outcome, ItemStatus::skipped, "This item cannot be moved to tdDrive");
    const PathVerdict verdict = safety.evaluate(item.path);
    if (blocked(verdict)) return finished(outcome, ItemStatus::skipped, blockedMessage(verdict));
    if (item.isSymlink || verdict.isSymlink) return finished(outcome, ItemStatus::skipped, symlinkChanged);
    if (nowNeedsConfirmation(verdict, item, request.userConfirmed)) {
        return finished(outcome, ItemStatus::skipped, needsConfirmation);
    }
    const std::string path = *verdict.canonicalPath;
    if (!Directory::entryExists(path)) return finished(outcome, ItemStatus::skipped, alreadyGone);
    if (request.dryRun) return finished(outcome, ItemStatus::wouldClean);
    if (cloud == nullptr) return finished(outcome, ItemStatus::skipped, "tdDrive is not available");

    const CloudMoveResult result = cloud->moveToCloud(path, progress);
    if (const auto* error = std::get_if<CloudError>(&result)) {
        return finished(outcome, error->code == "signed_out" ? ItemStatus::skipped : ItemStatus::failed,
                        error->message);
    }
    const auto& receipt = std::get<CloudOffloadReceipt>(result);
    const std::string stored = CloudConstants::storedPath(receipt.itemID);

    const PathVerdict again = safety.evaluate(path);
    if (again.decision == PathVerdict::Decision::denied || again.canonicalPath != path || again.isSymlink) {
        return finished(outcome, ItemStatus::failed, "Uploaded, but kept on this Mac: blocked by safety rules now",
                        stored);
    }
    if (!receipt.matches(path)) {
        return finished(outcome, ItemStatus::failed, "Uploaded, but kept on this Mac: it changed during the upload",
                        stored);
    }
    if (beforeRemoval) {
        OperationItem pending = outcome;
        pending.status = ItemStatus::done;
        pending.storedPath = stored;
        if (beforeRemoval(pending) == Next::stop) {
            return finished(outcome, ItemStatus::failed, "Uploaded, but kept on this Mac: the clean stopped", stored);
        }
    }
    const Remover::Result removal = Remover::remove(path);
    if (removal.failedFiles > 0) {
        return finished(outcome, ItemStatus::failed,
                        "Uploaded, but not fully removed: " + removal.message().value_or("unknown error"), stored);
    }
    return finished(outcome, ItemStatus::done, std::nullopt, stored);
}

}  // namespace tidora

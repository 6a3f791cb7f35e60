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

}  // namespace

OperationItem Executor::perform(const PlanItem& item, CleanMode mode, const Overrides& overrides, bool dryRun,
                                bool userConfirmed, const std::string& operationID) const {
    const ItemAction chosen = action(item, mode, overrides);
    OperationItem outcome = startOutcome(item, chosen);

    if (item.docker) {
        if (!docker) return finished(outcome, ItemStatus::skipped, "Docker is not available to the agent");
        if (dryRun) return finished(outcome, ItemStatus::wouldClean);
        if (chosen == ItemAction::quarantine) {
            // The object stays until the quarantine is purged.
            return finished(outcome, ItemStatus::done, std::nullopt,
                            DockerItem::storedPath(item.docker->kind, item.docker->reference));
        }
        if (const auto message = docker->remove(*item.docker)) return finished(outcome, ItemStatus::failed, *message);
        return finished(outcome, ItemStatus::done);
    }

    const bool contents = item.scope == ItemScope::contents;
    std::vector<std::string> targets;
    if (contents) {
        // The entries are judged one by one below, but a folder turned into a link would have
        // them judged where the link leads: that is not the folder that was scanned.
        struct stat status {};
        if (::lstat(item.path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) != item.isSymlink) {
            return finished(outcome, ItemStatus::skipped, symlinkChanged);
        }
        const auto names = sortedNames(item.path);
        if (!names) return finished(outcome, ItemStatus::skipped, "Folder is no longer readable");
        if (names->empty()) return finished(outcome, ItemStatus::skipped, "Already empty");
        for (const auto& name : *names) targets.push_back(item.path + "/" + name);
    } else {
        targets.push_back(item.path);
    }

    std::vector<std::string> kept;
    for (const auto& target : targets) {
        const PathVerdict verdict = safety.evaluate(target);
        if (blocked(verdict)) {
            if (contents) continue;
            return finished(outcome, ItemStatus::skipped, blockedMessage(verdict));
        }
        if (!contents && item.isSymlink != verdict.isSymlink) {
            return finished(outcome, ItemStatus::skipped, symlinkChanged);
        }
        if (nowNeedsConfirmation(verdict, item, userConfirmed)) {
            return finished(outcome, ItemStatus::skipped, needsConfirmation);
        }
        if (!Directory::entryExists(*verdict.canonicalPath)) {
            if (contents) continue;
            return finished(outcome, ItemStatus::skipped, alreadyGone);
        }
        kept.push_back(*verdict.canonicalPath);
    }
    if (kept.empty()) return finished(outcome, ItemStatus::skipped, "Nothing left to clean");
    if (dryRun) return finished(outcome, ItemStatus::wouldClean);

    switch (chosen) {
    case ItemAction::delete_: {
        Remover::Result total;
        for (const auto& path : kept) total += Remover::remove(path);
        if (total.failedFiles > 0) return finished(outcome, ItemStatus::failed, total.message());
        return finished(outcome, ItemStatus::done);
    }
    case ItemAction::trash: {
        const Trash trash(safety.policy().home() + "/.Trash");
        std::vector<std::string> trashed;
        std::optional<std::string> failure;
        for (const auto& path : kept) {
            try {
                trashed.push_back(trash.moveToTrash(path));
            } catch (const FileOperationError& error) {
                if (error.landed()) trashed.push_back(error.landedAt());
                failure = describe(error);
                break;
            }
        }
        // Recorded also after a failure part-way, so that what did reach the Trash can be found.
        std::optional<std::string> stored;
        if (!trashed.empty()) stored = contents ? std::string(PathText::parent(trashed.front())) : trashed.front();
        if (failure) return finished(outcome, ItemStatus::failed, failure, stored);
        return finished(outcome, ItemStatus::done, std::nullopt, stored);
    }
    case ItemAction::quarantine: {
        const std::string operationFolder = quarantineRoot + "/" + operationID;
        const std::string itemFolder = operationFolder + "/" + item.id;
        try {
            makeFolders(itemFolder);
        } catch (const FileOperationError& error) {
            return finished(outcome, ItemStatus::failed, describe(error));
        }
        const std::string stored = contents ? itemFolder : itemFolder + "/" + std::string(PathText::lastComponent(item.path));
        bool movedAny = false;
        for (const auto& path : kept) {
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
                    return finished(outcome, ItemStatus::failed, describe(error));
                }
                // What did move stays reachable for restore and purge.
                return finished(outcome, ItemStatus::failed, describe(error), stored);
            }
        }
        return finished(outcome, ItemStatus::done, std::nullopt, stored);
    }
    case ItemAction::cloud:
        // The loop sends cloud items to moveToCloud; perform has nothing to do with one.
        return finished(outcome, ItemStatus::skipped, "This item cannot be moved to tdDrive");
    }
    return outcome;
}

OperationItem Executor::moveToCloud(const PlanItem& item, bool dryRun, bool userConfirmed, CloudMover* cloud,
                                    const CloudProgress& progress) const {
    OperationItem outcome = startOutcome(item, ItemAction::cloud);
    if (!item.canMoveToCloud()) return finished(outcome, ItemStatus::skipped, "This item cannot be moved to tdDrive");
    const PathVerdict verdict = safety.evaluate(item.path);
    if (blocked(verdict)) return finished(outcome, ItemStatus::skipped, blockedMessage(verdict));
    if (item.isSymlink || verdict.isSymlink) return finished(outcome, ItemStatus::skipped, symlinkChanged);
    if (nowNeedsConfirmation(verdict, item, userConfirmed)) {
        return finished(outcome, ItemStatus::skipped, needsConfirmation);
    }
    const std::string path = *verdict.canonicalPath;
    if (!Directory::entryExists(path)) return finished(outcome, ItemStatus::skipped, alreadyGone);
    if (dryRun) return finished(outcome, ItemStatus::wouldClean);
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
    const Remover::Result removal = Remover::remove(path);
    if (removal.failedFiles > 0) {
        return finished(outcome, ItemStatus::failed,
                        "Uploaded, but not fully removed: " + removal.message().value_or("unknown error"), stored);
    }
    return finished(outcome, ItemStatus::done, std::nullopt, stored);
}

}  // namespace tidora

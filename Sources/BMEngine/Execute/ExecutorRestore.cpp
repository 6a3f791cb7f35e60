// Putting recorded items back, and detaching quarantined item folders for the purge worker. Both
// reach the stored copy and the place it goes to through folders opened without following a link.

#include <cerrno>
#include <memory>
#include <variant>

#include "BMCoding/PathText.h"
#include "BMCoding/UUID.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/ExecutorSupport.h"
#include "BMEngine/Execute/Remover.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/Trash.h"

namespace tidora {

namespace {

using namespace ExecutorSupport;

constexpr const char* somethingExists = "Something already exists at the original location";
constexpr const char* storedCopyGone = "The stored copy is gone";
constexpr const char* linkOnTheWay =
    "The way to the original location now passes through a symbolic link";

// A trash or quarantine move that failed part-way but recorded where its entries went: they are
// put back (or purged) like those of a finished move.
bool partlyMoved(const OperationItem& item) {
    return item.status == ItemStatus::failed && item.storedPath &&
           (item.action == ItemAction::trash || item.action == ItemAction::quarantine);
}

OperationItem refused(OperationItem item, std::string message) {
    item.message = std::move(message);
    return item;
}

OperationItem restored(OperationItem item) {
    item.status = ItemStatus::restored;
    item.message.reset();
    return item;
}

// The sentence for a folder that could not be reached or made.
std::string folderFailure(const std::string& folder, const char* verb) {
    return "The folder " + SafeMove::quotedName(folder) + " couldn\u2019t be " + verb + ".";
}

// The folder an item goes back into, made without following a link when missing; the refusal when
// that cannot be.
std::variant<Directory::UniqueFd, std::string> destinationFolder(const std::string& path) {
    Directory::UniqueFd folder = Directory::makeFoldersNoFollow(path);
    if (folder.valid()) return folder;
    if (errno == ELOOP) return std::string(linkOnTheWay);
    return folderFailure(path, "created");
}

// Puts back the entries of a folder whose contents were quarantined, into the folder at
// `original`; an entry whose name is taken there stays in the quarantine.
OperationItem restoreContents(const OperationItem& item, const std::string& stored,
                              const std::string& original) {
    if (item.action != ItemAction::quarantine) {
        return refused(item, "Trash contents must be restored from the Trash in Finder");
    }
    auto made = destinationFolder(original);
    if (const auto* refusal = std::get_if<std::string>(&made)) return refused(item, *refusal);
    const Directory::UniqueFd& destination = std::get<Directory::UniqueFd>(made);
    auto source =
        std::make_shared<const Directory::UniqueFd>(Directory::openFolderNoFollow(stored));
    std::vector<std::string> names;
    if (!source->valid() || Directory::listNames(source->get(), names) != 0) {
        return refused(item, folderFailure(stored, "opened"));
    }
    std::int64_t left = 0;
    for (const auto& name : names) {
        if (Directory::entryStatus(destination.get(), name)) {
            ++left;
            continue;
        }
        const Reached entry = reach(source, stored, name);
        if (Directory::pathOf(destination.get()) != original) return refused(item, linkOnTheWay);
        if (!entry.unchanged()) continue;
        try {
            SafeMove::move(entry.place(), Directory::Place{destination.get(), name,
                                                           PathText::child(original, name)});
        } catch (const FileOperationError& error) {
            // Taken between the look and the move: it stays, never replaced.
            if (error.error() != EEXIST || error.landed())
                return refused(item, error.description());
            ++left;
        }
    }
    if (left > 0) {
        return refused(item, std::to_string(left) + " entr" + (left == 1 ? "y" : "ies") +
                                 " left in quarantine: a file with the same name exists");
    }
    removeIfEmpty(stored);
    removeIfEmpty(std::string(PathText::parent(stored)));
    return restored(item);
}

// Puts back an item moved whole, from the quarantine or the Trash, to exactly `original`.
OperationItem restoreWhole(const OperationItem& item, const std::string& stored,
                           const std::string& original, const Trash& trash) {
    const std::string parent(PathText::parent(original));
    const std::string name(PathText::lastComponent(original));
    {
        const Directory::UniqueFd existing = Directory::openFolderNoFollow(parent);
        if (!existing.valid() && errno == ELOOP) return refused(item, linkOnTheWay);
        if (existing.valid() && Directory::entryStatus(existing.get(), name))
            return refused(item, somethingExists);
    }
    const Reached copy = reach(stored);
    if (copy.error != 0) return refused(item, storedCopyGone);
    // An entry of the Trash is this item's only while its record says it came from the item's
    // place: the user may have put it back or emptied the Trash, and trashed another since.
    const bool trashEntry =
        item.action == ItemAction::trash && copy.folderPath == trash.filesFolder();
    if (trashEntry) {
        const auto info = trash.info(copy.name);
        if (!info || info->originalPath != original) return refused(item, storedCopyGone);
    }
    auto made = destinationFolder(parent);
    if (const auto* refusal = std::get_if<std::string>(&made)) return refused(item, *refusal);
    const Directory::UniqueFd& destination = std::get<Directory::UniqueFd>(made);
    if (Directory::pathOf(destination.get()) != parent) return refused(item, linkOnTheWay);
    if (!copy.unchanged()) return refused(item, storedCopyGone);
    try {
        SafeMove::move(copy.place(), Directory::Place{destination.get(), name, original});
    } catch (const FileOperationError& error) {
        if (error.error() == EEXIST && !error.landed()) return refused(item, somethingExists);
        return refused(item, error.description());
    }
    if (trashEntry) trash.forget(copy.name);
    if (item.action == ItemAction::quarantine) {
        // Only emptied folders go; anything else left there stays findable.
        const std::string itemFolder(PathText::parent(stored));
        removeIfEmpty(itemFolder);
        removeIfEmpty(std::string(PathText::parent(itemFolder)));
    }
    return restored(item);
}

}  // namespace

OperationItem Executor::restore(const OperationItem& item) const {
    if (!item.isRestorable() && !partlyMoved(item)) return refused(item, "Not restorable");
    const std::string stored = PathText::normalized(*item.storedPath);
    if (DockerItem::fromStoredPath(stored)) return restored(item);
    // Whatever a damaged record says, only a copy in the quarantine or the Trash comes back.
    const Trash trash(trashFolder());
    const bool inPlace = item.action == ItemAction::quarantine
                             ? PathText::isUnder(stored, quarantineRoot) &&
                                   !PathText::isAtOrUnder(stored, purgingRoot())
                             : PathText::isAtOrUnder(stored, trash.filesFolder()) ||
                                   PathText::isAtOrUnder(stored, formerTrashFolder());
    if (!inPlace) return refused(item, "Not restorable");
    const std::string original = PathText::normalized(item.path);
    if (item.scope == ItemScope::contents) return restoreContents(item, stored, original);
    return restoreWhole(item, stored, original, trash);
}

bool Executor::detachForPurge(const OperationItem& item) const {
    if (!item.storedPath || DockerItem::fromStoredPath(*item.storedPath) ||
        item.action != ItemAction::quarantine) {
        return false;
    }
    const std::string stored = PathText::normalized(*item.storedPath);
    const std::string target =
        item.scope == ItemScope::contents ? stored : std::string(PathText::parent(stored));
    if (!PathText::isUnder(target, quarantineRoot) ||
        PathText::isAtOrUnder(target, purgingRoot())) {
        // Nothing outside the quarantine, and nothing already waiting for the purge, is moved.
        return !Directory::entryExists(target);
    }
    const Reached folder = reach(target);
    // A link on the way may lead anywhere: nothing is moved through it.
    if (folder.error != 0) return folder.error == ENOENT;
    const Directory::UniqueFd purging = Directory::makeFoldersNoFollow(purgingRoot(), 0700);
    if (!purging.valid() || !folder.unchanged()) return false;
    try {
        Remover::makeMovable(folder.place());
        SafeMove::move(folder.place(),
                       Directory::Place{purging.get(), UUID::random().uuidString(), purgingRoot()});
    } catch (const FileOperationError&) {
        return false;
    }
    std::vector<std::string> left;
    if (Directory::listNames(folder.folder->get(), left) == 0 && left.empty())
        removeIfEmpty(folder.folderPath);
    return true;
}

std::string Executor::purgingRoot() const { return quarantineRoot + "/.purging"; }

}  // namespace tidora

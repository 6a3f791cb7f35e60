/*
 * Builds an item's starting outcome and reaches entries through folders opened without following
 * links, so that later changes can be re-checked against what was found. reach(path) opens the
 * parent folder, then the two-argument reach records the entry's status or the errno. unchanged()
 * compares both again just before a change. makeFolder and removeIfEmpty create and prune folders
 * through descriptors rather than through path text.
 */
#include "BMEngine/Execute/ExecutorSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "BMCoding/PathText.h"
#include "BMPlatform/SafeMove.h"

namespace tidora::ExecutorSupport {

OperationItem startOutcome(const PlanItem& item, ItemAction action) {
    return OperationItem{.itemID = item.id,
                         .path = item.path,
                         .ruleID = item.ruleID,
                         .category = item.category,
                         .scope = item.scope,
                         .sizeBytes = item.sizeBytes,
                         .action = action,
                         .status = ItemStatus::failed,
                         .message = std::nullopt,
                         .storedPath = std::nullopt};
}

std::string Reached::path() const { return PathText::child(folderPath, name); }

Directory::Place Reached::place() const { return Directory::Place{folder->get(), name, path()}; }

bool Reached::unchanged() const {
    // A failed reach is never unchanged. pathOf reports where the open folder is now, so a folder
    // that was renamed or replaced since it was opened no longer matches folderPath.
    if (error != 0 || Directory::pathOf(folder->get()) != folderPath) return false;
    const auto now = Directory::entryStatus(folder->get(), name);
    // Device and inode must both match: a file deleted and recreated under the same name gets a
    // fresh status and fails here.
    return now && now->st_dev == status.st_dev && now->st_ino == status.st_ino;
}

Reached reach(const std::shared_ptr<const Directory::UniqueFd>& folder,
              const std::string& folderPath, const std::string& name) {
    Reached reached{.folder = folder, .folderPath = folderPath, .name = name};
    if (const auto status = Directory::entryStatus(folder->get(), name)) {
        reached.status = *status;
    } else {
        // status stays zeroed, so callers must test error before trusting it.
        reached.error = errno;
    }
    return reached;
}

Reached reach(const std::string& path) {
    const std::string folderPath(PathText::parent(path));
    auto folder =
        std::make_shared<const Directory::UniqueFd>(Directory::openFolderNoFollow(folderPath));
    // The invalid descriptor is kept and errno passed on, so callers see ELOOP when a link lies on
    // the way.
    if (!folder->valid()) {
        return Reached{.folder = folder,
                       .folderPath = folderPath,
                       .name = std::string(PathText::lastComponent(path)),
                       .error = errno};
    }
    return reach(folder, folderPath, std::string(PathText::lastComponent(path)));
}

Directory::UniqueFd makeFolder(int parent, const std::string& name, const std::string& path) {
    // EEXIST is accepted so an existing folder is reused. The openat below, with O_DIRECTORY and
    // O_NOFOLLOW, fails if that name holds a link or a non-folder.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        throw FileOperationError(
            "The folder " + SafeMove::quotedName(path) + " couldn\u2019t be created.", errno);
    }
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw FileOperationError(
            "The folder " + SafeMove::quotedName(path) + " couldn\u2019t be created.", errno);
    }
    return Directory::UniqueFd(fd);
}

void removeIfEmpty(const std::string& path) {
    const Directory::UniqueFd parent =
        Directory::openFolderNoFollow(std::string(PathText::parent(path)));
    // Nothing is removed when the parent cannot be opened.
    if (parent.valid())
        Directory::removeIfEmpty(parent.get(), std::string(PathText::lastComponent(path)));
}

}  // namespace tidora::ExecutorSupport

// Putting recorded items back, and detaching quarantined item folders for the purge worker.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "BMCoding/UUID.h"
#include "BMCoding/PathText.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/ExecutorSupport.h"
#include "BMEngine/Execute/Remover.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"

namespace tidora {

namespace {

using namespace ExecutorSupport;

constexpr const char* somethingExists = "Something already exists at the original location";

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

std::optional<std::string> resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Names in listing order; throws FileOperationError when the folder cannot be read.
std::vector<std::string> names(const std::string& folder) {
    const std::string failure = "The folder " + SafeMove::quotedName(folder) + " couldn\u2019t be opened.";
    std::vector<std::string> result;
    if (const int error = Directory::listNames(folder, result)) throw FileOperationError(failure, error);
    return result;
}

}  // namespace

OperationItem Executor::restore(const OperationItem& item) const {
    if (!item.isRestorable() && !partlyMoved(item)) return refused(item, "Not restorable");
    const std::string stored = *item.storedPath;
    if (DockerItem::fromStoredPath(stored)) return restored(item);

    if (item.scope == ItemScope::contents) {
        if (item.action != ItemAction::quarantine) {
            return refused(item, "Trash contents must be restored from the Trash in Finder");
        }
        std::int64_t left = 0;
        try {
            makeFolders(item.path);
            for (const auto& name : names(stored)) {
                const std::string destination = item.path + "/" + name;
                if (Directory::entryExists(destination)) {
                    ++left;
                    continue;
                }
                try {
                    SafeMove::move(stored + "/" + name, destination);
                } catch (const FileOperationError& error) {
                    // Taken between the look and the move: it stays, never replaced.
                    if (error.error() != EEXIST || error.landed()) throw;
                    ++left;
                }
            }
        } catch (const FileOperationError& error) {
            return refused(item, error.description());
        }
        if (left > 0) {
            return refused(item, std::to_string(left) + " entr" + (left == 1 ? "y" : "ies") +
                                     " left in quarantine: a file with the same name exists");
        }
        removeIfEmpty(stored);
        removeIfEmpty(std::string(PathText::parent(stored)));
        return restored(item);
    }

    if (Directory::entryExists(item.path)) return refused(item, somethingExists);
    if (!Directory::entryExists(stored)) return refused(item, "The stored copy is gone");
    try {
        makeFolders(std::string(PathText::parent(item.path)));
        SafeMove::move(stored, item.path);
    } catch (const FileOperationError& error) {
        if (error.error() == EEXIST && !error.landed()) return refused(item, somethingExists);
        return refused(item, error.description());
    }
    if (item.action == ItemAction::quarantine) {
        // Only emptied folders go; anything else left there stays findable.
        const std::string itemFolder = std::string(PathText::parent(stored));
        removeIfEmpty(itemFolder);
        removeIfEmpty(std::string(PathText::parent(itemFolder)));
    }
    return restored(item);
}

bool Executor::detachForPurge(const OperationItem& item) const {
    if (!item.storedPath || DockerItem::fromStoredPath(*item.storedPath) || item.action != ItemAction::quarantine) {
        return false;
    }
    const auto root = resolved(quarantineRoot);
    if (!root) return false;
    const std::string target = item.scope == ItemScope::contents ? *item.storedPath : std::string(PathText::parent(*item.storedPath));
    const auto real = resolved(target);
    if (!real || !PathText::isUnder(*real, *root) || PathText::isAtOrUnder(*real, *root + "/.purging")) {
        // Nothing outside the quarantine, and nothing already waiting for the purge, is moved.
        return !Directory::entryExists(target);
    }
    try {
        makeFolders(purgingRoot());
        Remover::makeMovable(*real);
        SafeMove::move(*real, purgingRoot() + "/" + UUID::random().uuidString());
    } catch (const FileOperationError&) {
        return false;
    }
    const std::string holder = std::string(PathText::parent(*real));
    try {
        if (names(holder).empty()) removeIfEmpty(holder);
    } catch (const FileOperationError&) {
    }
    return true;
}

std::string Executor::purgingRoot() const { return quarantineRoot + "/.purging"; }

}  // namespace tidora

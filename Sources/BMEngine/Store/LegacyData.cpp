#include "BMEngine/Store/LegacyData.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "BMEngine/Store/OperationStore.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"

namespace tidora::LegacyData {

namespace {

// Renames without ever replacing what is at the destination (folders and database files sit in
// one folder, so a rename is all a move needs).
void moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace flag: the closest is to look first.
        if (Directory::entryExists(to)) {
            error = EEXIST;
        } else if (::rename(from.c_str(), to.c_str()) == 0) {
            return;
        } else {
            error = errno;
        }
    }
    throw SystemError("Could not move " + from + " to " + to, error);
}

}  // namespace

Outcome migrate(const std::string& applicationSupport, const std::string& to,
                const std::string& databaseName) {
    const std::string old = applicationSupport + "/" + std::string(oldFolderName);
    if (!Directory::isFolder(old)) return Outcome::nothingToDo();
    // Anything at all, a dangling link included, keeps the user's two places apart.
    if (Directory::entryExists(to)) return Outcome::keptBoth();
    try {
        moveWithoutReplacing(old, to);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string moved = to + "/" + std::string(oldDatabaseName) + suffix;
            if (!Directory::entryExists(moved)) continue;
            moveWithoutReplacing(moved, to + "/" + databaseName + suffix);
        }
        const std::string database = to + "/" + databaseName;
        if (!Directory::entryExists(database)) return Outcome::moved(0);
        OperationStore store(database);
        return Outcome::moved(store.rebaseStoredPaths(old + "/", to));
    } catch (const std::exception& error) {
        return Outcome::failed(error.what());
    }
}

}  // namespace tidora::LegacyData

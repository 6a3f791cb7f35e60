#pragma once
// Small file-system steps shared by the executor's sources. Internal to the Execute folder.
//
// Every change the executor makes reaches its target through an entry reached here: the folder
// holding it is opened from "/" without following a symbolic link on any component, and right
// before the change the folder is checked to be still the one at the judged path, and the entry
// the one found there. A link swapped in on the way therefore never redirects a change.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "BMPlatform/Directory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Operation.h"

namespace tidora::ExecutorSupport {

// The outcome an item starts from: the plan item's fields, the action, status failed, no message
// and no stored path.
OperationItem startOutcome(const PlanItem& item, ItemAction action);

// An entry and the folder holding it, as found.
struct Reached {
    // The folder, shared by the entries reached through it; open while any of them is.
    std::shared_ptr<const Directory::UniqueFd> folder;
    std::string folderPath;
    std::string name;
    // The entry itself (a link is not followed).
    struct stat status {};
    // 0, or why the entry could not be reached: ELOOP when a link lies on the way, another errno
    // (ENOENT, ENOTDIR, ...) when it or its folder is not there.
    int error = 0;

    std::string path() const;
    Directory::Place place() const;
    // The folder is still the one at folderPath and the entry still the one that was found: what
    // was judged is what a change through them reaches. Asked right before each change.
    bool unchanged() const;
};

// The entry at an absolute path.
Reached reach(const std::string& path);
// The entry `name` of a folder already reached.
Reached reach(const std::shared_ptr<const Directory::UniqueFd>& folder,
              const std::string& folderPath, const std::string& name);

// Creates the folder `name` (mode 0700) in an open folder unless it is there, and opens it without
// following a link. Throws FileOperationError (BMPlatform/SafeMove.h) naming `path`.
Directory::UniqueFd makeFolder(int parent, const std::string& name, const std::string& path);

// Removes the folder at the path when it is empty, reaching its parent without following a link;
// errors are ignored.
void removeIfEmpty(const std::string& path);

}  // namespace tidora::ExecutorSupport

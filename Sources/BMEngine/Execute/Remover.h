#pragma once
// Deletes one file or one folder tree for good and says what it did: the delete action of a clean,
// the local copy after a move to the cloud drive, and the purge worker's removal of detached
// quarantine folders. Also prepares a folder to be moved (quarantine moves, purge detachment).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BMPlatform/Directory.h"

namespace tidora {

// The walk goes through folder descriptors (openat / fstatat / unlinkat, each folder opened with
// O_NOFOLLOW | O_DIRECTORY): no symbolic link is ever followed, so nothing outside the item is
// touched, also when a folder inside it is swapped for a link while the removal runs. It stays on
// the item's file system. Permissions are repaired only on folders of the current user, and only
// where they alone stand in the way; entries of other owners are tried like any other and counted
// when they stay.
class Remover {
public:
    struct Result {
        // Entries that were not folders and were removed (files, links, other non-folders).
        std::int64_t removedFiles = 0;
        // Their allocated size: 512-byte blocks times 512.
        std::int64_t removedBytes = 0;
        // Entries whose removal or reading failed (folders included).
        std::int64_t failedFiles = 0;
        // Of those, the ones whose owner is not the current user.
        std::int64_t foreignOwned = 0;
        // The failed entry whose path sorts first (byte order), so that the answer does not depend
        // on directory order or on thread timing; absent when nothing failed.
        std::optional<std::string> firstFailure;
        // Its errno; 0 when nothing failed.
        std::int32_t firstErrno = 0;

        // None when nothing failed; otherwise the sentence for the user.
        std::optional<std::string> message() const;

        // Sums the counts; the first failure stays this one's when it has one.
        Result& operator+=(const Result& other);

        friend bool operator==(const Result&, const Result&) = default;
    };

    // Called with the allocated bytes of one removed entry.
    using OnRemoved = std::function<void(std::int64_t bytes)>;

    // Removes the entry `entry.name` of the open folder `entry.folder` (a link is removed, never
    // followed); `entry.path` names it in the result. A missing entry gives an empty result. Never
    // throws for the disk's sake: every entry that cannot be removed is counted.
    //
    // A large tree is removed by several threads at once, a small one on the calling thread alone;
    // the result is the same either way. onRemoved, when given, is called on the calling thread
    // only, once for each entry removed inside the folder given as the path (not for the path
    // itself): at once for what the calling thread removes, and, for what the other threads
    // remove, as they hand it over while the removal runs (at the latest before remove returns).
    // So the bytes reported for a folder add up to its removedBytes. The callback must not throw.
    static Result remove(const Directory::Place& entry, const OnRemoved& onRemoved = {});
    // The same for the entry at a path, whose folder is reached without following a link (a link
    // on the way is a failure, ELOOP).
    static Result remove(const std::string& path, const OnRemoved& onRemoved = {});

    // When the entry is a folder of the current user without the owner's write permission, adds
    // that permission (a folder is moved to another parent only when its ".." entry can be
    // rewritten). Anything else, failures included, does nothing.
    static void makeMovable(const Directory::Place& entry);
};

}  // namespace tidora

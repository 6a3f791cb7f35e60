#pragma once
// The size of a path on disk: allocated bytes (never logical lengths), files, the newest
// modification and the entries of other users. The scanner measures each candidate with it, the
// application inventory each bundle, the engine the folders a user picks for the cloud drive.

#include <cstdint>
#include <optional>
#include <string_view>

#include "BMCoding/Date.h"

namespace tidora {

struct SizeInfo {
    // Allocated 512-byte blocks of the counted files, times 512.
    std::int64_t bytes = 0;
    // Counted files: every entry that is neither a directory nor a symbolic link (sockets, pipes
    // and devices included); a file with several hard links once.
    std::int64_t files = 0;
    // The latest modification (whole seconds) of every visited entry, folders and links included;
    // absent when nothing was visited.
    std::optional<Date> latestModification;
    // Visited entries, of every kind and each hard link, owned by another user than the process's
    // real user.
    std::int64_t foreignOwned = 0;

    friend bool operator==(const SizeInfo&, const SizeInfo&) = default;
};

namespace DirectorySizer {

// Measures the tree at `path` as the file walk sees it: symbolic links are counted as visited
// entries of 0 bytes and never followed (also when `path` is one), nothing below a mount point is
// counted, and a file with several hard links inside the tree counts once. Never fails: a missing
// or unreadable path gives zeros; entries that cannot be read are left out.
//
// A large tree is walked by up to `maxThreads` threads (0: one per processor this process may run
// on, at most 16); a small one stays on the caller's thread. The result does not depend on the
// number of threads or their timing. Any number of measurements may run at once.
SizeInfo measure(std::string_view path, int maxThreads = 0);

}  // namespace DirectorySizer

}  // namespace tidora

#pragma once
// The engine's one tree walk: every entry of a folder tree handed to a visitor in pre-order, links
// never followed, never below a mount point, the working directory never changed. The sizer, the
// application inventory, the large-file and project finders and the disk-usage index walk with it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "BMCoding/Date.h"

namespace tidora::FileWalker {

// One visited entry. All status values are the entry's own (a link's, never its target's).
struct Entry {
    // The root exactly as passed; below it, the parent's path, one "/" and the name.
    std::string path;
    // The last component; for the root, the root exactly as passed.
    std::string name;
    // 0 for the root, 1 for entries directly inside it, and so on.
    int depth = 0;
    // A directory the walk will enter unless the visitor says otherwise. False for a directory that
    // is a second name of one of its own ancestors (a bind mount loop): it is not entered.
    bool isDirectory = false;
    // A symbolic link, whether its target exists or not.
    bool isSymlink = false;
    // Allocated 512-byte blocks times 512.
    std::int64_t allocatedBytes = 0;
    // st_size.
    std::int64_t logicalBytes = 0;
    // Whole seconds.
    Date modified;
    // Device and link count are as wide as Linux reports them.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t linkCount = 0;
    std::uint32_t owner = 0;
};

enum class Decision {
    descend,
    // For a directory: visit nothing below it. For any other entry the same as descend.
    skipDescendants,
};

// Calls visit once per entry, synchronously on the caller's thread: the root first, each directory
// before its entries, the entries of one directory in the order the file system lists them.
// Reports no error: a root that cannot be read yields no call; an entry whose status cannot be read
// is left out; a directory that cannot be opened is visited but nothing inside it. A mount point
// below the root is visited but not entered. Keeps a bounded number of descriptors open however
// deep the tree.
void walk(std::string_view root, const std::function<Decision(const Entry&)>& visit);

}  // namespace tidora::FileWalker

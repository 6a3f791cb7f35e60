#pragma once
// Small file-system steps that the stand-ins (SafeMove) and the engine (remover, executor, finders,
// fingerprints) share: an entry reached through its parent folder for the *at calls, the names in
// a folder, and whether anything is at a path. Each reports failure as the errno it met.

#include <string>
#include <vector>

namespace tidora::FileSteps {

// A path taken apart for the *at calls: the folder that holds the entry ("." for a bare name, "/"
// for a top-level entry) and the entry's name in it. Trailing "/" are ignored.
struct Split {
    std::string parent;
    std::string name;
};
Split split(std::string path);

// Opens a folder as a handle for the *at calls (O_PATH; links on the way are followed). The
// descriptor, which the caller closes, or -1 with errno set.
int openFolder(const std::string& path);

// Adds the names in a folder ("." and ".." left out) to `names`, in the order the file system lists
// them. Returns 0, or the errno of the failing call; `names` then holds what was read before it.
int listNames(const std::string& folder, std::vector<std::string>& names);
// The same for an open folder descriptor, which stays open and keeps its position.
int listNames(int folder, std::vector<std::string>& names);

// Something, even a dangling link, is at `path`.
bool exists(const std::string& path);

}  // namespace tidora::FileSteps

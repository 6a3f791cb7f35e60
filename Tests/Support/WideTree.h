#pragma once
// Pieces of a tree wide and deep enough that the parallel walks (the sizer, the disk-usage index)
// bring in their helper threads, for the tests that hold them against a sequential walk.

#include <unistd.h>

#include <cstddef>
#include <string>

#include "Support/TempDir.h"

namespace tidora::testing {

// 60 packages p0..p59 of 4 folders with 12 small files each below `folder`, each holding a link
// to itself and, from p1 on, a hard link to one file of p0 (hard links across folders).
inline void addPackages(const TempDir& dir, const std::string& folder) {
    for (int package = 0; package < 60; ++package) {
        const std::string base = folder + "/p" + std::to_string(package);
        for (int subfolder = 0; subfolder < 4; ++subfolder) {
            for (int file = 0; file < 12; ++file) {
                dir.file(base + "/lib" + std::to_string(subfolder) + "/f" + std::to_string(file),
                         static_cast<std::size_t>(file * 700));
            }
        }
        dir.link(base + "/self", dir.path() / base);
        if (package > 0) {
            ::link((dir.path() / folder / "p0/lib0/f5").c_str(),
                   (dir.path() / (base + "/shared-" + std::to_string(package))).c_str());
        }
    }
}

// A chain of `levels` nested folders "deep/l0/l1/...", each holding a 100-byte file "leaf".
inline void addFolderChain(const TempDir& dir, int levels) {
    std::string chain = "deep";
    for (int level = 0; level < levels; ++level) {
        chain += "/l" + std::to_string(level);
        dir.file(chain + "/leaf", 100);
    }
}

}  // namespace tidora::testing

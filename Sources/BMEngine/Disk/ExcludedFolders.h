#pragma once
// The folders the user asked the system never to look into, from the cleaning settings. The
// large-file and project-artefact finders skip a folder whose whole path is one of them.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

struct ExcludedFolders {
    // Each folder's path lower-cased (and composed, since texts compare by canonical equivalence);
    // nothing else changed: no "~" expansion, no trailing "/" removed, no link resolved.
    std::set<std::string, std::less<>> paths;

    ExcludedFolders() = default;
    explicit ExcludedFolders(const std::vector<std::string>& folders);

    bool empty() const { return paths.empty(); }
    // Whether `path`, lower-cased, is one of the folders: a whole-path match, so neither a folder
    // inside one nor a sibling whose name merely begins with the same letters matches.
    bool contains(std::string_view path) const;

    // The form in which paths are kept and looked up.
    static std::string key(std::string_view path);

    friend bool operator==(const ExcludedFolders&, const ExcludedFolders&) = default;
};

}  // namespace tidora

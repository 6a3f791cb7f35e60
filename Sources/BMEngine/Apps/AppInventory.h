#pragma once
// The applications installed for the user: the bundles under the application folders, each
// described as an InstalledApp (identity, name, version, size, running state) with the decision
// whether the system may uninstall it, and the one application a user's text means. The engine
// lists applications, resolves uninstall targets and collects installed identifiers with it.
//
// It keeps no state between calls and only reads the disk.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/InstalledApp.h"

namespace tidora {

struct AppInventory {
    // Application folders, searched in this order.
    std::vector<std::string> roots;

    explicit AppInventory(std::vector<std::string> roots) : roots(std::move(roots)) {}

    // "/Applications", then the home folder's "Applications".
    static AppInventory standard(const std::string& home);

    // Candidate bundles: the "*.app" entries of each root and of each folder directly inside a
    // root, in root order and within a folder in plain text order of the names; a bundle reachable
    // under several paths (two roots, a symbolic link) only under the first. Never fails.
    std::vector<std::string> bundlePaths() const;

    // Every installed application under the roots, sorted by name ignoring letter case (root
    // collation; equal names keep path order). Apple's applications only when options.includeApple;
    // sizes only when options.includeSizes. `running` holds the lower-cased identifiers of running
    // applications. Describes at most 8 bundles at a time, each on a thread of its own. Never fails.
    std::vector<InstalledApp> list(const AppListOptions& options,
                                   const std::set<std::string>& running) const;

    // The record of the bundle at `path` (a folder, links followed); nothing when the path is not
    // one, or is not valid UTF-8. The size is measured only when asked for.
    static std::optional<InstalledApp> describe(const std::string& path, bool includeSize,
                                                const std::set<std::string>& running);

    // The one application the user's text means: a path ending in ".app" (beginning with "/" or
    // "~"), else a bundle identifier or a name, ignoring letter case. The record carries its size.
    // Throws BMError appNotFound or ambiguousApp with a message for the user.
    InstalledApp find(const std::string& text, const std::set<std::string>& running) const;

    // The date the system recorded for the application's last use; none on this system.
    static std::optional<Date> lastUsedDate(const std::string& path);
    // The team identifier of the bundle's code signature; none on this system.
    static std::optional<std::string> teamIdentifier(const std::string& path);
    // Whether the current user may write the bundle and the folder holding it.
    static bool isWritable(const std::string& path);
};

}  // namespace tidora

#pragma once
// Which applications run now, which of some bundle identifiers are still installed, and which
// running application owns a folder or file named after it (directly, or through a vendor folder
// such as "Google"). The scanner marks items of running applications with it; the orphan finder
// keeps data of installed applications. Bundle identifiers are compared in lower case.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BMPlatform/Workspace.h"

namespace tidora::RunningApps {

// The lower-cased bundle identifiers of the running applications; applications without one are
// passed over. Never fails.
std::set<std::string> bundleIdentifiers(const Workspace& workspace = Workspace::shared());

// Those of `bundleIdentifiers` (as given, not lower-cased) for which the workspace finds an
// installed application. Never fails.
std::set<std::string> knownToLaunchServices(const std::vector<std::string>& bundleIdentifiers,
                                            const Workspace& workspace = Workspace::shared());

// Vendor folder name (lower case) -> bundle identifiers (lower case) in the order they are tried.
// Built once on first use, immutable; safe from any thread.
const std::map<std::string, std::vector<std::string>, std::less<>>& vendorFolders();

// The running application that owns an entry named `name` (a last path component), from the
// lower-cased running set: through the vendor table first, then an identifier equal to the name
// or followed by "." at its start (the longest such identifier when several are). Any thread.
std::optional<std::string> owner(std::string_view name, const std::set<std::string>& running);

}  // namespace tidora::RunningApps

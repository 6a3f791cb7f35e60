/*
 * Ties folder names to running applications by their bundle identifiers. Running identifiers are
 * gathered lowercased, and a folder name is lowercased before matching. A name is matched first
 * through a table of vendor folder names, then as an exact identifier, then as an extension of a
 * running identifier.
 */
#include "BMEngine/Scan/RunningApps.h"

#include "BMCoding/Unicode.h"

namespace tidora::RunningApps {

std::set<std::string> bundleIdentifiers(const Workspace& workspace) {
    std::set<std::string> identifiers;
    for (const RunningApplication& application : workspace.runningApplications()) {
        // Applications without an identifier are skipped. Lowercasing here matches the lowered
        // names that owner compares against.
        if (application.bundleIdentifier)
            identifiers.insert(Unicode::lowercased(*application.bundleIdentifier));
    }
    return identifiers;
}

std::set<std::string> knownToLaunchServices(const std::vector<std::string>& bundleIdentifiers,
                                            const Workspace& workspace) {
    std::set<std::string> known;
    for (const std::string& identifier : bundleIdentifiers) {
        // Duplicates in the input are looked up only once.
        if (known.contains(identifier)) continue;
        if (workspace.applicationPath(identifier)) known.insert(identifier);
    }
    return known;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& vendorFolders() {
    // Keys are lowercased, as owner looks them up. Each list is tried in order, so the first
    // identifier in it that is running wins.
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"google", {"com.google.chrome", "com.google.chrome.canary", "com.google.chrome.beta"}},
        {"firefox", {"org.mozilla.firefox"}},
        {"mozilla", {"org.mozilla.firefox", "org.mozilla.thunderbird"}},
        {"microsoft edge", {"com.microsoft.edgemac"}},
        {"bravesoftware", {"com.brave.browser"}},
        {"arc", {"company.thebrowser.browser"}},
        {"slack", {"com.tinyspeck.slackmacgap"}},
        {"discord", {"com.hnc.discord"}},
        {"spotify", {"com.spotify.client"}},
        {"jetbrains",
         {"com.jetbrains.intellij", "com.jetbrains.pycharm", "com.jetbrains.webstorm",
          "com.google.android.studio"}},
    };
    return table;
}

std::optional<std::string> owner(std::string_view name, const std::set<std::string>& running) {
    const std::string lowered = Unicode::lowercased(name);
    if (const auto vendor = vendorFolders().find(lowered); vendor != vendorFolders().end()) {
        for (const std::string& identifier : vendor->second) {
            if (running.contains(identifier)) return identifier;
        }
    }
    // A name without a dot can only match through the table, so a name such as "foo" gives no
    // owner.
    if (lowered.find('.') == std::string::npos) return std::nullopt;
    if (running.contains(lowered)) return lowered;
    // One running identifier may be a prefix of another ("com.a" and "com.a.helper"): the longest
    // is the most specific owner.
    const std::string* best = nullptr;
    for (const std::string& identifier : running) {
        // The dot check keeps "com.ab.x" from matching "com.a". For "com.a.helper.cache" with
        // "com.a" and "com.a.helper" running, both match and "com.a.helper" wins.
        if (lowered.size() > identifier.size() && lowered.starts_with(identifier) &&
            lowered[identifier.size()] == '.' &&
            (best == nullptr || identifier.size() > best->size())) {
            best = &identifier;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace tidora::RunningApps

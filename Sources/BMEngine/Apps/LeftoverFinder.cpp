#include "BMEngine/Apps/LeftoverFinder.h"

#include <algorithm>
#include <set>
#include <utility>

#include "BMCoding/Unicode.h"
#include "BMEngine/Apps/FolderListing.h"

namespace tidora {

namespace {

constexpr std::string_view cutSuffixes[] = {".plist", ".savedstate", ".binarycookies"};

// Entry names and identifiers are compared in lower case, by canonical equivalence.
std::string key(std::string_view text) { return Unicode::foldedKey(text); }

// `name` is `identifier`, or `identifier` followed by "." and more.
bool namesIdentifier(std::string_view name, const std::string& identifier) {
    return name == identifier || Unicode::hasPrefix(name, identifier + ".");
}

std::string withoutDataSuffix(std::string name) {
    for (const auto suffix : cutSuffixes) {
        if (Unicode::hasSuffix(name, suffix)) {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    return name;
}

class Collector {
public:
    void add(std::string path, std::string_view label, const std::string& bundleID,
             LeftoverTarget::Match match) {
        if (!m_taken.insert(key(path)).second) return;
        m_targets.push_back({std::move(path), std::string(label), bundleID, match});
    }

    std::vector<LeftoverTarget> sorted() && {
        std::vector<std::pair<std::string, LeftoverTarget>> keyed;
        keyed.reserve(m_targets.size());
        for (auto& target : m_targets)
            keyed.emplace_back(FolderListing::plainKey(target.path), std::move(target));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<LeftoverTarget> out;
        out.reserve(keyed.size());
        for (auto& entry : keyed) out.push_back(std::move(entry.second));
        return out;
    }

private:
    std::set<std::string> m_taken;
    std::vector<LeftoverTarget> m_targets;
};

// The application's identifier among the other installed ones.
struct Identifiers {
    // The application's own, as keys compare.
    std::string id;
    std::set<std::string> others;
    // Other installed identifiers that extend this one ("com.example.editor.agent"): a name that
    // is one of them, or one of them followed by ".", is that application's, whichever folder it is
    // in.
    std::set<std::string> longer;

    Identifiers(std::string ownID, const std::vector<InstalledApp>& otherApps)
        : id(std::move(ownID)) {
        for (const auto& other : otherApps) {
            if (!other.bundleID) continue;
            std::string otherID = key(*other.bundleID);
            if (otherID == id) continue;
            if (Unicode::hasPrefix(otherID, id + ".")) longer.insert(otherID);
            others.insert(std::move(otherID));
        }
    }

    bool claimedByLonger(std::string_view name) const {
        return std::any_of(longer.begin(), longer.end(), [name](const std::string& other) {
            return namesIdentifier(name, other);
        });
    }
};

// The entries of the Library's identifier folders that the application's identifier names.
void collectByIdentifier(Collector& found, const std::string& library, const std::string& bundleID,
                         const Identifiers& ids) {
    for (const auto& place : LeftoverFinder::bundleIDFolders) {
        const std::string folder = library + "/" + std::string(place.folder);
        const auto names = FolderListing::names(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string entry = key(name);
            if (!namesIdentifier(entry, ids.id)) continue;
            const std::string stem = withoutDataSuffix(entry);
            if (stem != ids.id && (ids.others.contains(stem) || ids.claimedByLonger(stem)))
                continue;
            found.add(folder + "/" + name, place.label, bundleID, LeftoverTarget::Match::bundleID);
        }
    }
}

// The group containers of the application: "group.<id>" or "<team>.<id>".
void collectGroupContainers(Collector& found, const std::string& library, const InstalledApp& app,
                            const std::string& bundleID, const Identifiers& ids) {
    const std::string groups = library + "/Group Containers";
    const auto names = FolderListing::names(groups);
    if (!names) return;
    const std::string team = app.teamID && !app.teamID->empty() ? key(*app.teamID) : "";
    for (const auto& name : *names) {
        const std::string entry = key(name);
        // What follows the group or team prefix must name this application, ending at "." or
        // at the end of the name, and not another installed one.
        std::string_view rest;
        if (entry.starts_with("group.") &&
            namesIdentifier(std::string_view(entry).substr(6), ids.id)) {
            rest = std::string_view(entry).substr(6);
        } else if (!team.empty() && entry.starts_with(team + ".") &&
                   namesIdentifier(std::string_view(entry).substr(team.size() + 1), ids.id)) {
            rest = std::string_view(entry).substr(team.size() + 1);
        } else {
            continue;
        }
        if (rest != ids.id && ids.claimedByLonger(rest)) continue;
        found.add(groups + "/" + name, "Shared group container", bundleID,
                  LeftoverTarget::Match::bundleID);
    }
}

// The folders named like the application (its name or its bundle's), unless the name is generic,
// short, or another application's.
void collectByName(Collector& found, const std::string& library, const InstalledApp& app,
                   const std::vector<InstalledApp>& otherApps, const std::string& bundleID,
                   const std::string& id) {
    std::vector<std::string> ownNames;
    for (std::string name :
         {key(app.name), key(FolderListing::fileNameWithoutExtension(app.path))}) {
        if (std::find(ownNames.begin(), ownNames.end(), name) == ownNames.end())
            ownNames.push_back(std::move(name));
    }
    std::set<std::string> claimed;
    for (const auto& other : otherApps) {
        // Another copy of the same application claims nothing.
        if (other.bundleID && key(*other.bundleID) == id) continue;
        claimed.insert(key(other.name));
        claimed.insert(key(FolderListing::fileNameWithoutExtension(other.path)));
    }
    const auto& generic = LeftoverFinder::genericNames;
    for (const auto& name : ownNames) {
        if (Unicode::graphemeCount(name) < 4) continue;
        if (std::find(generic.begin(), generic.end(), name) != generic.end()) continue;
        if (claimed.contains(name)) continue;
        for (const auto folderName : LeftoverFinder::nameFolders) {
            const std::string folder = library + "/" + std::string(folderName);
            const auto names = FolderListing::names(folder);
            if (!names) continue;
            for (const auto& entry : *names) {
                if (key(entry) == name) {
                    found.add(folder + "/" + entry, folderName, bundleID,
                              LeftoverTarget::Match::appName);
                }
            }
        }
    }
}

}  // namespace

std::vector<LeftoverTarget> LeftoverFinder::find(const InstalledApp& app,
                                                 const std::vector<InstalledApp>& otherApps) const {
    // An empty identifier would make every name beginning with "." the application's own.
    if (!app.bundleID || app.bundleID->empty()) return {};
    const std::string& bundleID = *app.bundleID;
    const Identifiers ids(key(bundleID), otherApps);
    const std::string library = home + "/Library";

    Collector found;
    collectByIdentifier(found, library, bundleID, ids);
    collectGroupContainers(found, library, app, bundleID, ids);
    collectByName(found, library, app, otherApps, bundleID, ids.id);
    return std::move(found).sorted();
}

}  // namespace tidora

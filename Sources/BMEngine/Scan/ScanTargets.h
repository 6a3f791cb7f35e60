#pragma once
// The searches a scan runs besides its rules, each on a branch of its own: the leftovers of
// applications that are no longer installed, the build artefacts of projects, the large files of
// the home folder and Docker's objects; and the pre-selection of inactive projects' artefacts.
// The engine owns one. It keeps no state: every call may come from any thread, several at once.
//
// None of the searches fails; each reports its category to the tracker (when given) as searching
// on entry and search-finished on the way out.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Apps/AppInventory.h"
#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Disk/ProjectArtifactFinder.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/CleaningRule.h"

namespace tidora {

struct ScanTargets {
    // Which of the given bundle identifiers the system still knows as installed applications.
    using AppLocator =
        std::function<std::set<std::string>(const std::vector<std::string>& bundleIdentifiers)>;
    // The bundle identifiers of the applications running now, lower-cased.
    using RunningAppsQuery = std::function<std::set<std::string>()>;

    struct Projects {
        std::vector<Scanner::Target> targets;
        // What the search found, by lower-cased artefact path.
        std::map<std::string, ProjectArtifactFinder::Found> finds;
    };
    struct DockerScan {
        std::vector<PlanItem> items;
        std::vector<SkipNote> notes;
    };

    std::string home;
    // The user's Trash, into which the large-file search does not look (wherever the data home
    // puts it).
    std::string trash;
    AppInventory inventory;
    DockerFinder docker;
    RunningAppsQuery runningApps;
    AppLocator appLocator;

    // Leftovers of applications that are no longer installed.
    std::vector<Scanner::Target> orphans(ScanTracker* tracker) const;
    // Build artefacts of projects under the home folder.
    Projects projects(Date now, ScanTracker* tracker, const CleaningSettings& settings) const;
    // Large files of the home folder outside the Trash, at most 300.
    std::vector<Scanner::Target> largeFiles(const ScanOptions& options, Date now,
                                            ScanTracker* tracker,
                                            const std::vector<std::string>& excluded) const;
    // Docker's objects as plan items, or a note when Docker does not answer.
    DockerScan dockerItems(ScanTracker* tracker) const;

    // Pre-selects the artefacts of projects untouched for staleDays days among the finds of a
    // project search; other items are left alone.
    static void preselectInactiveProjects(std::vector<PlanItem>& items, const Projects& projects,
                                          Date now, std::int64_t staleDays);
};

}  // namespace tidora

/*
 * ScanHome owns a temporary folder that serves as the home, a fake workspace that says which
 * applications run, and a fixed "now". It builds Scanners over these with the standard safety
 * policy rooted at that folder. scanRules runs a rule-driven scan and scanTargets scans only the
 * given targets. Both pass `now`, so age limits are judged against it rather than the real clock.
 * age back-dates files so tests can cross those limits, and names and find read the results.
 */
#pragma once
// A temporary home folder with the layout the rules expect, and a scanner over it.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngine/Scan/RunningApps.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "Support/FakeWorkspace.h"
#include "Support/TempDir.h"

namespace tidora::testing {

constexpr std::int64_t day = 86400;

struct ScanHome {
    TempDir dir;
    FakeWorkspace workspace;
    // Tests may move `now` forward to make every file look older without touching the disk.
    Date now = Date::now();

    std::string home() const { return dir.str(); }
    std::string at(const std::string& relative) const { return dir.str() + "/" + relative; }

    Scanner scanner(int maxConcurrency = 1,
                    std::vector<CleaningRule> rules = BuiltinRules::all()) const {
        // The lambda captures `this`, so a ScanHome must outlive every scanner it returns. Each
        // call asks the workspace anew.
        return Scanner(
            std::move(rules), SafetyGuard(SafetyPolicy::standard(dir.str())),
            [this] { return RunningApps::bundleIdentifiers(workspace); }, maxConcurrency);
    }

    // Options for some categories only (none: the default categories).
    static ScanOptions only(std::vector<CleanCategory> categories, std::int64_t minSizeBytes = 0) {
        ScanOptions options;
        options.categories = std::move(categories);
        options.minSizeBytes = minSizeBytes;
        return options;
    }

    Scanner::Result scanRules(const ScanOptions& options, int maxConcurrency = 1) const {
        // The two helpers differ only in the target list and the boolean third argument.
        return scanner(maxConcurrency).scan(options, {}, true, now, nullptr, {});
    }
    Scanner::Result scanTargets(const std::vector<Scanner::Target>& targets,
                                const ScanOptions& options = {}) const {
        return scanner().scan(options, targets, false, now, nullptr, {});
    }

    // Sets the modification time of a path and everything below it to `days` before now.
    void age(const std::string& relative, std::int64_t days) const {
        // Converts days to seconds before now: 10 days gives 864000 s earlier.
        const auto seconds = static_cast<std::int64_t>(now.secondsSince1970()) - days * day;
        const auto root = dir.path() / relative;
        // symlink_status keeps a link to a folder from being walked. Only the path itself is
        // re-dated then.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(root))) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                setModified(entry.path(), seconds);
        }
        setModified(root, seconds);
    }
};

inline std::vector<std::string> names(const std::vector<PlanItem>& items) {
    std::vector<std::string> result;
    for (const PlanItem& item : items) result.push_back(item.name);
    // Sorted, so comparisons do not depend on the order of the scan.
    std::sort(result.begin(), result.end());
    return result;
}

inline const PlanItem* find(const std::vector<PlanItem>& items, const std::string& name) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const PlanItem& i) { return i.name == name; });
    // Returns the first item with that name, or null when there is none.
    return found == items.end() ? nullptr : &*found;
}

}  // namespace tidora::testing

/*
 * Runs the searches a scan does besides its rules and turns each find into a Scanner::Target or a
 * PlanItem with a display name and a reason. Each search opens a SearchScope first, so the tracker
 * sees the category as searching on entry and as search-finished when the scope closes, even if a
 * finder throws. Bundle identifiers and project paths are lower-cased before they are compared or
 * used as keys. projects keeps its finds by lower-cased path so that preselectInactiveProjects can
 * match plan items back to them later. dockerItems builds plan items directly and reports them to
 * the tracker as found, without a measuring phase.
 */
#include "BMEngine/Scan/ScanTargets.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "BMCoding/DateText.h"
#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Apps/OrphanFinder.h"
#include "BMEngine/Disk/LargeFileFinder.h"
#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora {

namespace {

// Used both for the whole-day count in reasons and for the staleness threshold in
// preselectInactiveProjects.
constexpr double secondsPerDay = 86'400;
constexpr int projectSearchDepth = 7;
// Passed to LargeFileFinder as its limit; the header promises no more than this many large files.
constexpr std::int64_t largeFileLimit = 300;
// Minimum size used when the options give none: 500,000,000 bytes.
constexpr std::int64_t largeFileDefaultMinBytes = 500'000'000;
// U+00B7 between spaces.
constexpr const char* separator = " \u00b7 ";

// Whole days from `from` to `to`, the fraction dropped; within the 64-bit range for any date.
std::int64_t wholeDays(Date from, Date to) {
    // trunc drops the fraction toward zero: 200,000 seconds / 86,400 = 2.31, which gives 2 days; a
    // negative 0.5 gives 0.
    const double days = std::trunc(to.secondsSince(from) / secondsPerDay);
    // Clamped before the cast, because converting a double outside the int64 range is undefined;
    // 9e18 is just under 2^63 (about 9.22e18).
    constexpr double limit = 9.0e18;
    return static_cast<std::int64_t>(std::clamp(days, -limit, limit));
}

const CleaningRule& dockerRule(DockerItem::Kind kind) {
    switch (kind) {
    case DockerItem::Kind::image: return BuiltinRules::dockerImage();
    case DockerItem::Kind::container: return BuiltinRules::dockerContainer();
    case DockerItem::Kind::volume: return BuiltinRules::dockerVolume();
    case DockerItem::Kind::buildCache: return BuiltinRules::dockerBuildCache();
    }
    // Reached only for a kind value outside the four enumerators; falls back to the image rule.
    return BuiltinRules::dockerImage();
}

// Reports a search's end on every way out of it.
class SearchScope {
public:
    // With a null tracker the scope does nothing, so every search also works untracked.
    SearchScope(ScanTracker* tracker, CleanCategory category, const std::string& where)
        : m_tracker(tracker), m_category(category) {
        if (m_tracker != nullptr) m_tracker->searching(m_category, where);
    }
    // For a searched category, this lets report mark the step done once it is also listed and
    // fully measured.
    ~SearchScope() {
        if (m_tracker != nullptr) m_tracker->searchFinished(m_category);
    }
    // Not copyable, so searchFinished is reported exactly once per scope.
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;

    // Empty when there is no tracker. Otherwise the callback captures the raw tracker pointer, so
    // it must only be called while the tracker lives, as it is within the scope below.
    std::function<void(const std::string&)> onFolder() const {
        if (m_tracker == nullptr) return {};
        return [tracker = m_tracker, category = m_category](const std::string& folder) {
            tracker->searching(category, folder);
        };
    }

private:
    ScanTracker* m_tracker;
    CleanCategory m_category;
};

}  // namespace

// The installed set comes from the inventory and is lower-cased. Known holds the locator's answer
// for each distinct candidate id, lower-cased too, so both sets compare like the candidates' ids.
std::vector<Scanner::Target> ScanTargets::orphans(ScanTracker* tracker) const {
    const SearchScope search(tracker, CleanCategory::appLeftovers, home + "/Library");
    const std::set<std::string> running = runningApps();
    std::set<std::string> installed;
    for (const InstalledApp& app : inventory.list(AppListOptions{false, true}, running)) {
        if (app.bundleID) installed.insert(Unicode::lowercased(*app.bundleID));
    }
    const std::vector<OrphanFinder::Candidate> candidates = OrphanFinder(home).collect();
    // Deduplicates the candidate ids so the locator is asked about each one only once.
    const std::set<std::string> distinct = [&] {
        std::set<std::string> ids;
        for (const auto& candidate : candidates) ids.insert(candidate.bundleID);
        return ids;
    }();
    std::set<std::string> known;
    for (const std::string& id :
         appLocator(std::vector<std::string>(distinct.begin(), distinct.end()))) {
        known.insert(Unicode::lowercased(id));
    }

    std::vector<Scanner::Target> targets;
    for (const auto& orphan : OrphanFinder::orphans(candidates, installed, known)) {
        // The name reads like "<bundle id> · <label>"; the bundle id is also passed as the
        // target's last field.
        targets.push_back(Scanner::Target{
            BuiltinRules::orphanData(), orphan.path, orphan.bundleID + separator + orphan.label,
            "Left behind by " + orphan.bundleID +
                ", which is no longer installed. Untouched for 30+ days.",
            orphan.bundleID});
    }
    return targets;
}

ScanTargets::Projects ScanTargets::projects(Date now, ScanTracker* tracker,
                                            const CleaningSettings& settings) const {
    std::vector<ProjectArtifactFinder::Found> finds;
    {
        // The inner scope ends the search, and reports search-finished, before any targets are
        // built.
        const SearchScope search(tracker, CleanCategory::projectArtifacts, home);
        finds = ProjectArtifactFinder(home, std::vector<std::string>{home}, projectSearchDepth,
                                      settings.excludedFolders)
                    .find(search.onFolder());
    }
    Projects projects;
    // Keyed case-insensitively, to match the lookup in preselectInactiveProjects; try_emplace
    // keeps the first of two paths that differ only in case.
    for (const auto& found : finds)
        projects.finds.try_emplace(Unicode::lowercased(found.path), found);
    for (const auto& found : finds) {
        const std::string project = std::string(PathText::lastComponent(found.projectRoot));
        // Days since the project was last touched; for example, 3.7 days gives 3.
        const std::int64_t days = wholeDays(found.projectTouched, now);
        std::string reason;
        // When git state is unknown, the reason carries only a warning and no age sentence.
        if (found.gitUnknown) {
            reason =
                found.label + " of " + project +
                ". Git is not available to confirm nothing here is tracked \u2014 check first.";
        } else {
            reason = found.label + " of " + project +
                     ". Rebuilt by the project's tools; never git-tracked.";
            // With staleProjectDays 30, a value of 0 reads "changed today" and 12 reads "changed
            // 12 days ago", both with a caution; 30 or more reads as untouched.
            if (days < settings.staleProjectDays) {
                reason += " Project changed " +
                          (days == 0 ? std::string("today") : std::to_string(days) + " days ago") +
                          " \u2014 you may still need it.";
            } else {
                reason += " Project untouched for " + std::to_string(days) + " days.";
            }
        }
        projects.targets.push_back(Scanner::Target{BuiltinRules::projectArtifacts(), found.path,
                                                   project + separator + found.label,
                                                   std::move(reason), std::nullopt});
    }
    return projects;
}

std::vector<Scanner::Target> ScanTargets::largeFiles(
    const ScanOptions& options, Date now, ScanTracker* tracker,
    const std::vector<std::string>& excluded) const {
    std::vector<LargeFileFinder::Found> finds;
    {
        const SearchScope search(tracker, CleanCategory::largeFiles, home);
        // A given minimum of 0 or less becomes 1 byte; an absent one uses the 500 MB default.
        const std::int64_t minBytes = options.largeFileMinBytes
                                          ? std::max<std::int64_t>(*options.largeFileMinBytes, 1)
                                          : largeFileDefaultMinBytes;
        // The Trash is added to a copy, so the caller's exclusion list stays unchanged.
        std::vector<std::string> skipped = excluded;
        skipped.push_back(trash);
        finds =
            LargeFileFinder(home, minBytes, options.largeFileMinAgeDays, largeFileLimit, skipped)
                .find(now, search.onFolder());
    }
    std::vector<Scanner::Target> targets;
    for (const auto& found : finds) {
        targets.push_back(Scanner::Target{BuiltinRules::largeFile(), found.path,
                                          std::string(PathText::lastComponent(found.path)),
                                          "Last modified " + DateText::mediumDate(found.modified) +
                                              ". Moved to the Trash if you clean it.",
                                          std::nullopt});
    }
    return targets;
}

ScanTargets::DockerScan ScanTargets::dockerItems(ScanTracker* tracker) const {
    const SearchScope search(tracker, CleanCategory::developer,
                             "Docker images, containers and volumes");
    const DockerFinder::Availability availability = docker.scan();
    DockerScan result;
    switch (availability.which) {
    // A preselected object becomes a safe, automatic, selected item; any other becomes a review
    // item that needs confirming. Volumes default to quarantine and all other kinds to deletion.
    case DockerFinder::Availability::Case::found:
        for (const auto& found : availability.items) {
            const CleaningRule& rule = dockerRule(found.kind);
            result.items.push_back(PlanItem{
                .id = Scanner::itemID(found.key),
                .path = found.key,
                .name = found.name,
                .ruleID = rule.id,
                .category = CleanCategory::developer,
                .tier = found.preselect ? CleanTier::safe : CleanTier::review,
                .autonomy = found.preselect ? Autonomy::auto_ : Autonomy::confirm,
                .scope = ItemScope::whole,
                .sizeBytes = found.sizeBytes,
                .fileCount = 0,
                .regenerable = rule.regenerable,
                .isSymlink = false,
                .docker = DockerItem{found.kind, found.reference},
                .defaultAction = found.kind == DockerItem::Kind::volume ? ItemAction::quarantine
                                                                        : ItemAction::delete_,
                .selected = found.preselect,
                .reason = found.reason,
            });
        }
        // Reported once for the whole batch; with no tracker the items are still returned.
        if (tracker != nullptr) tracker->found(CleanCategory::developer, result.items);
        break;
    // A SkipNote is added only when Docker is not running; a missing Docker install adds nothing.
    case DockerFinder::Availability::Case::notRunning:
        result.notes.push_back(SkipNote{
            "Docker", "Docker is not running (" + availability.message +
                          "). Start Docker Desktop or OrbStack to include images and volumes."});
        break;
    case DockerFinder::Availability::Case::notInstalled: break;
    }
    return result;
}

// Only project-artefact items with no foreign-owned files (none counts as zero) and a matching
// find are touched. For those, `selected` is overwritten either way, so an item can also be
// deselected. With staleDays 30 the threshold is 2,592,000 seconds, so a project untouched for
// 29.9 days stays unselected. An unknown git state always leaves the item unselected.
void ScanTargets::preselectInactiveProjects(std::vector<PlanItem>& items, const Projects& projects,
                                            Date now, std::int64_t staleDays) {
    const std::string& ruleID = BuiltinRules::projectArtifacts().id;
    for (PlanItem& item : items) {
        if (item.ruleID != ruleID || item.foreignOwnedFiles.value_or(0) != 0) continue;
        const auto found = projects.finds.find(Unicode::lowercased(item.path));
        if (found == projects.finds.end()) continue;
        const double inactive = now.secondsSince(found->second.projectTouched);
        item.selected =
            inactive >= static_cast<double>(staleDays) * secondsPerDay && !found->second.gitUnknown;
    }
}

}  // namespace tidora

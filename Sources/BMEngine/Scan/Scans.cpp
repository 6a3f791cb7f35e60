// Scans: the checks on a scan's options, the walk with its five concurrent branches (shared by the
// scans asked for at the same time), each scan's own plan, and background scans. The cloud
// offload plan is in ScansOffload.cpp.

#include "BMEngine/Scan/Scans.h"

#include <algorithm>
#include <future>
#include <utility>

#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/WorkPriority.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// Categories without path rules, whose targets the engine computes itself.
constexpr std::array<CleanCategory::Value, 3> computedCategories{
    CleanCategory::projectArtifacts, CleanCategory::appLeftovers, CleanCategory::largeFiles};
// Categories whose progress has a search phase of the engine's own (leftovers, projects, large
// files, Docker).
const std::set<CleanCategory> searchedCategories{
    CleanCategory::projectArtifacts, CleanCategory::appLeftovers, CleanCategory::largeFiles,
    CleanCategory::developer};

bool isComputed(CleanCategory category) {
    return std::find(computedCategories.begin(), computedCategories.end(), category) !=
           computedCategories.end();
}

// Runs one branch of a scan on a thread of its own, or yields the empty result at once.
template <class Work>
auto branch(bool run, Work work) -> std::future<decltype(work())> {
    if (run) return std::async(std::launch::async, std::move(work));
    std::promise<decltype(work())> nothing;
    nothing.set_value({});
    return nothing.get_future();
}

}  // namespace

Scans::Scans(Collaborators collaborators)
    : m_with(std::move(collaborators)),
      m_walks([this](const ScanOptions& options,
                     ScanTracker* tracker) { return walk(options, tracker); },
              2),
      m_jobs(m_with.clock) {}

void Scans::validate(const ScanOptions& options) {
    if (!options.basePlanID) return;
    m_with.plans.plan(*options.basePlanID);
    if (options.categories && !options.categories->empty()) return;
    throw BMError(BMErrorCode::invalidRequest,
                  "A rescan of plan " + *options.basePlanID + " needs the categories to rescan");
}

std::vector<CleanCategory> Scans::scanCategories(const ScanOptions& options) const {
    std::vector<CleanCategory> categories;
    for (const CleanCategory category : CleanCategory::allCases()) {
        if (category == CleanCategory::applications || category == CleanCategory::userFiles)
            continue;
        if (!options.includes(category)) continue;
        const bool ruled =
            std::any_of(m_with.rules.begin(), m_with.rules.end(),
                        [&](const CleaningRule& rule) { return rule.category == category; });
        if (ruled || isComputed(category)) categories.push_back(category);
    }
    return categories;
}

CleanPlan Scans::scan(const ScanOptions& options, ScanTracker* tracker,
                      const std::function<void()>& walkOver) {
    const std::shared_ptr<const ScanWalks::Walked> walked = m_walks.walk(options, tracker);
    if (walkOver) walkOver();
    // Each scan's own plan is a copy of the walk's items, put in order and stored: work of the
    // same kind as the walk, at the same priority, so that quick answers come first.
    return WorkPriority::atUtility([&] {
        return finishScan(options, walked->settings, walked->startedAt, walked->items,
                          walked->skipped);
    });
}

ScanWalks::Walked Scans::walk(const ScanOptions& options, ScanTracker* tracker) const {
    const Date startedAt = m_with.clock();
    const CleaningSettings settings = m_with.settings.cleaningSettings();
    std::set<CleanCategory> ruleCategories;
    for (const CleaningRule& rule : m_with.rules) {
        if (options.includes(rule.category)) ruleCategories.insert(rule.category);
    }
    std::set<CleanCategory> computed;
    for (const CleanCategory category : computedCategories) {
        if (options.includes(category)) computed.insert(category);
    }

    // The rule scan and the engine's own searches run at the same time; the targets are measured
    // as soon as the searches are done, while the rule scan may still be measuring.
    auto ruleScan = branch(true, [&] {
        return m_with.scanner.scan(options, {}, true, startedAt, tracker, ruleCategories);
    });
    auto orphans = branch(computed.contains(CleanCategory::appLeftovers),
                          [&] { return m_with.targets.orphans(tracker); });
    auto projectSearch = branch(computed.contains(CleanCategory::projectArtifacts), [&] {
        return m_with.targets.projects(startedAt, tracker, settings);
    });
    auto largeFiles = branch(computed.contains(CleanCategory::largeFiles), [&] {
        return m_with.targets.largeFiles(options, startedAt, tracker, settings.excludedFolders);
    });
    auto docker = branch(options.includes(CleanCategory::developer),
                         [&] { return m_with.targets.dockerItems(tracker); });

    std::vector<Scanner::Target> targets = orphans.get();
    const ScanTargets::Projects projects = projectSearch.get();
    targets.insert(targets.end(), projects.targets.begin(), projects.targets.end());
    std::vector<Scanner::Target> large = largeFiles.get();
    targets.insert(targets.end(), std::make_move_iterator(large.begin()),
                   std::make_move_iterator(large.end()));
    Scanner::Result targetScan =
        m_with.scanner.scan(options, targets, false, startedAt, tracker, computed);
    Scanner::Result ruleResult = ruleScan.get();
    ScanTargets::DockerScan dockerScan = docker.get();

    // A path found by a rule wins over the same path found as a target.
    std::set<std::string> rulePaths;
    for (const PlanItem& item : ruleResult.items) rulePaths.insert(Unicode::lowercased(item.path));
    std::vector<PlanItem> items = std::move(ruleResult.items);
    for (PlanItem& item : targetScan.items) {
        if (!rulePaths.contains(Unicode::lowercased(item.path))) items.push_back(std::move(item));
    }
    items.insert(items.end(), std::make_move_iterator(dockerScan.items.begin()),
                 std::make_move_iterator(dockerScan.items.end()));
    std::erase_if(items, [&](const PlanItem& item) { return settings.isExcluded(item.path); });
    std::vector<SkipNote> skipped = std::move(ruleResult.skipped);
    for (auto* notes : {&targetScan.skipped, &dockerScan.notes}) {
        skipped.insert(skipped.end(), std::make_move_iterator(notes->begin()),
                       std::make_move_iterator(notes->end()));
    }

    ScanTargets::preselectInactiveProjects(items, projects, startedAt, settings.staleProjectDays);
    PlanLearning::Result learned =
        m_with.learning.apply(std::move(items), std::move(skipped), startedAt);
    return ScanWalks::Walked{.startedAt = startedAt,
                             .settings = settings,
                             .items = applyCleaningSettings(std::move(learned.items), settings),
                             .skipped = std::move(learned.skipped)};
}

CleanPlan Scans::finishScan(const ScanOptions& options, const CleaningSettings& settings,
                            Date startedAt, std::vector<PlanItem> items,
                            std::vector<SkipNote> skipped) {
    // A rescan carries over what it did not look at again from the plan it refreshes.
    std::optional<CleanPlan> base;
    if (options.basePlanID) base = m_with.plans.find(*options.basePlanID);
    bool replacesBase = false;
    if (base && base->expiresAt > m_with.clock()) {
        replacesBase = true;
        std::set<std::string> newIDs;
        for (const PlanItem& item : items) newIDs.insert(item.id);
        std::vector<PlanItem> carried;
        for (const PlanItem& item : base->items) {
            if (options.includes(item.category) || newIDs.contains(item.id) ||
                settings.isExcluded(item.path))
                continue;
            if (item.docker || Directory::entryExists(item.path)) carried.push_back(item);
        }
        std::vector<SkipNote> carriedNotes;
        for (const SkipNote& note : base->skipped) {
            if (std::find(skipped.begin(), skipped.end(), note) == skipped.end())
                carriedNotes.push_back(note);
        }
        items.insert(items.end(), carried.begin(), carried.end());
        skipped.insert(skipped.end(), carriedNotes.begin(), carriedNotes.end());
    }

    std::stable_sort(items.begin(), items.end(), [](const PlanItem& a, const PlanItem& b) {
        if (a.sizeBytes != b.sizeBytes) return a.sizeBytes > b.sizeBytes;
        return a.path < b.path;
    });

    return m_with.plans.add(std::move(items), std::move(skipped), startedAt,
                            replacesBase ? std::optional<std::string>(base->id) : std::nullopt);
}

std::vector<PlanItem> Scans::applyCleaningSettings(std::vector<PlanItem> items,
                                                   const CleaningSettings& settings) {
    if (!settings.quarantineReviewItems) return items;
    for (PlanItem& item : items) {
        const bool buildCache = item.docker && item.docker->kind == DockerItem::Kind::buildCache;
        if (item.autonomy == Autonomy::confirm && item.defaultAction == ItemAction::delete_ &&
            !buildCache) {
            item.defaultAction = ItemAction::quarantine;
        }
    }
    return items;
}

// ---- background scans ------------------------------------------------------------------------

ScanProgress Scans::startScan(const ScanOptions& options) {
    validate(options);
    return m_jobs.start(
        scanCategories(options), searchedCategories,
        [this, options](ScanTracker& tracker) { return scan(options, &tracker).id; });
}

ScanProgress Scans::scanProgress(const std::string& id) { return m_jobs.progress(id); }

}  // namespace tidora

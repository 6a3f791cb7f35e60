/*
 * Builds the plan that uninstalls one application. The inventory resolves the user's text to a
 * record, LeftoverFinder searches the Library while checking every other installed application,
 * and the scanner measures the bundle together with those leftovers. The items are then selected,
 * ordered, filtered by the user's never-clean rules and stored with the plans. The running set is
 * read once per call and given to both inventory calls, so the target and the other applications
 * agree on what is running. Listing passes straight through to the inventory.
 */
#include "BMEngine/Apps/Applications.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Apps/LeftoverFinder.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// The path with its parent folder's links resolved, as the scanner writes item paths.
std::string withParentResolved(const std::string& path) {
    // A path directly under "/" or a bare name has no folder above it to resolve, so it comes back
    // unchanged.
    const std::string_view folder = PathText::parent(path);
    if (folder == "/" || folder == ".") return path;
    // realpath allocates its result, which is why free owns the pointer; when the folder cannot be
    // resolved the pointer is null and the path is returned as given.
    const std::unique_ptr<char, decltype(&std::free)> parent(
        ::realpath(std::string(folder).c_str(), nullptr), &std::free);
    return parent ? PathText::child(parent.get(), PathText::lastComponent(path)) : path;
}

}  // namespace

Applications::Applications(Collaborators collaborators) : m_with(std::move(collaborators)) {}

std::vector<InstalledApp> Applications::listApps(const AppListOptions& options) const {
    const std::set<std::string> running = m_with.runningApps();
    return m_with.inventory.list(options, running);
}

CleanPlan Applications::uninstallPlan(const std::string& app) const {
    // The clock is read once, before any disk reading, and the same value goes to the scanner and
    // to the stored plan.
    const Date startedAt = m_with.clock();
    const std::set<std::string> running = m_with.runningApps();
    const InstalledApp target = m_with.inventory.find(app, running);
    // A non-empty identifier is required because LeftoverFinder searches by it and every scan
    // target carries it; the inventory's blocker text is shown when it gave one.
    if (!target.canUninstall || !target.bundleID || target.bundleID->empty()) {
        throw BMError(
            BMErrorCode::cannotUninstall,
            target.name + ": " + target.uninstallBlocker.value_or("cannot be uninstalled"));
    }

    // The others are removed by path, not identifier, so another copy of the same application
    // elsewhere stays listed; LeftoverFinder leaves out any name one of them can claim.
    std::vector<InstalledApp> others = m_with.inventory.list(AppListOptions{false, true}, running);
    std::erase_if(others, [&](const InstalledApp& other) { return other.path == target.path; });
    const std::vector<LeftoverTarget> leftovers = LeftoverFinder(m_with.home).find(target, others);

    std::vector<Scanner::Target> targets;
    // The bundle is the first target; with no version the description reads "Notes Pro  — moved to
    // the Trash." with two spaces.
    targets.push_back(Scanner::Target{
        BuiltinRules::appBundle(), target.path, target.name,
        target.name + " " + target.version.value_or("") + " \u2014 moved to the Trash.",
        target.bundleID});
    // Folders matched by name only are planned but left for the user to choose; both spellings of
    // their paths are kept, since the scanner writes paths with links above them resolved.
    std::set<std::string> nameOnly;
    for (const LeftoverTarget& leftover : leftovers) {
        const bool byID = leftover.match == LeftoverTarget::Match::bundleID;
        targets.push_back(
            Scanner::Target{BuiltinRules::appData(), leftover.path, leftover.label,
                            byID ? leftover.label + " of " + target.name + "."
                                 : "Folder named like the app (" + target.name +
                                       ") \u2014 check it is not shared with something else.",
                            target.bundleID});
        if (!byID) {
            // Lower-cased so that the later test on scanned item paths ignores letter case.
            nameOnly.insert(Unicode::lowercased(leftover.path));
            nameOnly.insert(Unicode::lowercased(withParentResolved(leftover.path)));
        }
    }

    ScanOptions options;
    options.minSizeBytes = 0;
    // A minimum size of zero keeps empty leftover folders in the plan.
    Scanner::Result scanned = m_with.scanner.scan(options, targets, false, startedAt, nullptr, {});

    for (PlanItem& item : scanned.items) {
        // Items belonging to a running application and name-only folders start unselected; every
        // other item starts selected.
        item.selected = !item.runningApp && !nameOnly.contains(Unicode::lowercased(item.path));
    }
    // The bundle sorts first and leftovers follow by size, largest first, with equal sizes keeping
    // scanner order. Two bundle items compare as equal, which keeps the order strict.
    std::stable_sort(scanned.items.begin(), scanned.items.end(),
                     [](const PlanItem& a, const PlanItem& b) {
                         const bool aBundle = a.category == CleanCategory::applications;
                         const bool bBundle = b.category == CleanCategory::applications;
                         if (aBundle != bBundle) return aBundle;
                         return !aBundle && a.sizeBytes > b.sizeBytes;
                     });

    const std::vector<UserPreference> rules = m_with.rules.readablePreferences();
    std::vector<PlanItem> items;
    std::vector<SkipNote> ruleNotes;
    for (PlanItem& item : scanned.items) {
        const std::optional<UserPreference> rule = PlanLearning::preference(item.path, rules);
        // A never rule drops the item from the plan and records why; other rule actions leave the
        // item in.
        if (rule && rule->action == PreferenceAction::never) {
            ruleNotes.push_back(SkipNote{item.path, "kept by your rule (never clean)"});
        } else {
            items.push_back(std::move(item));
        }
    }

    std::vector<SkipNote> skipped;
    // Skip notes come in this order: the running warning, then the scanner's skips, then the rule
    // notes.
    if (target.isRunning) {
        skipped.push_back(
            SkipNote{target.path, target.name + " is running \u2014 quit it before uninstalling"});
    }
    skipped.insert(skipped.end(), scanned.skipped.begin(), scanned.skipped.end());
    skipped.insert(skipped.end(), ruleNotes.begin(), ruleNotes.end());

    return m_with.plans.add(std::move(items), std::move(skipped), startedAt);
}

}  // namespace tidora

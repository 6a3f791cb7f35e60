#pragma once
// Turns cleaning rules and the finders' ready-made targets into plan items: lists the rule folders,
// filters their entries, judges every path with the safety policy, drops duplicates, measures what
// is left in parallel, marks items of running applications and fills in size, tier, autonomy,
// pre-selection, default action and reason. Only reads the disk. The engine owns one and calls it
// for the built-in rules, for the finders' targets and for uninstall plans.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

class ScanTracker;

// Immutable; calls may run at the same time on one scanner and keep nothing between them.
class Scanner {
public:
    // One path a finder chose for a rule.
    struct Target {
        CleaningRule rule;
        std::string path;
        // Shown instead of the path's last component.
        std::optional<std::string> displayName;
        // Replaces the reason the scanner would write.
        std::optional<std::string> reason;
        // The application the path belongs to; only this one is checked for running.
        std::optional<std::string> ownerBundleID;
    };

    struct Result {
        // Largest first; equal sizes by path (code points of the composed text).
        std::vector<PlanItem> items;
        // In the order they arose.
        std::vector<SkipNote> skipped;
    };

    // The lower-cased bundle identifiers of the running applications.
    using RunningAppsFunction = std::function<std::set<std::string>()>;

    // `maxConcurrency` below 1 is taken as 1.
    Scanner(std::vector<CleaningRule> rules, SafetyGuard safety, RunningAppsFunction runningApps,
            int maxConcurrency);

    const std::vector<CleaningRule>& rules() const { return m_rules; }
    const SafetyGuard& safety() const { return m_safety; }
    int maxConcurrency() const { return m_maxConcurrency; }

    // Applies the scanner's rules of the categories `options` includes (when includeRules) and
    // every target, whatever its category; measures at most maxConcurrency candidates at once on
    // threads of its own, and returns when all are measured. Never fails: what goes wrong for one
    // path becomes a skip note or drops that path. `now` is what minimum ages are measured
    // against. With a tracker, the categories of the rules applied and `trackedCategories` are
    // listed with their candidate counts, and every candidate is reported as measured.
    //
    // Paths that are not valid UTF-8 cannot travel in a plan: they never become items, and each
    // gives the note "name is not valid UTF-8" on its nearest ancestor that is (their bytes still
    // count in the size of an item that contains them).
    Result scan(const ScanOptions& options, const std::vector<Target>& targets, bool includeRules,
                Date now, ScanTracker* tracker,
                const std::set<CleanCategory>& trackedCategories) const;

    // The first 6 bytes of the SHA-256 digest of the path's UTF-8 bytes (case kept), as 12
    // lower-case hexadecimal digits.
    static std::string itemID(std::string_view path);
    // A short text for a skip note on a folder that could not be listed.
    static std::string describe(const std::error_code& error);

private:
    // A path that passed the safety check and waits to be measured.
    struct Candidate {
        CleaningRule rule;
        // Canonical; for contents, the folder fully resolved.
        std::string path;
        // Last component of path; for contents, the rule's title.
        std::string name;
        // whole or contents, never each_child.
        ItemScope scope;
        // For contents, the verdict on the first entry kept.
        PathVerdict verdict;
        // For contents, the canonical paths of the entries cleaned.
        std::vector<std::string> children;
        // The highest autonomy the item may have.
        Autonomy autonomy;
        std::optional<std::string> displayName;
        std::optional<std::string> reason;
        std::optional<std::string> ownerBundleID;
    };

    struct Collected {
        std::vector<Candidate> candidates;
        std::vector<SkipNote> skipped;
    };
    class Collector;

    Collected collectCandidates(const std::vector<CleaningRule>& rules,
                                const std::vector<Target>& targets) const;
    std::optional<PlanItem> makeItem(const Candidate& candidate,
                                     const std::set<std::string>& running,
                                     const ScanOptions& options, Date now) const;

    std::vector<CleaningRule> m_rules;
    SafetyGuard m_safety;
    RunningAppsFunction m_runningApps;
    int m_maxConcurrency;
};

}  // namespace tidora

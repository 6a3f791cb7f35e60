/*
 * Collects candidates from ready-made targets and rule paths, then turns each one into a plan
 * item. Collector handles targets first, then each rule's paths, and judges every path with the
 * SafetyGuard. It records rejections and names that are not valid UTF-8 as skip notes, and drops
 * any path whose case-folded form was already taken, so the first source to claim a path keeps it.
 * scan() measures candidates on up to m_maxConcurrency threads that share an atomic index, and
 * makeItem applies the size and age filters, the running-application check and the autonomy
 * ceiling. Items come out largest first, ties by composed path text.
 */
#include "BMEngine/Scan/Scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <unordered_set>

#include "BMCoding/Digest.h"
#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Scan/DirectorySizer.h"
#include "BMEngine/Scan/RunningApps.h"
#include "BMEngine/Scan/ScanTracker.h"
#include "BMPlatform/Directory.h"
#include "BMProtocol/ByteSum.h"

namespace tidora {

namespace {

constexpr std::string_view invalidNameReason = "name is not valid UTF-8";

// The deepest ancestor of a path whose text is valid UTF-8 ("/" at worst).
std::string validAncestor(const std::string& path) {
    std::string_view ancestor = path;
    while (!Unicode::isValidUTF8(ancestor)) {
        // A text with no slash left cannot shrink further, so the root is used.
        if (ancestor.find('/') == std::string_view::npos) return "/";
        ancestor = PathText::parent(ancestor);
    }
    return ancestor.empty() ? "/" : std::string(ancestor);
}

// Refuses every denied verdict, and any allowed verdict that lacks a canonical path or an autonomy
// ceiling; whole() and contents() dereference both only after this check.
bool isAcceptable(const PathVerdict& verdict) {
    return verdict.decision == PathVerdict::Decision::allowed && verdict.canonicalPath &&
           verdict.maxAutonomy;
}

std::string rejection(const PathVerdict& verdict) {
    // A verdict without a reason is reported as "safety: denied".
    return "safety: " +
           std::string(verdict.reason ? verdict.reason->raw() : std::string_view("denied"));
}

// Picks whichever value has the smaller index; callers use it to cap one autonomy by another, so a
// safe rule's auto_ ceiling never raises a verdict's maxAutonomy.
Autonomy lower(Autonomy a, Autonomy b) { return a.index() <= b.index() ? a : b; }

Autonomy tierCeiling(const CleaningRule& rule) {
    // Only safe-tier rules may reach auto_; every other tier is capped at confirm.
    return rule.tier == CleanTier::safe ? Autonomy::auto_ : Autonomy::confirm;
}

// "~", "~/..." and absolute paths; nothing for any other form.
std::optional<std::string> expanded(const std::string& path, const std::string& home) {
    std::optional<std::string> full = PathText::expandingTilde(path, home);
    // A relative path, or one that expandingTilde cannot expand, yields nothing, so rulePath()
    // skips it without a note.
    if (!full || !full->starts_with('/')) return std::nullopt;
    return full;
}

// One level of a folder, hidden entries included.
std::vector<std::string> listNames(const std::string& folder, std::error_code& error) {
    std::vector<std::string> names;
    // A nonzero return is an errno-style code; the generic category lets describe() compare it
    // with std::errc values.
    if (const int failure = Directory::listNames(folder, names))
        error = std::error_code(failure, std::generic_category());
    return names;
}

// Patterns compared ignoring case: a trailing "*" matches every name that begins with the rest.
std::vector<std::string> exclusionKeys(const std::vector<std::string>& patterns) {
    std::vector<std::string> keys;
    // Each pattern is folded once here, so isExcluded folds only the name.
    for (const std::string& pattern : patterns) keys.push_back(Unicode::foldedKey(pattern));
    return keys;
}

bool isExcluded(const std::string& name, const std::vector<std::string>& patternKeys) {
    const std::string key = Unicode::foldedKey(name);
    for (const std::string& patternKey : patternKeys) {
        if (patternKey.ends_with('*')) {
            // For "Cache*" the prefix is the folded "cache", so "CacheData" is excluded; a lone
            // "*" has an empty prefix and excludes every name.
            if (key.starts_with(std::string_view(patternKey).substr(0, patternKey.size() - 1)))
                return true;
        } else if (key == patternKey) {
            return true;
        }
    }
    return false;
}

// The text after the last ".", lower-cased; none for a name without a dot, a name whose only dot
// leads it (".dmg" is a hidden file, not an extension) and a name ending in a dot.
std::optional<std::string> pathExtension(const std::string& name) {
    const std::string_view extension = PathText::extension(name);
    if (extension.empty()) return std::nullopt;
    // Folded, so ".ZIP" and ".zip" match the same listed extension.
    return Unicode::foldedKey(extension);
}

// Ascending by the code points of the composed text.
void sortByComposedText(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    // The composed form is the sort key and the original bytes travel with it, so names that
    // differ only in normalisation sort together while their on-disk spelling is kept; equal keys
    // fall back to comparing the original bytes.
    for (std::string& text : texts) keyed.emplace_back(Unicode::nfc(text), std::move(text));
    std::sort(keyed.begin(), keyed.end());
    texts.clear();
    for (auto& entry : keyed) texts.push_back(std::move(entry.second));
}

// The entries of a contents item measured as one.
SizeInfo measuredTogether(const std::vector<std::string>& children) {
    SizeInfo size;
    for (const std::string& child : children) {
        const SizeInfo part = DirectorySizer::measure(std::string(PathText::trimmed(child)));
        // Byte totals go through addBytes while file counts add plainly; the latest modification
        // is the newest over all entries, and stays empty when no entry reports one.
        size.bytes = addBytes(size.bytes, part.bytes);
        size.files += part.files;
        size.foreignOwned += part.foreignOwned;
        if (part.latestModification &&
            (!size.latestModification || *part.latestModification > *size.latestModification)) {
            size.latestModification = part.latestModification;
        }
    }
    return size;
}

// The running application an item belongs to, lower-cased: the one its owner identifier names,
// or, for a whole item without one, the one its name names.
std::optional<std::string> runningOwner(const std::optional<std::string>& ownerBundleID,
                                        ItemScope scope, const std::string& name,
                                        const std::set<std::string>& running) {
    if (ownerBundleID) {
        // When an owner identifier is given, only it is checked, even if the name would match
        // another running application.
        std::string lowered = Unicode::lowercased(*ownerBundleID);
        if (running.contains(lowered)) return lowered;
        return std::nullopt;
    }
    // Contents items without an owner identifier never count as running.
    if (scope == ItemScope::whole) return RunningApps::owner(name, running);
    return std::nullopt;
}

}  // namespace

// What one call collects: candidates, notes, and the lower-cased paths already taken.
class Scanner::Collector {
public:
    explicit Collector(const SafetyGuard& safety) : m_safety(safety) {}

    void target(const Target& target) {
        // A missing target is dropped without a note, but a link whose destination is missing is
        // still judged.
        if (!Directory::targetExists(target.path) && !Directory::isLink(target.path)) return;
        whole(target.rule, target.path, target.displayName, target.reason, target.ownerBundleID);
    }

    void rulePath(const CleaningRule& rule, const std::string& path) {
        const auto folder = expanded(path, m_safety.policy().home());
        // A rule path that cannot be expanded or does not exist is skipped silently; only a
        // listing failure produces a note.
        if (!folder || !Directory::targetExists(*folder)) return;
        if (rule.scope == ItemScope::whole) {
            whole(rule, *folder, std::nullopt, std::nullopt, std::nullopt);
            return;
        }
        // eachChild and contents need a folder to list; a file at the path gives nothing.
        if (!Directory::isFolder(*folder)) return;

        std::error_code error;
        std::vector<std::string> names = listNames(*folder, error);
        if (error) {
            note(*folder, describe(error));
            return;
        }
        const std::vector<std::string> excluded = exclusionKeys(rule.excludeNames);
        std::erase_if(names, [&](const std::string& name) { return isExcluded(name, excluded); });
        // Sorting makes the candidate order, and with it which duplicate isFirst() keeps and the
        // order of skip notes, independent of the order the directory returns.
        sortByComposedText(names);
        if (rule.fileExtensions) {
            const auto& extensions = *rule.fileExtensions;
            // With an extension list, a name stays only when its folded extension is listed and it
            // can be stat'ed as a non-folder; "a.LOG" stays for "log" when it is a file, while a
            // folder named "x.log" goes.
            std::erase_if(names, [&](const std::string& name) {
                const auto extension = pathExtension(name);
                if (!extension || std::find(extensions.begin(), extensions.end(), *extension) ==
                                      extensions.end()) {
                    return true;
                }
                const auto status = Directory::targetStatus(PathText::child(*folder, name));
                return !status || S_ISDIR(status->st_mode);
            });
        }

        // eachChild: every remaining entry becomes its own whole candidate, judged on its own.
        if (rule.scope == ItemScope::eachChild) {
            for (const std::string& name : names) {
                whole(rule, PathText::child(*folder, name), std::nullopt, std::nullopt,
                      std::nullopt);
            }
        } else {
            // contents: the remaining entries form one candidate for the folder.
            contents(rule, *folder, names);
        }
    }

    // Rvalue-qualified because it moves the collections out; call it once, at the end.
    Collected result() && { return Collected{std::move(m_candidates), std::move(m_skipped)}; }

private:
    // A path that becomes one whole candidate when the policy accepts it.
    void whole(const CleaningRule& rule, const std::string& path,
               const std::optional<std::string>& displayName,
               const std::optional<std::string>& reason,
               const std::optional<std::string>& ownerBundleID) {
        PathVerdict verdict = m_safety.evaluate(path);
        if (!isAcceptable(verdict)) {
            // The note names the canonical path when the guard produced one, else the path as
            // given.
            note(verdict.canonicalPath.value_or(path), rejection(verdict));
            return;
        }
        const std::string canonical = *verdict.canonicalPath;
        // A path that is not valid UTF-8 leaves its own note; a path already taken, compared
        // case-folded, is dropped without one.
        if (!isValidOrNoted(canonical) || !isFirst(canonical)) return;
        // The item's ceiling is the lower of the guard's ceiling and the rule tier's.
        const Autonomy autonomy = lower(*verdict.maxAutonomy, tierCeiling(rule));
        m_candidates.push_back(Candidate{rule,
                                         canonical,
                                         std::string(PathText::lastComponent(canonical)),
                                         ItemScope::whole,
                                         std::move(verdict),
                                         {},
                                         autonomy,
                                         displayName,
                                         reason,
                                         ownerBundleID});
    }

    // The entries of a folder together, as one candidate for the folder.
    void contents(const CleaningRule& rule, const std::string& folder,
                  const std::vector<std::string>& names) {
        std::vector<std::string> children;
        std::optional<PathVerdict> first;
        Autonomy autonomy = Autonomy::auto_;
        for (const std::string& name : names) {
            const std::string path = PathText::child(folder, name);
            PathVerdict verdict = m_safety.evaluate(path);
            // Rejected entries are noted and left out; the rest still form the candidate.
            if (!isAcceptable(verdict)) {
                note(path, rejection(verdict));
                continue;
            }
            children.push_back(*verdict.canonicalPath);
            // The candidate's autonomy is the lowest over all kept entries, so one confirm-only
            // entry caps the whole folder.
            autonomy = lower(autonomy, *verdict.maxAutonomy);
            if (!first) first = std::move(verdict);
        }
        // A folder whose entries were all rejected, or that had none, yields no candidate.
        if (children.empty()) return;
        // The folder itself is not passed to the guard; realpath resolves it for the candidate
        // path and the duplicate check, and if that fails the candidate is dropped without a note.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                         &std::free);
        if (!real) return;
        const std::string resolved(real.get());
        if (!isValidOrNoted(resolved) || !isFirst(resolved)) return;
        // The first kept entry's verdict stands for the folder; makeItem ignores its isSymlink for
        // contents items.
        m_candidates.push_back(Candidate{
            rule, resolved, rule.title, ItemScope::contents, std::move(*first), std::move(children),
            lower(autonomy, tierCeiling(rule)), std::nullopt, std::nullopt, std::nullopt});
    }

    void note(const std::string& path, std::string reason) {
        // A path that is not valid UTF-8 is never noted under its own name; isValidOrNoted notes
        // its nearest valid ancestor instead.
        if (isValidOrNoted(path)) m_skipped.push_back(SkipNote{path, std::move(reason)});
    }

    bool isValidOrNoted(const std::string& path) {
        if (Unicode::isValidUTF8(path)) return true;
        m_skipped.push_back(SkipNote{validAncestor(path), std::string(invalidNameReason)});
        return false;
    }

    // Case-folded, so two spellings that differ only in case count as one path; the first caller
    // wins.
    bool isFirst(const std::string& path) { return m_seen.insert(Unicode::foldedKey(path)).second; }

    const SafetyGuard& m_safety;
    std::vector<Candidate> m_candidates;
    std::vector<SkipNote> m_skipped;
    std::unordered_set<std::string> m_seen;
};

Scanner::Scanner(std::vector<CleaningRule> rules, SafetyGuard safety,
                 RunningAppsFunction runningApps, int maxConcurrency)
    : m_rules(std::move(rules)),
      m_safety(std::move(safety)),
      m_runningApps(std::move(runningApps)),
      m_maxConcurrency(std::max(1, maxConcurrency)) {}

Scanner::Collected Scanner::collectCandidates(const std::vector<CleaningRule>& rules,
                                              const std::vector<Target>& targets) const {
    Collector collector(m_safety);
    // Targets go before rule paths, so within one call a target claims a shared path first.
    for (const Target& target : targets) collector.target(target);
    for (const CleaningRule& rule : rules) {
        for (const std::string& path : rule.paths) collector.rulePath(rule, path);
    }
    return std::move(collector).result();
}

std::optional<PlanItem> Scanner::makeItem(const Candidate& candidate,
                                          const std::set<std::string>& running,
                                          const ScanOptions& options, Date now) const {
    const CleaningRule& rule = candidate.rule;
    // The disk is measured here, once per candidate, on whichever thread took it.
    const SizeInfo size =
        candidate.scope == ItemScope::contents
            ? measuredTogether(candidate.children)
            : DirectorySizer::measure(std::string(PathText::trimmed(candidate.path)));

    // With minSizeBytes 1048576, a folder of 900000 bytes gives no item and no note.
    if (size.bytes < options.minSizeBytes) return std::nullopt;
    // Age is taken from the newest modification inside the item; minAgeDays 7 needs it to be at
    // least 604800 seconds before now, and an item without a known modification time passes.
    if (rule.minAgeDays && size.latestModification &&
        now.secondsSince(*size.latestModification) <
            static_cast<double>(*rule.minAgeDays) * 86400.0) {
        return std::nullopt;
    }

    const std::optional<std::string> owner =
        runningOwner(candidate.ownerBundleID, candidate.scope, candidate.name, running);

    bool selected = false;
    Autonomy autonomy = Autonomy::confirm;
    std::optional<std::string> runningApp;
    std::optional<std::int64_t> foreignOwnedFiles;
    std::string reason;
    // Foreign-owned files are checked first: the item stays unselected at confirm, and any running
    // owner is still recorded.
    if (size.foreignOwned > 0) {
        runningApp = owner;
        foreignOwnedFiles = size.foreignOwned;
        reason = "Contains " + std::to_string(size.foreignOwned) +
                 " item(s) owned by another user (usually root, from a `sudo` install). " +
                 "Tidora can remove the rest; the root-owned files need admin rights.";
    } else if (owner) {
        // A running owner also forces confirm and no pre-selection.
        runningApp = owner;
        reason = *owner + " is running \u2014 quit it before cleaning its data.";
    } else {
        // Only in this branch does the candidate's autonomy apply, and only an auto_ item starts
        // selected.
        autonomy = candidate.autonomy;
        selected = autonomy == Autonomy::auto_;
        // A target's own reason wins; otherwise review rules get a prefixed description, auto_
        // items the plain description, and the rest a confirmation note.
        if (candidate.reason) {
            reason = *candidate.reason;
        } else if (rule.tier == CleanTier::review) {
            reason = "Review: " + rule.description;
        } else if (autonomy == Autonomy::auto_) {
            reason = rule.description;
        } else {
            reason = "Needs confirmation: outside Tidora's auto-clean locations.";
        }
    }

    // The id hashes the exact path, so the same path gets the same id in every scan; the shown
    // name prefers the target's display name.
    return PlanItem{
        .id = itemID(candidate.path),
        .path = candidate.path,
        .name = candidate.displayName.value_or(candidate.name),
        .ruleID = rule.id,
        .category = rule.category,
        .tier = rule.tier,
        .autonomy = autonomy,
        .scope = candidate.scope,
        .sizeBytes = size.bytes,
        .fileCount = size.files,
        .lastModified = size.latestModification,
        .regenerable = rule.regenerable,
        .isSymlink = candidate.scope == ItemScope::whole && candidate.verdict.isSymlink,
        .runningApp = runningApp,
        .ownerBundleID = candidate.ownerBundleID,
        .foreignOwnedFiles = foreignOwnedFiles,
        .defaultAction = rule.automaticAction(),
        .selected = selected,
        .reason = std::move(reason),
    };
}

Scanner::Result Scanner::scan(const ScanOptions& options, const std::vector<Target>& targets,
                              bool includeRules, Date now, ScanTracker* tracker,
                              const std::set<CleanCategory>& trackedCategories) const {
    std::vector<CleaningRule> applied;
    if (includeRules) {
        // Rules are filtered by category here; targets are applied whatever their category.
        for (const CleaningRule& rule : m_rules) {
            if (options.includes(rule.category)) applied.push_back(rule);
        }
    }
    Collected collected = collectCandidates(applied, targets);
    const std::vector<Candidate>& candidates = collected.candidates;

    if (tracker != nullptr) {
        std::map<CleanCategory, std::int64_t> counts;
        // Counts go under the candidate's rule category, so a target counts toward its rule's
        // category.
        for (const Candidate& candidate : candidates) ++counts[candidate.rule.category];
        // Categories with no candidates are still listed, without a count entry.
        std::set<CleanCategory> listed = trackedCategories;
        for (const CleaningRule& rule : applied) listed.insert(rule.category);
        tracker->listed(counts, listed);
    }

    // Fetched once per scan, so every candidate is checked against the same set; without a
    // function nothing counts as running.
    const std::set<std::string> running = m_runningApps ? m_runningApps() : std::set<std::string>{};

    // Each candidate is measured once, by whichever thread takes it next in candidate order.
    std::vector<std::optional<PlanItem>> made(candidates.size());
    std::atomic<std::size_t> next{0};
    const auto measureNext = [&] {
        // fetch_add hands each index to exactly one thread, and a thread stops once the counter
        // passes the end.
        for (std::size_t index; (index = next.fetch_add(1)) < candidates.size();) {
            const Candidate& candidate = candidates[index];
            if (tracker != nullptr) tracker->measuring(candidate.rule.category, candidate.path);
            try {
                made[index] = makeItem(candidate, running, options, now);
            } catch (...) {
                made[index].reset();  // out of memory for this one: no item, the scan goes on
            }
            // measured is reported even for a dropped candidate, with an empty item.
            if (tracker != nullptr) tracker->measured(candidate.rule.category, made[index]);
        }
    };
    {
        // The calling thread is one of the workers, so the loop starts at 1; a limit of 4 with 10
        // candidates starts 3 extra threads, and with 2 candidates only 1.
        const std::size_t helpers =
            std::min<std::size_t>(static_cast<std::size_t>(m_maxConcurrency), candidates.size());
        // jthread joins in its destructor, so leaving this block waits for every helper before
        // made is read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < helpers; ++i) {
            try {
                threads.emplace_back(measureNext);
            } catch (...) {
                break;  // fewer threads: the others take more candidates each
            }
        }
        measureNext();
    }

    Result result;
    std::vector<std::pair<std::string, PlanItem>> keyed;
    for (auto& item : made) {
        // Items are keyed by their composed path for tie-breaking, while the stored path keeps its
        // bytes.
        if (item) keyed.emplace_back(Unicode::nfc(item->path), std::move(*item));
    }
    // Two 5-byte items at "/b" and "/a" come out as "/a" then "/b".
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.sizeBytes != b.second.sizeBytes)
            return a.second.sizeBytes > b.second.sizeBytes;
        return a.first < b.first;
    });
    for (auto& entry : keyed) result.items.push_back(std::move(entry.second));
    // Skip notes keep the order in which the collector made them.
    result.skipped = std::move(collected.skipped);
    return result;
}

std::string Scanner::itemID(std::string_view path) {
    Digest digest = Digest::sha256();
    digest.update(path);
    // The first six bytes of the path's SHA-256.
    return digest.hex().substr(0, 12);
}

std::string Scanner::describe(const std::error_code& error) {
    // EACCES and EPERM both point the user to Full Disk Access; any other error uses the system
    // message.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
        return "permission denied (grant Full Disk Access)";
    }
    return error.message();
}

}  // namespace tidora

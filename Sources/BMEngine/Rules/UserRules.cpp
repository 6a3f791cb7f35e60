/*
 * Serves the rule and learning calls by combining borrowed collaborators; it holds no state beyond
 * them. The strict reads and writes go through `StoreCalls::require` and `StoreCalls::run` and so
 * throw when the history store is absent or fails. `readablePreferences` and `neverRulePaths`
 * instead fall back to an empty list. `setPreference` checks the path with the safety guard before
 * it touches the store. `forget` ends by listing patterns again through `learnedPatterns`.
 */
#include "BMEngine/Rules/UserRules.h"

#include <utility>

#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngine/Store/StoreCalls.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// How many learned patterns `forget` returns after it removes one.
constexpr std::int64_t forgetListing = 200;

}  // namespace

// m_with keeps references to the rules, the safety guard and the learning, so those must outlive
// this object. The store alone is shared ownership.
UserRules::UserRules(Collaborators collaborators) : m_with(std::move(collaborators)) {}

std::vector<CleaningRule> UserRules::listRules() const {
    std::vector<CleaningRule> rules = m_with.rules;
    const auto& dynamic = BuiltinRules::dynamic();
    // The engine's path rules come first and the nine dynamic rules are appended after them, on a
    // fresh copy for every call.
    rules.insert(rules.end(), dynamic.begin(), dynamic.end());
    return rules;
}

std::vector<UserPreference> UserRules::preferences() const {
    // require throws when the store is absent; run wraps the store call.
    OperationStore& store = StoreCalls::require(m_with.store);
    return StoreCalls::run([&] { return store.preferences(); });
}

std::vector<UserPreference> UserRules::readablePreferences() const {
    // An absent store or any std::exception while reading yields an empty list instead of an
    // error.
    if (!m_with.store) return {};
    try {
        return m_with.store->preferences();
    } catch (const std::exception&) {
        // Unreadable rules count as none.
        return {};
    }
}

std::vector<std::string> UserRules::neverRulePaths() const {
    std::vector<std::string> paths;
    for (const UserPreference& rule : readablePreferences()) {
        // Only never rules are kept; always rules are skipped, and paths appear as often as the
        // store lists them.
        if (rule.action == PreferenceAction::never) paths.push_back(rule.path);
    }
    return paths;
}

UserPreference UserRules::setPreference(const std::string& path, PreferenceAction action,
                                        const std::optional<std::string>& note) const {
    const PathVerdict verdict = m_with.safety.evaluate(path);
    // A path the guard cannot canonicalise is refused. The guard's rule text is shown, or "invalid
    // path" when it gives none.
    if (!verdict.canonicalPath) {
        throw BMError(BMErrorCode::invalidRequest,
                      "Cannot use '" + path + "': " + verdict.rule.value_or("invalid path"));
    }
    // A structural folder's contents can be cleaned, so an always rule on one is fine.
    if (action == PreferenceAction::always && verdict.decision == PathVerdict::Decision::denied &&
        verdict.reason != DenialReason::structuralPath) {
        const std::string reason =
            verdict.reason ? std::string(verdict.reason->raw()) : std::string("denied");
        throw BMError(BMErrorCode::invalidRequest, "Tidora never cleans " + *verdict.canonicalPath +
                                                       " (" + reason +
                                                       "), so an 'always' rule cannot apply.");
    }
    // The checks above run before the store lookup, so a bad path reports invalidRequest even when
    // the store is missing.
    OperationStore& store = StoreCalls::require(m_with.store);
    const Date now = m_with.clock();
    // Stored under the canonical path, not the text the caller gave, with the time read once just
    // before.
    return StoreCalls::run(
        [&] { return store.setPreference(*verdict.canonicalPath, action, note, now); });
}

std::vector<UserPreference> UserRules::removePreference(const std::string& id) const {
    OperationStore& store = StoreCalls::require(m_with.store);
    // A false result from the removal means the id was unknown. Only a successful removal leads to
    // the second read of the remaining rules.
    if (!StoreCalls::run([&] { return store.removePreference(id); })) {
        throw BMError(BMErrorCode::preferenceNotFound, "No rule with id " + id);
    }
    return StoreCalls::run([&] { return store.preferences(); });
}

std::vector<LearnedPattern> UserRules::learnedPatterns(std::int64_t limit) const {
    OperationStore& store = StoreCalls::require(m_with.store);
    const Date now = m_with.clock();
    const std::vector<DecisionEvent> events = StoreCalls::run(
        [&] { return store.decisions(now.addingSeconds(-PlanLearning::decisionWindow)); });
    return m_with.learning.patterns(events, now, limit);
}

std::vector<LearnedPattern> UserRules::forget(const std::string& patternKey) const {
    OperationStore& store = StoreCalls::require(m_with.store);
    StoreCalls::run([&] { store.forget(patternKey); });
    // The listing after forgetting looks up the store again and asks for at most forgetListing
    // patterns.
    return learnedPatterns(forgetListing);
}

}  // namespace tidora

// The user's rules: listing, adding and removing them. (Which rule decides for a path:
// PlanLearning.)

#include "BMEngine/Engine.h"

#include "BMEngine/EngineSupport.h"

namespace tidora {

// Storage failures surface as BMError storageUnavailable through storeCall.
std::vector<UserPreference> Engine::preferences() {
    OperationStore& store = requireStore();
    return storeCall([&] { return store.preferences(); });
}

// The rule is stored under the canonical path the safety check returns, not the text given; a path
// without one is rejected with the check's rule text, and a never rule passes the denial check
// whatever the verdict.
UserPreference Engine::setPreference(const std::string& path, PreferenceAction action,
                                     const std::optional<std::string>& note) {
    const PathVerdict verdict = m_safety.evaluate(path);
    if (!verdict.canonicalPath) {
        throw BMError(BMErrorCode::invalidRequest,
                      "Cannot use '" + path + "': " + verdict.rule.value_or("invalid path"));
    }
    // A structural folder's contents can be cleaned, so an always rule on one is fine.
    if (action == PreferenceAction::always && verdict.decision == PathVerdict::Decision::denied &&
        verdict.reason != DenialReason::structuralPath) {
        // Reached only for an always rule on a denied, non-structural path; the reason text falls
        // back to "denied" when the verdict has none.
        const std::string reason =
            verdict.reason ? std::string(verdict.reason->raw()) : std::string("denied");
        throw BMError(BMErrorCode::invalidRequest, "Tidora never cleans " + *verdict.canonicalPath +
                                                       " (" + reason +
                                                       "), so an 'always' rule cannot apply.");
    }
    OperationStore& store = requireStore();
    const Date now = m_clock();
    return storeCall(
        [&] { return store.setPreference(*verdict.canonicalPath, action, note, now); });
}

// An unknown ID throws preferenceNotFound; otherwise the rules left after removal are read back in
// a second store call.
std::vector<UserPreference> Engine::removePreference(const std::string& id) {
    OperationStore& store = requireStore();
    if (!storeCall([&] { return store.removePreference(id); })) {
        throw BMError(BMErrorCode::preferenceNotFound, "No rule with id " + id);
    }
    return storeCall([&] { return store.preferences(); });
}

}  // namespace tidora

// The user's rules: which rule decides for a path, and listing, adding and removing rules.

#include "BMEngine/Engine.h"

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/EngineSupport.h"

namespace tidora {

std::optional<UserPreference> Engine::preference(const std::string& path, const std::vector<UserPreference>& rules) {
    const std::string key = Unicode::lowercased(path);
    const UserPreference* deciding = nullptr;
    std::size_t longest = 0;
    for (const UserPreference& rule : rules) {
        const std::string rulePath = Unicode::lowercased(rule.path);
        const bool covers = PathText::isAtOrUnder(key, rulePath);
        // Every candidate's path leads to the item's, so the longest is the deepest; the first of
        // equally long ones decides.
        if (covers && (deciding == nullptr || rulePath.size() > longest)) {
            deciding = &rule;
            longest = rulePath.size();
        }
    }
    if (deciding == nullptr) return std::nullopt;
    return *deciding;
}

std::vector<UserPreference> Engine::preferences() {
    OperationStore& store = requireStore();
    return storeCall([&] { return store.preferences(); });
}

UserPreference Engine::setPreference(const std::string& path, PreferenceAction action,
                                     const std::optional<std::string>& note) {
    const PathVerdict verdict = m_safety.evaluate(path);
    if (!verdict.canonicalPath) {
        throw BMError(BMErrorCode::invalidRequest, "Cannot use '" + path + "': " + verdict.rule.value_or("invalid path"));
    }
    // A structural folder's contents can be cleaned, so an always rule on one is fine.
    if (action == PreferenceAction::always && verdict.decision == PathVerdict::Decision::denied &&
        verdict.reason != DenialReason::structuralPath) {
        const std::string reason = verdict.reason ? std::string(verdict.reason->raw()) : std::string("denied");
        throw BMError(BMErrorCode::invalidRequest, "Tidora never cleans " + *verdict.canonicalPath + " (" + reason +
                                                       "), so an 'always' rule cannot apply.");
    }
    OperationStore& store = requireStore();
    const Date now = m_clock();
    return storeCall([&] { return store.setPreference(*verdict.canonicalPath, action, note, now); });
}

std::vector<UserPreference> Engine::removePreference(const std::string& id) {
    OperationStore& store = requireStore();
    if (!storeCall([&] { return store.removePreference(id); })) {
        throw BMError(BMErrorCode::preferenceNotFound, "No rule with id " + id);
    }
    return storeCall([&] { return store.preferences(); });
}

}  // namespace tidora

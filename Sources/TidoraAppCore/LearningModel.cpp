/*
 * Reads and edits the agent's rules and learned patterns and publishes each answer through the
 * observables. Every successful call replaces a whole list with the agent's answer, and a BMError
 * becomes the shown message. Any other exception leaves the task uncaught.
 */
#include "TidoraAppCore/LearningModel.h"

#include <utility>

#include "BMProtocol/BMError.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

Task<void> LearningModel::load() {
    try {
        std::vector<UserPreference> rules = co_await m_agent.call<BMMethod::ListPreferences>();
        m_preferences.set(std::move(rules));
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
        co_return;
    }
    try {
        // Patterns are asked for only after the rules arrived. A failure here keeps the patterns
        // as last read, but the rules are already replaced.
        std::vector<LearnedPattern> learned =
            co_await m_agent.call<BMMethod::LearnedPatterns>(patternLimit);
        m_patterns.set(std::move(learned));
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
        co_return;
    }
    // This is reached only when both calls succeeded.
    m_errorMessage.set(std::nullopt);
}

Task<void> LearningModel::removePreference(std::string id) {
    try {
        std::vector<UserPreference> remaining =
            co_await m_agent.call<BMMethod::RemovePreference>(std::move(id));
        m_preferences.set(std::move(remaining));
    } catch (const BMError& error) {
        // On failure the rules stay as last read. A later successful removal leaves this message
        // in place.
        m_errorMessage.set(error.message);
    }
}

Task<void> LearningModel::forget(std::string key) {
    try {
        std::vector<LearnedPattern> learned =
            co_await m_agent.call<BMMethod::ForgetPattern>(std::move(key));
        m_patterns.set(std::move(learned));
    } catch (const BMError& error) {
        // A successful forget does not clear an earlier message either; only load does.
        m_errorMessage.set(error.message);
    }
}

}  // namespace tidora::app

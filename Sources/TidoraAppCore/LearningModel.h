#pragma once
// The Learning screen's model: the user's rules and the patterns the agent learned, as last read,
// and the error to show; removing a rule and forgetting a pattern. The agent owns both lists.
//
// Main thread only. Loads, removals and forgets are independent tasks; whichever ends last sets
// the list it answers for. Failures end as the agent's message in errorMessage, which only a
// wholly successful load clears.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMProtocol/Learning.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

class LearningModel {
public:
    // No agent call; `agent` must outlive the model.
    explicit LearningModel(AgentApi& agent) : m_agent(agent) {}
    LearningModel(const LearningModel&) = delete;
    LearningModel& operator=(const LearningModel&) = delete;

    const Observable<std::vector<UserPreference>>& preferences() const { return m_preferences; }
    const Observable<std::vector<LearnedPattern>>& patterns() const { return m_patterns; }
    const Observable<std::optional<std::string>>& errorMessage() const { return m_errorMessage; }

    // The rules, then the patterns (at most 200); stops at the first failure, whose message it
    // shows; a whole success clears the message.
    Task<void> load();
    // Removes the rule; the rules that remain replace the list.
    Task<void> removePreference(std::string id);
    // Forgets the pattern's decisions; the patterns as the agent now computes them replace the list.
    Task<void> forget(std::string key);

    static constexpr std::int64_t patternLimit = 200;

private:
    AgentApi& m_agent;
    Observable<std::vector<UserPreference>> m_preferences;
    Observable<std::vector<LearnedPattern>> m_patterns;
    Observable<std::optional<std::string>> m_errorMessage;
};

}  // namespace tidora::app

// The learned patterns, listed and forgotten. (What learning does to plans: PlanLearning.)

#include "BMEngine/Engine.h"
#include "BMEngine/EngineSupport.h"

namespace tidora {

namespace {

constexpr std::int64_t forgetListing = 200;

}  // namespace

std::vector<LearnedPattern> Engine::learnedPatterns(std::int64_t limit) {
    OperationStore& store = requireStore();
    const Date now = m_clock();
    const std::vector<DecisionEvent> events = storeCall(
        [&] { return store.decisions(now.addingSeconds(-PlanLearning::decisionWindow)); });
    return m_learning.patterns(events, now, limit);
}

std::vector<LearnedPattern> Engine::forget(const std::string& patternKey) {
    OperationStore& store = requireStore();
    storeCall([&] { store.forget(patternKey); });
    return learnedPatterns(forgetListing);
}

}  // namespace tidora

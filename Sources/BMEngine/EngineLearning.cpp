// Learning hooks: the user's rules and the learned preferences applied to a new plan, the decisions
// a clean teaches, and the learned patterns.

#include "BMCoding/PathText.h"
#include "BMEngine/Engine.h"

#include <map>

#include "BMEngine/EngineSupport.h"
#include "BMEngine/Learning/PatternKey.h"
#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora {

namespace {

// Only decisions this recent count (360 days).
constexpr double decisionWindow = 31'104'000;
constexpr std::int64_t forgetListing = 200;

}  // namespace

Engine::LearningResult Engine::applyLearning(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date now) {
    if (!m_store) return {std::move(items), std::move(skipped)};
    std::vector<UserPreference> rules;
    std::vector<DecisionEvent> events;
    try {
        rules = m_store->preferences();
    } catch (const std::exception&) {
        // Unreadable rules count as none.
    }
    try {
        events = m_store->decisions(now.addingSeconds(-decisionWindow));
    } catch (const std::exception&) {
        // Unreadable decisions count as none.
    }
    const Learner::Model model = m_learner.model(events, now);
    std::map<std::string, std::string> titles;
    for (const CleaningRule& rule : listRules()) titles.try_emplace(rule.id, rule.title);

    LearningResult result;
    result.skipped = std::move(skipped);
    for (PlanItem& item : items) {
        const std::optional<UserPreference> rule = preference(item.path, rules);
        if (rule && rule->action == PreferenceAction::never) {
            result.skipped.push_back(SkipNote{item.path, "kept by your rule (never clean " + rule->path + ")"});
            continue;
        }
        if (rule) {
            const std::string shown = PathText::shownPath(rule->path, m_home);
            const std::string summary = "Your rule: always clean " + shown + ".";
            item.selected = !item.runningApp;
            item.learning = LearningNote{LearningNote::Source::preference, 0, 0, 1.0, summary};
            item.reason = summary;
        } else if (!EngineSupport::untouchedByLearning(item.ruleID) && !item.runningApp &&
                   item.foreignOwnedFiles.value_or(0) == 0) {
            const auto title = titles.find(item.ruleID);
            const Learner::Assessment assessment =
                m_learner.assess(item, PatternKey::make(item.path, m_home),
                                 title == titles.end() ? item.ruleID : title->second, model);
            item.selected = assessment.selected;
            // Learning can take automatic cleaning away, never grant it.
            if (assessment.autonomy == Autonomy::confirm) item.autonomy = Autonomy::confirm;
            if (assessment.note) {
                item.learning = assessment.note;
                item.reason = assessment.note->summary;
            }
        }
        result.items.push_back(std::move(item));
    }
    return result;
}

std::vector<DecisionEvent> Engine::decisions(const CleanRequest& request, const CleanPlan& plan,
                                             const OperationSummary& summary, ClientKind actor) const {
    const double factor = actor == ClientKind::mcp && !request.userConfirmed ? Learner::Weight::unconfirmedAgent : 1.0;
    const std::set<std::string> requested(request.itemIDs.begin(), request.itemIDs.end());
    std::set<std::string> reviewed;
    if (request.reviewedItemIDs) reviewed.insert(request.reviewedItemIDs->begin(), request.reviewedItemIDs->end());
    std::set<std::string> done;
    for (const OperationItem& item : summary.items) {
        if (item.status == ItemStatus::done) done.insert(item.itemID);
    }
    const Date now = m_clock();

    std::vector<DecisionEvent> events;
    for (const PlanItem& item : plan.items) {
        if (EngineSupport::untouchedByLearning(item.ruleID)) continue;
        std::optional<DecisionEvent> event;
        if (requested.contains(item.id)) {
            if (!done.contains(item.id)) continue;
            const double weight = item.selected ? Learner::Weight::accepted : Learner::Weight::chose;
            event = DecisionEvent{now, "", item.ruleID, item.path, true, factor * weight, false};
        } else if (reviewed.contains(item.id)) {
            const double weight = item.selected ? Learner::Weight::unchecked : Learner::Weight::leftAlone;
            event = DecisionEvent{now, "", item.ruleID, item.path, false, factor * weight, false};
        } else {
            continue;
        }
        event->patternKey = PatternKey::make(item.path, m_home);
        events.push_back(std::move(*event));
    }
    return events;
}

std::vector<LearnedPattern> Engine::learnedPatterns(std::int64_t limit) {
    OperationStore& store = requireStore();
    const Date now = m_clock();
    const std::vector<DecisionEvent> events = storeCall([&] { return store.decisions(now.addingSeconds(-decisionWindow)); });
    std::vector<LearnedPattern> patterns = m_learner.patterns(m_learner.model(events, now));
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    if (patterns.size() > count) patterns.resize(count);
    return patterns;
}

std::vector<LearnedPattern> Engine::forget(const std::string& patternKey) {
    OperationStore& store = requireStore();
    storeCall([&] { store.forget(patternKey); });
    return learnedPatterns(forgetListing);
}

}  // namespace tidora

/*
 * Applies the user's "always" and "never" rules and the learner's verdicts to a scan's items,
 * turns a finished clean into decision events, and lists learnt patterns. `apply` reads the rules
 * and the windowed decisions from the store once and builds one model. For each item, a deciding
 * rule goes first; otherwise the learner may change the selection. `apply` and `decisions` both
 * skip the rules that `leavesAlone` names, and both key paths with `PatternKey::make` and the same
 * home, so recorded decisions and later assessments meet under the same keys.
 */
#include "BMEngine/Learning/PlanLearning.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Learning/PatternKey.h"
#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora {

namespace {

// The rule's decision on one item; false when the item is to be left out (a never rule).
bool followRule(PlanItem& item, const UserPreference& rule, const std::string& home,
                std::vector<SkipNote>& skipped) {
    if (rule.action == PreferenceAction::never) {
        skipped.push_back(SkipNote{item.path, "kept by your rule (never clean " + rule.path + ")"});
        return false;
    }
    const std::string summary =
        "Your rule: always clean " + PathText::shownPath(rule.path, home) + ".";
    // An "always" rule still never selects an item whose app is running, but the item keeps the
    // rule's note and reason.
    item.selected = !item.runningApp;
    item.learning = LearningNote{LearningNote::Source::preference, 0, 0, 1.0, summary};
    item.reason = summary;
    return true;
}

}  // namespace

PlanLearning::PlanLearning(std::shared_ptr<OperationStore> store, std::string home,
                           std::map<std::string, std::string> ruleTitles)
    : m_store(std::move(store)), m_home(std::move(home)), m_ruleTitles(std::move(ruleTitles)) {}

std::optional<UserPreference> PlanLearning::preference(const std::string& path,
                                                       const std::vector<UserPreference>& rules) {
    // Both sides are lowercased, so "/Users/A/Caches" and "/users/a/caches" cover the same items.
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

bool PlanLearning::leavesAlone(std::string_view ruleID) {
    // Built once, on the first call; later calls only search these four ids.
    static const std::array<std::string, 4> untouched{
        BuiltinRules::appBundle().id, BuiltinRules::appData().id, BuiltinRules::dockerVolume().id,
        BuiltinRules::userFilesRuleID};
    return std::find(untouched.begin(), untouched.end(), ruleID) != untouched.end();
}

PlanLearning::Result PlanLearning::apply(std::vector<PlanItem> items, std::vector<SkipNote> skipped,
                                         Date now) const {
    // Without a store, the items and skip notes come back exactly as given.
    if (!m_store) return {std::move(items), std::move(skipped)};
    std::vector<UserPreference> rules;
    std::vector<DecisionEvent> events;
    try {
        // Rules and decisions are read in separate tries, so an unreadable rule list still lets
        // past decisions count, and the other way round.
        rules = m_store->preferences();
    } catch (const std::exception&) {
        // Unreadable rules count as none.
    }
    try {
        events = m_store->decisions(now.addingSeconds(-decisionWindow));
    } catch (const std::exception&) {
        // Unreadable decisions count as none.
    }
    // One model serves every item of this plan and is dropped when the call returns.
    const Learner::Model model = m_learner.model(events, now);

    Result result;
    result.skipped = std::move(skipped);
    for (PlanItem& item : items) {
        // A rule overrides learning. A "never" rule's item is not pushed, so it leaves the plan
        // and survives only as a skip note.
        if (const std::optional<UserPreference> rule = preference(item.path, rules)) {
            if (followRule(item, *rule, m_home, result.skipped))
                result.items.push_back(std::move(item));
            continue;
        }
        // Items excluded here keep their scanned selection, autonomy and reason untouched.
        if (!leavesAlone(item.ruleID) && !item.runningApp &&
            item.foreignOwnedFiles.value_or(0) == 0) {
            const auto title = m_ruleTitles.find(item.ruleID);
            const Learner::Assessment assessment =
                m_learner.assess(item, PatternKey::make(item.path, m_home),
                                 title == m_ruleTitles.end() ? item.ruleID : title->second, model);
            // The selection is always replaced by the learner's. Reason and learning note change
            // only when a note comes back.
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

std::vector<DecisionEvent> PlanLearning::decisions(const CleanRequest& request,
                                                   const CleanPlan& plan,
                                                   const OperationSummary& summary,
                                                   ClientKind actor, Date now) const {
    // The factor applies only to an assistant's unconfirmed clean, e.g. an accepted item weighs
    // 0.5 × 0.3 = 0.15.
    const double factor = actor == ClientKind::mcp && !request.userConfirmed
                              ? Learner::Weight::unconfirmedAgent
                              : 1.0;
    const std::set<std::string> requested(request.itemIDs.begin(), request.itemIDs.end());
    std::set<std::string> reviewed;
    if (request.reviewedItemIDs)
        reviewed.insert(request.reviewedItemIDs->begin(), request.reviewedItemIDs->end());
    std::set<std::string> done;
    for (const OperationItem& item : summary.items) {
        if (item.status == ItemStatus::done) done.insert(item.itemID);
    }

    std::vector<DecisionEvent> events;
    for (const PlanItem& item : plan.items) {
        // Requested takes precedence over reviewed. An item in neither set teaches nothing.
        if (leavesAlone(item.ruleID)) continue;
        std::optional<DecisionEvent> event;
        if (requested.contains(item.id)) {
            // A requested item that did not finish as done, because it failed or was skipped,
            // records no decision.
            if (!done.contains(item.id)) continue;
            // The plan is the one before the clean, so selected means pre-selected: accepted (0.5)
            // versus chose (1.0).
            const double weight =
                item.selected ? Learner::Weight::accepted : Learner::Weight::chose;
            event = DecisionEvent{now, "", item.ruleID, item.path, true, factor * weight, false};
        } else if (reviewed.contains(item.id)) {
            // Reviewed but not requested: a pre-selected item was unchecked (2.0), a
            // not-pre-selected one was left alone (0.25).
            const double weight =
                item.selected ? Learner::Weight::unchecked : Learner::Weight::leftAlone;
            event = DecisionEvent{now, "", item.ruleID, item.path, false, factor * weight, false};
        } else {
            continue;
        }
        event->patternKey = PatternKey::make(item.path, m_home);
        events.push_back(std::move(*event));
    }
    return events;
}

std::vector<LearnedPattern> PlanLearning::patterns(const std::vector<DecisionEvent>& decisions,
                                                   Date now, std::int64_t limit) const {
    std::vector<LearnedPattern> patterns = m_learner.patterns(m_learner.model(decisions, now));
    // A limit of 0 or below still yields one pattern; a positive limit caps the list after the
    // learner's newest-first ordering.
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    if (patterns.size() > count) patterns.resize(count);
    return patterns;
}

}  // namespace tidora

/*
 * Turns the user's recorded decisions into per-pattern and per-rule evidence, then uses that
 * evidence to decide whether a plan item is selected and to list learned patterns. model() folds
 * each DecisionEvent, decayed by its age, into two maps keyed by pattern key and by rule ID.
 * assess() and patterns() only read a Model, so one can be built once and passed to both. assess()
 * tries the pattern first, using the rule's own estimate as its prior, and falls back to the rule
 * when the pattern settles nothing.
 */
#include "BMEngine/Learning/Learner.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BMCoding/DateText.h"

namespace tidora {

namespace {

struct Statistics {
    double mean = 0;
    double lower = 0;
    double upper = 0;
};

// The beta distribution of a prior of `priorStrength` pseudo-decisions with mean `priorMean`,
// updated with the evidence's sums; the bounds are 1.64 standard deviations either side.
Statistics statistics(double priorStrength, double priorMean, const Learner::Evidence& evidence) {
    // With a strength of 2, a prior mean of 0.5, 3 positive and 1 negative: alpha 4, beta 2, n 6,
    // mean 0.667, spread 1.64 × sqrt(8 / 252) ≈ 0.29, so lower ≈ 0.37 and upper ≈ 0.96.
    const double alpha = priorStrength * priorMean + evidence.positive;
    const double beta = priorStrength * (1 - priorMean) + evidence.negative;
    const double n = alpha + beta;
    Statistics s;
    s.mean = alpha / n;
    // More evidence grows n and narrows the band.
    const double spread = 1.64 * std::sqrt(alpha * beta / (n * n * (n + 1)));
    s.lower = std::max(0.0, s.mean - spread);
    s.upper = std::min(1.0, s.mean + spread);
    return s;
}

// Restores always add negative weight but count in restoredCount only while young, so an old
// restore no longer forces a confirm in assess() yet still lowers the estimate. ruleID is taken
// from every event, so the last one wins.
void add(Learner::Evidence& evidence, const DecisionEvent& event, double decayed,
         bool youngRestore) {
    if (event.positive) {
        evidence.positive += decayed;
        ++evidence.cleanedCount;
    } else {
        evidence.negative += decayed;
        if (!event.isRestore) {
            ++evidence.keptCount;
        } else if (youngRestore) {
            ++evidence.restoredCount;
        }
    }
    // With >=, a later event in the list with the same date replaces lastPath.
    if (event.date >= evidence.lastDate) {
        evidence.lastDate = event.date;
        evidence.lastPath = event.path;
    }
    evidence.ruleID = event.ruleID;
}

const Learner::Evidence* find(const Learner::EvidenceMap& map, std::string_view key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

std::string times(std::int64_t total) { return total == 1 ? " time." : " times."; }

}  // namespace

Learner::Model Learner::model(const std::vector<DecisionEvent>& from, Date now) const {
    Model model;
    for (const DecisionEvent& event : from) {
        const double age = std::max(0.0, now.secondsSince(event.date));
        // An undecayed decision stays exact (and a zero half-life cannot divide 0 by 0).
        const double decayed = age > 0 ? event.weight * std::exp2(-age / halfLife) : event.weight;
        const bool youngRestore = age < 2 * halfLife;
        // The same decision is evidence both for its pattern and for its rule.
        add(model.byPattern.try_emplace(event.patternKey).first->second, event, decayed,
            youngRestore);
        add(model.byRule.try_emplace(event.ruleID).first->second, event, decayed, youngRestore);
    }
    return model;
}

Learner::Assessment Learner::assess(const PlanItem& item, std::string_view patternKey,
                                    std::string_view ruleTitle, const Model& model) const {
    // A rule with no history then rests on its prior alone.
    static const Evidence none;
    const Evidence* foundRule = find(model.byRule, item.ruleID);
    const Evidence& rule = foundRule ? *foundRule : none;
    const Statistics ruleStats =
        statistics(priorStrength, item.selected ? preselectedPrior : notPreselectedPrior, rule);

    const Evidence* pattern = find(model.byPattern, patternKey);
    // A young restore outweighs all other evidence: the item is deselected and must be confirmed.
    if (pattern && pattern->restoredCount > 0) {
        return {
            false, Autonomy::confirm,
            LearningNote{
                LearningNote::Source::restored, pattern->cleanedCount, pattern->keptCount, 0,
                "You restored this after a clean on " + DateText::mediumDate(pattern->lastDate) +
                    " \u2014 Tidora will ask first."}};
    }

    if (pattern && pattern->weight() >= 1.5) {
        // A pattern with little evidence starts from what its rule shows.
        const Statistics itemStats = statistics(priorStrength, ruleStats.mean, *pattern);
        const std::int64_t total = pattern->cleanedCount + pattern->keptCount;
        if (itemStats.lower >= 0.6) {
            return {true, item.autonomy,
                    LearningNote{LearningNote::Source::learnedItem, pattern->cleanedCount,
                                 pattern->keptCount, itemStats.mean,
                                 "You cleaned this " + std::to_string(pattern->cleanedCount) +
                                     " of " + std::to_string(total) + times(total)}};
        }
        // A mean above 0.45 with a lower bound under 0.6 settles nothing and falls through to the
        // rule.
        if (itemStats.mean <= 0.45) {
            return {false, item.autonomy,
                    LearningNote{LearningNote::Source::learnedItem, pattern->cleanedCount,
                                 pattern->keptCount, itemStats.mean,
                                 "You kept this " + std::to_string(pattern->keptCount) + " of " +
                                     std::to_string(total) + times(total)}};
        }
    }

    // Restores are not counted, and decayed weights never make up for missing decisions.
    const std::int64_t ruleTotal = rule.cleanedCount + rule.keptCount;
    // The rule can only flip the preselection; agreement ends at the default return.
    if (ruleTotal >= 4) {
        // Shows the count that argues for the flip: kept items for a selected one, cleaned items
        // otherwise.
        const std::string counts =
            " (" + std::to_string(item.selected ? rule.keptCount : rule.cleanedCount) + " of " +
            std::to_string(ruleTotal) + ").";
        if (item.selected && ruleStats.upper <= 0.35) {
            return {false, item.autonomy,
                    LearningNote{LearningNote::Source::learnedRule, rule.cleanedCount,
                                 rule.keptCount, ruleStats.mean,
                                 "You usually keep " + std::string(ruleTitle) + counts}};
        }
        if (!item.selected && ruleStats.lower >= 0.55) {
            return {true, item.autonomy,
                    LearningNote{LearningNote::Source::learnedRule, rule.cleanedCount,
                                 rule.keptCount, ruleStats.mean,
                                 "You usually clean " + std::string(ruleTitle) + counts}};
        }
    }

    return {item.selected, item.autonomy, std::nullopt};
}

std::vector<LearnedPattern> Learner::patterns(const Model& model) const {
    std::vector<LearnedPattern> list;
    list.reserve(model.byPattern.size());
    for (const auto& [key, evidence] : model.byPattern) {
        // The prior mean here is 0.5, not the rule's: a strength of 2 with 3 positive and 1
        // negative gives (1 + 3) / (2 + 4) ≈ 0.67.
        const double confidence = (priorStrength / 2 + evidence.positive) /
                                  (priorStrength + evidence.positive + evidence.negative);
        list.push_back(LearnedPattern{key, evidence.ruleID, evidence.lastPath,
                                      evidence.cleanedCount, evidence.keptCount,
                                      evidence.restoredCount, confidence, evidence.lastDate});
    }
    // Newest decision first; stable_sort keeps the map's order among equal dates.
    std::stable_sort(list.begin(), list.end(),
                     [](const LearnedPattern& a, const LearnedPattern& b) {
                         return a.lastDecision > b.lastDecision;
                     });
    return list;
}

}  // namespace tidora

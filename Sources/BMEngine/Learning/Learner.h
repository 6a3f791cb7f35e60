#pragma once
// The learner: turns the user's recorded decisions into changes of a new plan's pre-selection, with
// the note the user sees, and lists what it has learned pattern by pattern. The engine builds a
// model from the history's decisions for each plan or list and drops it afterwards.
//
// Everything here is a pure computation over values: it reads and writes nothing, and every member
// function may be called from any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Learning/DecisionEvent.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Learning.h"
#include "SafetyGuard/PathVerdict.h"

namespace tidora {

struct Learner {
    // How much each kind of decision counts before it decays; the engine weighs what it records
    // with these.
    struct Weight {
        // Positive: the user selected an item that was not pre-selected, and it was cleaned.
        static constexpr double chose = 1.0;
        // Positive: a pre-selected item stayed selected and was cleaned.
        static constexpr double accepted = 0.5;
        // Negative: the user reviewed a pre-selected item and deselected it.
        static constexpr double unchecked = 2.0;
        // Negative: the user reviewed an item that was not pre-selected and left it so.
        static constexpr double leftAlone = 0.25;
        // Negative, a restore: the user restored the item from history.
        static constexpr double restored = 3.0;
        // A factor, not a weight: applied to every weight of a clean an assistant requested without
        // the user's confirmation.
        static constexpr double unconfirmedAgent = 0.3;
    };

    // The start value of Evidence::lastDate, earlier than any decision: 63,114,076,800 seconds
    // before 2001-01-01T00:00:00Z (the year 1 of the Julian calendar).
    static constexpr Date distantPast = Date::fromMicrosecondsSince1970(-62'135'769'600'000'000);

    // What is known about one pattern key or one rule. Only the two sums decay; counts never do.
    struct Evidence {
        // Sums of the decayed weights; negative includes restores.
        double positive = 0;
        double negative = 0;
        // Positive decisions.
        std::int64_t cleanedCount = 0;
        // Negative decisions that are not restores.
        std::int64_t keptCount = 0;
        // Restores younger than two half-lives.
        std::int64_t restoredCount = 0;
        // Date and path of the newest decision; among equal dates, the later one added.
        Date lastDate = distantPast;
        std::string lastPath;
        // Rule id of the last decision added, whatever its date.
        std::string ruleID;

        double weight() const { return positive + negative; }

        friend bool operator==(const Evidence&, const Evidence&) = default;
    };

    // Looks texts up without copying them into a key.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    using EvidenceMap = std::unordered_map<std::string, Evidence, TextHash, std::equal_to<>>;

    struct Model {
        // By pattern key and by rule id. Iteration order is unspecified.
        EvidenceMap byPattern;
        EvidenceMap byRule;

        friend bool operator==(const Model&, const Model&) = default;
    };

    // The verdict on one plan item.
    struct Assessment {
        bool selected = false;
        Autonomy autonomy;
        // Absent when the learner leaves the item alone.
        std::optional<LearningNote> note;

        friend bool operator==(const Assessment&, const Assessment&) = default;
    };

    // The tuning; the engine always uses these defaults.
    // Seconds after which a decision counts half (90 days).
    double halfLife = 7'776'000;
    double priorStrength = 2.0;
    // Prior means of the share of cleans, for items that are and are not pre-selected.
    double preselectedPrior = 0.8;
    double notPreselectedPrior = 0.3;

    // Sums the decisions (oldest first, as the history returns them) with an exponential decay by
    // their age at `now`; a decision dated after `now` counts in full.
    Model model(const std::vector<DecisionEvent>& from, Date now) const;

    // Whether to select the item, with its autonomy and the note the user sees. Reads the item's
    // ruleID, selected and autonomy only. A restored note's date is written in the process's
    // current locale and time zone.
    Assessment assess(const PlanItem& item, std::string_view patternKey, std::string_view ruleTitle,
                      const Model& model) const;

    // One entry per pattern key, newest decision first; entries with equal dates come in no
    // particular order.
    std::vector<LearnedPattern> patterns(const Model& model) const;
};

}  // namespace tidora

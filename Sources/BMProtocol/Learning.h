#pragma once
// What the system learned from the user's decisions and the rules the user set: the note a plan
// item carries, the user's always/never rules, and the learner's per-pattern counts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

// Why a plan item is pre-selected, left alone or held for confirmation other than its rule alone
// would have it.
struct LearningNote {
    struct SourceCases {
        // restored: the user restored an item of this pattern after an earlier clean.
        enum Value : int { preference, learnedItem, learnedRule, restored };
        static constexpr std::array<std::string_view, 4> raws{"preference", "learned_item",
                                                              "learned_rule", "restored"};
        static constexpr std::string_view typeName = "Source";
    };
    using Source = RawEnum<SourceCases>;

    Source source;
    // Recorded decisions behind the note; both 0 for a user's rule.
    std::int64_t cleanedCount = 0;
    std::int64_t keptCount = 0;
    // 0 to 1: how likely the user cleans such items; 1 for a user's rule, 0 for restored.
    double confidence = 0;
    // One sentence for the user, shown unchanged.
    std::string summary;

    friend bool operator==(const LearningNote&, const LearningNote&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("source", &LearningNote::source),
                         field("cleanedCount", &LearningNote::cleanedCount),
                         field("keptCount", &LearningNote::keptCount),
                         field("confidence", &LearningNote::confidence),
                         field("summary", &LearningNote::summary)};
    }
};

struct PreferenceActionCases {
    // In the order the tool offers them.
    enum Value : int { always, never };
    static constexpr std::array<std::string_view, 2> raws{"always", "never"};
    static constexpr std::string_view typeName = "PreferenceAction";
};
using PreferenceAction = RawEnum<PreferenceActionCases>;

// The user's rule for one path. The agent keeps at most one rule per path.
struct UserPreference {
    // Given by the agent when the rule is added; names the rule for removal.
    std::string id;
    std::string path;
    PreferenceAction action;
    Date createdAt;
    // The user's reason, shown in lists.
    std::optional<std::string> note;

    friend bool operator==(const UserPreference&, const UserPreference&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &UserPreference::id), field("path", &UserPreference::path),
                         field("action", &UserPreference::action),
                         field("createdAt", &UserPreference::createdAt),
                         field("note", &UserPreference::note)};
    }
};

// The learner's knowledge of one pattern of paths, identified by its key.
struct LearnedPattern {
    // Derived from a path by the learner; the argument of forgetPattern.
    std::string key;
    // The cleaning rule the decisions were about.
    std::string ruleID;
    // The path of the most recent decision.
    std::string examplePath;
    std::int64_t cleanedCount = 0;
    std::int64_t keptCount = 0;
    std::int64_t restoredCount = 0;
    // 0 to 1: how likely the user wants items of this pattern cleaned.
    double confidence = 0;
    Date lastDecision;

    // The identity is the key itself; it is not encoded a second time.
    const std::string& id() const { return key; }

    friend bool operator==(const LearnedPattern&, const LearnedPattern&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("key", &LearnedPattern::key),
                         field("ruleID", &LearnedPattern::ruleID),
                         field("examplePath", &LearnedPattern::examplePath),
                         field("cleanedCount", &LearnedPattern::cleanedCount),
                         field("keptCount", &LearnedPattern::keptCount),
                         field("restoredCount", &LearnedPattern::restoredCount),
                         field("confidence", &LearnedPattern::confidence),
                         field("lastDecision", &LearnedPattern::lastDecision)};
    }
};

// Coded once, in Learning.cpp (see Coder.h).
extern template struct RecordCoder<LearningNote>;
extern template struct RecordCoder<UserPreference>;
extern template struct RecordCoder<LearnedPattern>;

}  // namespace tidora

/*
 * Checks the JSON coding of the learning records: LearningNote with its Source cases,
 * UserPreference with its PreferenceAction, and LearnedPattern. Each test builds a value and
 * checks it against a fixed golden JSON string whose keys appear in sorted order. It then edits
 * one member of that string at a time to confirm which absent, null, mistyped or unknown values
 * decoding refuses, and with which error kind. The golden, decode and member-editing helpers come
 * from the recordtest namespace.
 */
#include "BMProtocol/Learning.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

using Source = LearningNote::Source;

// The golden text for the note built below; members are in alphabetical order and source is
// written with the snake_case raw value learned_item.
constexpr const char* noteJSON =
    R"({"cleanedCount":4,"confidence":0.8,"keptCount":1,"source":"learned_item",)"
    R"("summary":"You cleaned this 4 times out of 5."})";

TEST(LearningNote, RoundTripsWithEveryMemberRequired) {
    // Positional order is source, cleanedCount 4, keptCount 1, confidence 0.8, summary, matching
    // the keys in noteJSON.
    const LearningNote note{Source::learnedItem, 4, 1, 0.8, "You cleaned this 4 times out of 5."};
    expectGolden(note, noteJSON);
    // Each entry names a key, the text that replaces its value (std::nullopt removes the key) and
    // the expected error kind. Every member is required, and the camelCase and capitalised
    // spellings of a source are rejected as corrupt rather than mapped to a case.
    expectDecodeFailures<LearningNote>(noteJSON, {
                                                     {"summary", std::nullopt, missingKey},
                                                     {"source", std::nullopt, missingKey},
                                                     {"cleanedCount", std::nullopt, missingKey},
                                                     {"keptCount", std::nullopt, missingKey},
                                                     {"confidence", std::nullopt, missingKey},
                                                     {"confidence", "null", nullValue},
                                                     {"confidence", R"("high")", wrongType},
                                                     {"source", R"("learnedItem")", corrupt},
                                                     {"source", R"("Preference")", corrupt},
                                                 });

    // Changing only confidence by 0.01 must make the notes unequal, so equality also compares the
    // double member.
    LearningNote surer = note;
    surer.confidence = 0.81;
    EXPECT_NE(surer, note);
}

TEST(LearningNote, SourceRawValues) {
    // Listed in the order allCases must return them; the index i pairs each raw string with its
    // case.
    const char* raws[] = {"preference", "learned_item", "learned_rule", "restored"};
    const auto all = Source::allCases();
    // ASSERT ends the test before the loop could index past the end of raws if the number of cases
    // changes.
    ASSERT_EQ(all.size(), std::size(raws));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(raws[i]);
        // Each case must encode to its quoted raw value and decode back from that same text, so
        // both directions are checked per case.
        EXPECT_EQ(encoded(all[i]), "\"" + std::string(raws[i]) + "\"");
        EXPECT_EQ(decoded<Source>("\"" + std::string(raws[i]) + "\""), all[i]);
    }
    // Pins the two learned cases to their positions, so a reordering of allCases is caught even if
    // raws were reordered with it.
    EXPECT_EQ(all[1], Source::learnedItem);
    EXPECT_EQ(all[2], Source::learnedRule);
}

constexpr const char* preferenceJSON =
    R"({"action":"never","createdAt":"2025-05-20T09:30:00Z","id":"pref-1","note":"Keeps my test fixtures.",)"
    R"("path":"/Users/a/Projects/app/build"})";

TEST(UserPreference, RoundTripsAndReadsNoteMissingOrNull) {
    // Fields are id, path, action, createdAt and an optional note.
    const UserPreference rule{"pref-1", "/Users/a/Projects/app/build", PreferenceAction::never,
                              at("2025-05-20T09:30:00Z"), "Keeps my test fixtures."};
    expectGolden(rule, preferenceJSON);

    UserPreference withoutNote = rule;
    withoutNote.note = std::nullopt;
    // With note cleared, the expected text is preferenceJSON without the note key, so an absent
    // optional is left out rather than written as null.
    expectGolden(withoutNote, withMember(preferenceJSON, "note", std::nullopt));
    // The note key may be missing or null in the input and still decode to the preference without
    // a note.
    expectOptionalMembers(preferenceJSON, {"note"}, withoutNote);

    // Action raw values are case-sensitive, and a numeric timestamp for createdAt is a type error
    // because dates are read only from strings.
    expectDecodeFailures<UserPreference>(preferenceJSON,
                                         {
                                             {"action", R"("sometimes")", corrupt},
                                             {"action", R"("Always")", corrupt},
                                             {"createdAt", std::nullopt, missingKey},
                                             {"createdAt", "1716197400", wrongType},
                                             {"id", "null", nullValue},
                                         });

    // PreferenceAction has exactly two cases, always then never, in that order.
    ASSERT_EQ(PreferenceAction::allCases().size(), 2u);
    EXPECT_EQ(PreferenceAction::allCases()[0], PreferenceAction::always);
    EXPECT_EQ(PreferenceAction::allCases()[1], PreferenceAction::never);
    EXPECT_EQ(encoded(PreferenceAction(PreferenceAction::always)), R"("always")");
}

constexpr const char* patternJSON =
    R"({"cleanedCount":6,"confidence":0.75,"examplePath":"/Users/a/Projects/web/node_modules",)"
    R"("keptCount":2,"key":"projects/*/node_modules","lastDecision":"2025-06-01T10:00:00Z",)"
    R"("restoredCount":0,"ruleID":"node_modules"})";

TEST(LearnedPattern, WritesExactlyItsEightKeysAndIsIdentifiedByKey) {
    // Positional order: key, ruleID, examplePath, cleanedCount 6, keptCount 2, restoredCount 0,
    // confidence 0.75, lastDecision.
    const LearnedPattern pattern{"projects/*/node_modules",
                                 "node_modules",
                                 "/Users/a/Projects/web/node_modules",
                                 6,
                                 2,
                                 0,
                                 0.75,
                                 at("2025-06-01T10:00:00Z")};
    expectGolden(pattern, patternJSON);
    // The identity is the key string itself, not ruleID.
    EXPECT_EQ(pattern.id(), "projects/*/node_modules");

    // restoredCount is required even when it is zero, and a boolean given for a count is a type
    // error.
    expectDecodeFailures<LearnedPattern>(patternJSON,
                                         {
                                             {"restoredCount", std::nullopt, missingKey},
                                             {"ruleID", std::nullopt, missingKey},
                                             {"lastDecision", "null", nullValue},
                                             {"keptCount", "true", wrongType},
                                         });
    // An "id" member is no part of the pattern and is ignored.
    EXPECT_EQ(decoded<LearnedPattern>(withMember(patternJSON, "id", R"("other")")), pattern);
}

}  // namespace
}  // namespace tidora

// User rules and the learned patterns through the engine. (What learning does to plans:
// PlanLearning.)

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;

TEST(EngineRules, AlwaysRulesStopAtWhatIsNeverCleanedAndReplaceEachOther) {
    EngineHome home;
    home.file(".ssh/id_ed25519", 1);
    home.folder("Library/Caches/App");
    auto engine = home.engine();
    const std::string key = home.path(".ssh/id_ed25519").string();

    // A never rule on a protected path is accepted and keeps its note.
    const UserPreference never =
        engine->rules().setPreference(key, PreferenceAction::never, "keys");
    EXPECT_EQ(never.path, key);
    EXPECT_EQ(never.note, "keys");
    // An always rule on the same path is refused, and the message names the safety reason,
    // protected_path.
    EXPECT_EQ(errorOf([&] {
                  engine->rules().setPreference(key, PreferenceAction::always, std::nullopt);
              }),
              BMError(BMErrorCode::invalidRequest,
                      "Tidora never cleans " + key +
                          " (protected_path), so an 'always' rule cannot apply."));
    // A structural folder's contents may be cleaned.
    EXPECT_NO_THROW(engine->rules().setPreference(home.path("Library/Caches").string(),
                                                  PreferenceAction::always, std::nullopt));
    // A relative path fails the path check, and the message wraps the check's verdict label with
    // the path given.
    EXPECT_EQ(errorOf([&] {
                  engine->rules().setPreference("relative/path", PreferenceAction::never,
                                                std::nullopt);
              }).message,
              "Cannot use 'relative/path': Path must be absolute")
        << "the verdict's label";

    // A second rule on the same path replaces the first under a new id. With the always rule on
    // Library/Caches, two rules remain, not three.
    const UserPreference again =
        engine->rules().setPreference(key, PreferenceAction::never, std::nullopt);
    EXPECT_NE(again.id, never.id);
    EXPECT_EQ(engine->rules().preferences().size(), 2u);
    // removePreference returns the rules left, and removing the same id again throws
    // preferenceNotFound.
    EXPECT_EQ(engine->rules().removePreference(again.id).size(), 1u);
    EXPECT_EQ(errorOf([&] { engine->rules().removePreference(again.id); }),
              BMError(BMErrorCode::preferenceNotFound, "No rule with id " + again.id));
}

TEST(EngineLearning, PatternsAreListedAndForgotten) {
    EngineHome home;
    auto engine = home.engine();
    const Date now = home.clock.now();
    // The third decision is 31,200,000 s old, about 361 days.
    home.store->record(
        {DecisionEvent{now, "~/a", "r", "/a", true, 1, false},
         DecisionEvent{now, "~/b", "r", "/b", true, 1, false},
         DecisionEvent{now.addingSeconds(-31'200'000), "~/old", "r", "/old", true, 1, false}},
        std::nullopt, ClientKind::app);
    EXPECT_EQ(engine->rules().learnedPatterns(0).size(), 1u);
    // Only ~/a and ~/b come back, because the 361-day-old decision is outside the 360-day window.
    EXPECT_EQ(engine->rules().learnedPatterns(10).size(), 2u)
        << "decisions older than 360 days do not count";
    // forget drops the pattern with that key and returns the patterns that remain.
    const auto left = engine->rules().forget("~/a");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].key, "~/b");
}

}  // namespace
}  // namespace tidora

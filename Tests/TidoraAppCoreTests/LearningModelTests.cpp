/*
 * Tests the learning model and its text helpers against a recording agent. Loading asks for the
 * rules and then the patterns. removePreference and forget each replace one list. The texts turn a
 * pattern into a detail line, badges and a confidence bar. Each model call is started with start,
 * which runs until the agent call is pending. The test then replies to that call or fails it and
 * checks the model's observable values.
 */
#include "TidoraAppCore/LearningModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelFixture.h"
#include "TidoraAppCore/LearningTexts.h"

namespace tidora::testing {
namespace {

namespace LearningTexts = app::LearningTexts;

// A rule whose path is its id under /home/u, dated at the epoch, so that tests compare only its id
// and action.
UserPreference rule(const std::string& id, PreferenceAction action = PreferenceAction::never) {
    return UserPreference{.id = id,
                          .path = "/home/u/" + id,
                          .action = action,
                          .createdAt = Date::fromSecondsSince1970(0),
                          .note = std::nullopt};
}

// The counts 4 cleaned and 1 kept give the fixed "cleaned 4, kept 1, " prefix checked below.
// restored stays 0 unless it is passed in.
LearnedPattern pattern(const std::string& key, double confidence = 0.5, std::int64_t restored = 0) {
    LearnedPattern learned;
    learned.key = key;
    learned.examplePath = "/home/u/Library/Caches/" + key;
    learned.cleanedCount = 4;
    learned.keptCount = 1;
    learned.restoredCount = restored;
    learned.confidence = confidence;
    learned.lastDecision = Date::fromSecondsSince1970(1'750'000'000);
    return learned;
}

class LearningModelTest : public ModelFixture {
protected:
    app::LearningModel model{agent};
};

// Three loads in a row. A failed rule read stops before any pattern request. A failed pattern read
// keeps the new rules and leaves the patterns empty. Only a load where both reads succeed clears
// the error.
TEST_F(LearningModelTest, LoadStopsAtTheFirstFailureAndOnlyAWholeSuccessClearsTheError) {
    start(model.load());
    agent.fail("listPreferences",
               BMError(BMErrorCode::agentUnavailable, "The agent is not running."));
    EXPECT_EQ(agent.pendingCount("learnedPatterns"), 0U)
        << "no patterns asked after the rules failed";
    EXPECT_EQ(*model.errorMessage(), "The agent is not running.");

    start(model.load());
    agent.reply<BMResult::Preferences>("listPreferences", {rule("r1")});
    // Patterns are requested with a limit of 200.
    EXPECT_EQ(agent.argument<BMMethod::LearnedPatterns>("learnedPatterns").limit, 200);
    agent.fail("learnedPatterns", BMError(BMErrorCode::storageUnavailable, "No history."));
    EXPECT_EQ(model.preferences()->size(), 1U) << "the new rules stay";
    EXPECT_TRUE(model.patterns()->empty());
    EXPECT_EQ(*model.errorMessage(), "No history.");

    start(model.load());
    agent.reply<BMResult::Preferences>("listPreferences", {rule("r1"), rule("r2")});
    agent.reply<BMResult::Learning>("learnedPatterns", {pattern("k1")});
    EXPECT_EQ(model.patterns()->size(), 1U);
    EXPECT_FALSE(model.errorMessage()->has_value());
}

// The error from the failed load survives later successful remove and forget replies. A failed
// forget keeps the last pattern list and replaces the message.
TEST_F(LearningModelTest, RemoveAndForgetReplaceTheirListAndLeaveAnErrorInPlace) {
    start(model.load());
    agent.fail("listPreferences", BMError(BMErrorCode::timeout, "Late."));
    start(model.removePreference("r1"));
    EXPECT_EQ(agent.argument<BMMethod::RemovePreference>("removePreference").id, "r1");
    agent.reply<BMResult::Preferences>("removePreference", {});
    EXPECT_TRUE(model.preferences()->empty());
    start(model.forget("k1"));
    EXPECT_EQ(agent.argument<BMMethod::ForgetPattern>("forgetPattern").key, "k1");
    agent.reply<BMResult::Learning>("forgetPattern", {pattern("k2")});
    EXPECT_EQ(model.patterns()->size(), 1U);
    EXPECT_EQ(*model.errorMessage(), "Late.");

    start(model.forget("k2"));
    agent.fail("forgetPattern", BMError(BMErrorCode::notPermitted, "Only the app may do that."));
    EXPECT_EQ(model.patterns()->size(), 1U);
    EXPECT_EQ(*model.errorMessage(), "Only the app may do that.");
}

TEST(LearningTexts, DetailHasRestoresOnlyWhenThereWereSome) {
    // One day after the pattern's lastDecision. The test cuts off the fixed prefix and checks only
    // that the rest begins with "last ", so the wording of the elapsed time is left open.
    const Date now = Date::fromSecondsSince1970(1'750'000'000 + 86'400);
    const std::string last =
        LearningTexts::detail(pattern("k"), now).substr(std::string("cleaned 4, kept 1, ").size());
    EXPECT_TRUE(last.starts_with("last ")) << last;
    EXPECT_EQ(LearningTexts::detail(pattern("k"), now), "cleaned 4, kept 1, " + last);
    // A nonzero restored count goes between the kept count and the last part.
    EXPECT_EQ(LearningTexts::detail(pattern("k", 0.5, 2), now),
              "cleaned 4, kept 1, restored 2, " + last);
    EXPECT_EQ(LearningTexts::ruleBadge(PreferenceAction::always).text, "Always");
    EXPECT_EQ(LearningTexts::ruleBadge(PreferenceAction::never).color, LearningTexts::systemGray);
}

TEST(LearningTexts, ConfidenceBarWidthColourAndName) {
    // Each case gives an input, the expected fill on a 36-point bar, whether the fill is blue, and
    // the spoken name. 7 and infinity clamp to the full 36 points at 100 percent. -1 and NaN act
    // as 0 but still draw a 1.8-point minimum. 0.5 is drawn blue while 0.49 is gray, and 0.125
    // reads as 13 percent.
    const struct {
        double value;
        double width;
        bool blue;
        const char* name;
    } cases[] = {
        {0.734, 36 * 0.734, true, "Wants cleaned: 73 percent"},
        {0.125, 36 * 0.125, false, "Wants cleaned: 13 percent"},
        {0.0, 1.8, false, "Wants cleaned: 0 percent"},
        {0.5, 18, true, "Wants cleaned: 50 percent"},
        {0.49, 36 * 0.49, false, "Wants cleaned: 49 percent"},
        {1.0, 36, true, "Wants cleaned: 100 percent"},
        {7.0, 36, true, "Wants cleaned: 100 percent"},
        {-1.0, 1.8, false, "Wants cleaned: 0 percent"},
        {std::numeric_limits<double>::quiet_NaN(), 1.8, false, "Wants cleaned: 0 percent"},
        {std::numeric_limits<double>::infinity(), 36, true, "Wants cleaned: 100 percent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const LearningTexts::ConfidenceBar bar = LearningTexts::confidenceBar(c.value);
        // A tolerance is used because the widths are products of doubles.
        EXPECT_NEAR(bar.fillWidth, c.width, 1e-9);
        EXPECT_EQ(bar.fill, c.blue ? LearningTexts::systemBlue : LearningTexts::systemGray);
        EXPECT_EQ(bar.accessibleName, c.name);
    }
}

}  // namespace
}  // namespace tidora::testing

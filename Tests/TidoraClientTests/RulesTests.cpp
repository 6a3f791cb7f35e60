/*
 * Checks the three-line text Rules gives a rule: id, tier and title, then the description, then
 * the paths joined by commas.
 */
#include "TidoraClient/Rules.h"

#include <gtest/gtest.h>

namespace tidora::client {
namespace {

TEST(Rules, ThreeLinesPerRule) {
    CleaningRule rule;
    rule.id = "user.caches";
    rule.tier = CleanTier::safe;
    rule.title = "App caches";
    rule.description = "Caches apps rebuild.";
    rule.paths = {"~/Library/Caches", "~/.cache"};
    EXPECT_EQ(Rules::text(rule),
              "user.caches              safe    App caches\n  Caches apps rebuild.\n"
              "  ~/Library/Caches, ~/.cache");
    // A 25-character id still gets a single space before the tier, and a rule with no paths leaves
    // a line of two spaces.
    rule.id = "a.rule.id.of.twenty.four.";
    rule.tier = CleanTier::review;
    rule.paths = {};
    EXPECT_EQ(Rules::text(rule),
              "a.rule.id.of.twenty.four. review  App caches\n  Caches apps rebuild.\n  ");
}

}  // namespace
}  // namespace tidora::client

/*
 * Checks the lines Prefs prints for user rules: the list with its empty-state hint, the
 * confirmation when a rule is stored, and the count left after a removal.
 */
#include "TidoraClient/Prefs.h"
#include "TidoraClientTests/ClientFixture.h"

#include <gtest/gtest.h>

namespace tidora::client {
namespace {

using namespace clienttest;

TEST(Prefs, RuleLinesAndConfirmations) {
    homeIsUsersA();
    const auto rule = [](std::string id, PreferenceAction action, std::string path,
                         std::optional<std::string> note) {
        return UserPreference{std::move(id), std::move(path), action, now, std::move(note)};
    };
    // Only paths inside /Users/a are shortened, while /Users/ab stays whole, so the home prefix
    // must end at a path boundary. A note follows an em dash even when it is empty, while no note
    // adds nothing.
    EXPECT_EQ(Prefs::lines(
                  {rule("ab12cd34", PreferenceAction::never, "/Users/a/Library/Caches/X", {}),
                   rule("ef56ab78", PreferenceAction::always, "/Users/ab/Documents", "old stuff"),
                   rule("00000000", PreferenceAction::never, "/Users/a", "")}),
              (std::vector<std::string>{"ab12cd34  never   ~/Library/Caches/X",
                                        "ef56ab78  always  /Users/ab/Documents  \u2014 old stuff",
                                        "00000000  never   /Users/a  \u2014 "}));
    EXPECT_EQ(Prefs::lines({}),
              (std::vector<std::string>{
                  "No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp"}));
    // The stored line leaves out the note.
    EXPECT_EQ(Prefs::storedLine(
                  rule("ab12cd34", PreferenceAction::always, "/Users/a/Downloads/old", "why")),
              "Rule ab12cd34: always clean ~/Downloads/old");
    EXPECT_EQ(Prefs::removedLine({}), "Removed. 0 rule(s) left.");
}

}  // namespace
}  // namespace tidora::client

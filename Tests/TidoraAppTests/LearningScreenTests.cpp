/*
 * Opens the learning screen in a main window and answers its listPreferences and learnedPatterns
 * calls. The tests check the placeholders, how rules and learned patterns are shown, and how
 * removal and a failed load behave. Data holding HTML-like text checks that paths stay plain text
 * and that tool tips are escaped. Rule paths are built from the real home folder, since the screen
 * shortens paths below it to ~.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "BMPlatform/HomeFolder.h"
#include "Input.h"
#include "ScreenFixture.h"
#include "TidoraApp/ItemParts.h"
#include "TidoraApp/LearningView.h"
#include "TidoraApp/ScreenParts.h"

namespace tidora::testing {
namespace {

class LearningScreen : public ScreenFixture {
protected:
    // Sets the window's state to the learning screen; showing it sends listPreferences and
    // learnedPatterns.
    QWidget* open() {
        app::MainWindow* window = openWindow();
        window->state().screen().set(app::Screen::learning);
        settle();
        return window->currentScreen();
    }
    // Rule paths are built on this folder so the tests can check the ~ shortening.
    const std::string home = HomeFolder::path();
};

TEST_F(LearningScreen, EmptyListsShowTheirPlaceholdersAndTheFooter) {
    QWidget* screen = open();
    EXPECT_EQ(screen->objectName(), "screen.learning");
    EXPECT_EQ(agent.pendingCount("listPreferences"), 1U) << "loads when shown";
    agent.reply<BMResult::Preferences>("listPreferences", {});
    agent.reply<BMResult::Learning>("learnedPatterns", {});
    settle();
    EXPECT_EQ(find<QLabel>(screen, "learning.rulesEmpty")->text(),
              "No rules yet. Right-click an item in Smart Clean to always or never clean it.");
    EXPECT_EQ(find<QLabel>(screen, "learning.patternsEmpty")->text(),
              "Nothing learned yet. Tidora learns from what you clean, keep and restore \u2014 all "
              "on this Mac.");
    EXPECT_TRUE(find<QLabel>(screen, "learning.footer")->isVisible());
    EXPECT_FALSE(find<app::ErrorLine>(screen, "learning.error")->isVisible());
    snapshot(screen, "learning-empty");
}

TEST_F(LearningScreen, RulesAndPatternsShowDataLiterallyAndRemoveAsksTheAgent) {
    QWidget* screen = open();
    // r1 lies below home and shows as ~/<img src=x>, while r2 is home itself and shows in full.
    agent.reply<BMResult::Preferences>("listPreferences",
                                       {UserPreference{.id = "r1",
                                                       .path = home + "/<img src=x>",
                                                       .action = PreferenceAction::always,
                                                       .createdAt = {},
                                                       .note = {}},
                                        UserPreference{.id = "r2",
                                                       .path = home,
                                                       .action = PreferenceAction::never,
                                                       .createdAt = {},
                                                       .note = {}}});
    LearnedPattern pattern;
    pattern.key = "<b>caches</b>";
    pattern.examplePath = "/opt/cache";
    pattern.cleanedCount = 3;
    // 0.734 shows as 73 percent in the confidence bar's accessible name.
    pattern.confidence = 0.734;
    pattern.lastDecision = Date::now();
    agent.reply<BMResult::Learning>("learnedPatterns", {pattern});
    settle();

    const auto paths = screen->findChildren<QLabel*>(QStringLiteral("learning.rulePath"));
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0]->text(), "~/<img src=x>");
    EXPECT_EQ(paths[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(paths[1]->text(), QString::fromStdString(home)) << "the home folder itself in full";
    const auto badges = screen->findChildren<app::Badge*>(QStringLiteral("learning.ruleBadge"));
    EXPECT_EQ(badges[0]->text(), "Always");
    EXPECT_EQ(badges[1]->text(), "Never");
    const auto removes = screen->findChildren<QPushButton*>(QStringLiteral("learning.remove"));
    EXPECT_EQ(removes[0]->accessibleName(), "Remove rule for ~/<img src=x>");

    auto* bar = find<app::ConfidenceBar>(screen, "learning.confidence");
    EXPECT_EQ(bar->accessibleName(), "Wants cleaned: 73 percent");
    EXPECT_EQ(bar->size(), QSize(36, 6));
    EXPECT_EQ(find<QWidget>(screen, "learning.pattern")->toolTip(),
              "<qt>&lt;b&gt;caches&lt;/b&gt;</qt>");
    EXPECT_TRUE(find<QLabel>(screen, "learning.patternDetail")
                    ->text()
                    .startsWith("cleaned 3, kept 0, last "));
    EXPECT_EQ(find<QPushButton>(screen, "learning.forget")->accessibleName(), "Forget /opt/cache");
    snapshot(screen, "learning-loaded");

    mouseClick(removes[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(agent.argument<BMMethod::RemovePreference>("removePreference").id, "r1");
    // The removePreference reply is the new, empty rule list, so the rules placeholder returns.
    agent.reply<BMResult::Preferences>("removePreference", {});
    settle();
    EXPECT_TRUE(screen->findChildren<QLabel*>(QStringLiteral("learning.rulePath")).isEmpty());
    EXPECT_TRUE(find<QLabel>(screen, "learning.rulesEmpty")->isVisible());
}

TEST_F(LearningScreen, AFailedLoadShowsItsMessageUntilALoadSucceeds) {
    QWidget* screen = open();
    agent.fail("listPreferences",
               BMError(BMErrorCode::agentUnavailable, "Cannot reach the <b>agent</b>"));
    settle();
    auto* error = find<app::ErrorLine>(screen, "learning.error");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Cannot reach the <b>agent</b>");
    snapshot(screen, "learning-error");

    // Refresh asks again; the two successful replies that follow hide the error.
    mouseClick(find<QPushButton>(screen, "learning.refresh"), Qt::LeftButton);
    settle();
    agent.reply<BMResult::Preferences>("listPreferences", {});
    agent.reply<BMResult::Learning>("learnedPatterns", {});
    settle();
    EXPECT_FALSE(error->isVisible());
}

}  // namespace
}  // namespace tidora::testing

// What the user's rules and past decisions make of plans: which rule decides for a path, the rules
// and the learner applied to a scan's items, and the decisions a clean teaches.

#include "BMEngine/Learning/PlanLearning.h"

#include <gtest/gtest.h>

#include <cmath>

#include "BMEngine/Learning/PatternKey.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngineTests/Execute/FixtureHome.h"

namespace tidora {
namespace {

using namespace testing;

// Maps each id in the static and dynamic built-in tables to its title. try_emplace keeps the first
// title it sees, so if an id were in both tables, the static table's title would win.
std::map<std::string, std::string> ruleTitles() {
    std::map<std::string, std::string> titles;
    for (const auto* rules : {&BuiltinRules::all(), &BuiltinRules::dynamic()}) {
        for (const CleaningRule& rule : *rules) titles.try_emplace(rule.id, rule.title);
    }
    return titles;
}

// A home folder, its history database in memory and the learning over them.
struct LearningHome : FixtureHome {
    // Rounded down to a whole second, so every date the tests pass in or compare against has no
    // fractional part.
    Date now = Date::fromSecondsSince1970(std::floor(Date::now().secondsSince1970()));
    std::shared_ptr<OperationStore> store = std::make_shared<OperationStore>();
    // The learning shares the store that the tests seed directly. So preferences and events
    // written through `store` are what `apply` and `decisions` read back.
    PlanLearning learning{store, home().string(), ruleTitles()};

    // Every test item covers its whole path. By default it is quarantined with automatic autonomy,
    // which is the starting state that rules and learned history then change.
    PlanItem planItem(const std::string& relative, ItemAction action = ItemAction::quarantine,
                      Autonomy autonomy = Autonomy::auto_) const {
        return item(relative, ItemScope::whole, autonomy, action);
    }
};

CleanRequest requestFor(const std::string& planID, std::vector<std::string> ids) {
    CleanRequest request;
    request.planID = planID;
    request.itemIDs = std::move(ids);
    return request;
}

UserPreference rule(const std::string& path, PreferenceAction action) {
    return UserPreference{"r", path, action, Date(), std::nullopt};
}

// "/A/B/x" shows that matching ignores case. "/a/b/c/d" falls under both rules and takes the
// longer "/a/b/C", so always. "/a/bc" shows that a rule covers whole path components only, not a
// string prefix. "/a" lies above both rules, so nothing decides for it.
TEST(PlanLearning, TheLongestRuleAtOrAboveAPathDecides) {
    const std::vector<UserPreference> rules{rule("/a/b", PreferenceAction::never),
                                            rule("/a/b/C", PreferenceAction::always)};
    const struct {
        const char* path;
        std::optional<PreferenceAction> decided;
    } cases[] = {
        {"/a/b", PreferenceAction::never},
        {"/A/B/x", PreferenceAction::never},
        {"/a/b/c/d", PreferenceAction::always},
        {"/a/bc", std::nullopt},
        {"/a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // `preference` is static and takes the rules as an argument, so no home or store is needed
        // here.
        const auto found = PlanLearning::preference(c.path, rules);
        // Compares only the action of the rule found, or nullopt when no rule applies.
        EXPECT_EQ(found ? std::optional(found->action) : std::nullopt, c.decided);
    }
}

TEST(PlanLearning, RulesDecideBeforeTheLearner) {
    LearningHome home;
    const Date now = home.now;
    // A never rule on Caches, with an always rule on its App child. The longer always rule must
    // win beneath App, and never must win elsewhere under Caches.
    home.store->setPreference(home.path("Library/Caches").string(), PreferenceAction::never,
                              std::nullopt, now);
    home.store->setPreference(home.path("Library/Caches/App").string(), PreferenceAction::always,
                              std::nullopt, now);

    // Starts unselected and needing confirmation. The always rule has to select it but must leave
    // the autonomy unchanged.
    PlanItem always =
        home.planItem("Library/Caches/App/data", ItemAction::delete_, Autonomy::confirm);
    always.selected = false;
    PlanItem running = home.planItem("Library/Caches/App/running");
    // A running application keeps the item unselected even though an always rule covers it.
    running.runningApp = "com.example.app";
    // The path is lowercased, yet the never rule on "Library/Caches" still catches it. The skip
    // note then carries the path exactly as the item gave it.
    const std::string lowered = home.path("library/caches/other").string();
    PlanItem never = home.planItem("Library/Caches/other");
    never.path = lowered;

    // An item kept by a never rule leaves the items and is appended to the skip notes after the
    // ones passed in. That is why three items become two.
    const auto result = home.learning.apply({always, running, never}, {SkipNote{"/x", "y"}}, now);
    ASSERT_EQ(result.items.size(), 2u);
    const std::string summary = "Your rule: always clean ~/Library/Caches/App.";
    EXPECT_TRUE(result.items[0].selected);
    EXPECT_EQ(result.items[0].autonomy, Autonomy::confirm)
        << "a rule never grants automatic cleaning";
    EXPECT_EQ(result.items[0].reason, summary);
    EXPECT_EQ(result.items[0].learning,
              (LearningNote{LearningNote::Source::preference, 0, 0, 1.0, summary}));
    // The always rule still gives it the rule's reason, although the running app keeps it
    // unselected.
    EXPECT_FALSE(result.items[1].selected) << "its application runs";
    EXPECT_EQ(result.items[1].reason, summary);
    EXPECT_EQ(result.skipped,
              (std::vector<SkipNote>{{"/x", "y"},
                                     {lowered, "kept by your rule (never clean " +
                                                   home.path("Library/Caches").string() + ")"}}));
}

TEST(PlanLearning, RestoredItemsLoseTheirAutomaticCleaning) {
    LearningHome home;
    const Date now = home.now;
    const PlanItem item = home.planItem("Library/Caches/Thing");
    // One event for this item's pattern key and rule is all the history the learner gets. It turns
    // this item back to needing confirmation, with a note of source restored.
    home.store->record({DecisionEvent{now, PatternKey::make(item.path, home.home().string()),
                                      item.ruleID, item.path, false, 3.0, true}},
                       std::nullopt, ClientKind::app);
    // Same path and pattern key, only the rule differs. The expected result is the item unchanged,
    // because app.data items are passed through as they are.
    PlanItem untouched = item;
    untouched.ruleID = "app.data";
    const auto result = home.learning.apply({item, untouched}, {}, now);
    EXPECT_EQ(result.items[0].autonomy, Autonomy::confirm);
    ASSERT_TRUE(result.items[0].learning);
    EXPECT_EQ(result.items[0].learning->source, LearningNote::Source::restored);
    EXPECT_EQ(result.items[0].reason, result.items[0].learning->summary);
    EXPECT_EQ(result.items[1], untouched) << "learning leaves app data alone";
}

TEST(PlanLearning, ACleanTeachesWhatWasDoneAndWhatWasLeft) {
    LearningHome home;
    std::vector<PlanItem> items;
    for (const char* name : {"a", "b", "failed", "reviewed", "ignored"})
        items.push_back(home.planItem(std::string("Library/Caches/") + name));
    items[1].selected = false;
    PlanItem picked = home.planItem("Documents/picked");
    picked.ruleID = "user.files";
    items.push_back(picked);
    // picked sits outside the caches under rule user.files, and it is cleaned successfully.
    const CleanPlan plan = CleanPlan::make("p", Date(), Date(), 0, items, {});

    // The request names a, b, failed and picked. reviewed appears only among the reviewed ids, and
    // ignored appears nowhere.
    CleanRequest cleaned = requestFor("p", {items[0].id, items[1].id, items[2].id, picked.id});
    cleaned.reviewedItemIDs = std::vector<std::string>{items[3].id};
    auto outcome = [&](const PlanItem& item, ItemStatus status) {
        return OperationItem{.itemID = item.id,
                             .path = item.path,
                             .ruleID = item.ruleID,
                             .category = item.category,
                             .scope = item.scope,
                             .sizeBytes = item.sizeBytes,
                             .action = ItemAction::delete_,
                             .status = status,
                             .message = std::nullopt,
                             .storedPath = std::nullopt};
    };
    const OperationSummary summary = OperationSummary::make(
        "op", Date(), ClientInfo{ClientKind::cli, "tidora", "0.1.0"}, "p", false,
        {outcome(items[0], ItemStatus::done), outcome(items[1], ItemStatus::done),
         outcome(items[2], ItemStatus::failed), outcome(picked, ItemStatus::done)});

    const struct {
        ClientKind actor;
        double factor;
    } cases[] = {{ClientKind::cli, 1.0}, {ClientKind::mcp, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.actor.raw()));
        const auto events = home.learning.decisions(cleaned, plan, summary, c.actor, home.now);
        // The expected events are a (positive, 0.5), b (1.0, as the user picked it against the
        // plan) and reviewed (negative, 2.0). failed, ignored and the user.files item teach
        // nothing.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_TRUE(events[0].positive);
        EXPECT_DOUBLE_EQ(events[0].weight, 0.5 * c.factor);
        EXPECT_DOUBLE_EQ(events[1].weight, 1.0 * c.factor);
        EXPECT_FALSE(events[2].positive);
        EXPECT_DOUBLE_EQ(events[2].weight, 2.0 * c.factor);
        EXPECT_EQ(events[2].path, items[3].path);
        EXPECT_EQ(events[2].patternKey, PatternKey::make(items[3].path, home.home().string()));
        EXPECT_EQ(events[2].date, home.now);
    }
}

}  // namespace
}  // namespace tidora

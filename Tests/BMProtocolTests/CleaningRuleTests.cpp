/*
 * Tests cleaning rules and scan options. A caches rule with every member set anchors the golden
 * JSON, the optional-member test and the decode-failure test. Further tests pin the fallback of
 * automaticAction and, for ScanOptions, its JSON form, its default category list, and the includes
 * check that picks between a given list and those defaults.
 */
#include "BMProtocol/CleaningRule.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// The positional members follow these JSON keys in order: id, category, title, description, paths,
// scope, tier, regenerable, minAgeDays, excludeNames, defaultAction, fileExtensions.
CleaningRule cachesRule() {
    return CleaningRule{"user_caches",
                        CleanCategory::appCaches,
                        "User caches",
                        "Caches apps rebuild when they need them.",
                        {"~/Library/Caches"},
                        ItemScope::eachChild,
                        CleanTier::safe,
                        true,
                        7,
                        {"com.apple.*", "CloudKit"},
                        ItemAction::trash,
                        std::vector<std::string>{"log", "tmp"}};
}

const std::string cachesRuleJSON =
    R"({"category":"app_caches","defaultAction":"trash","description":"Caches apps rebuild when they need them.",)"
    R"("excludeNames":["com.apple.*","CloudKit"],"fileExtensions":["log","tmp"],"id":"user_caches",)"
    R"("minAgeDays":7,"paths":["~/Library/Caches"],"regenerable":true,"scope":"each_child","tier":"safe",)"
    R"("title":"User caches"})";

TEST(CleaningRule, HasItsGoldenForm) {
    expectGolden(cachesRule(), cachesRuleJSON);

    // paths and excludeNames are plain vectors, so emptying them still writes [] and both stay
    // required, while the three optional members vanish from the text once reset.
    CleaningRule bare = cachesRule();
    bare.minAgeDays.reset();
    bare.defaultAction.reset();
    bare.fileExtensions.reset();
    bare.paths.clear();
    bare.excludeNames.clear();
    expectGolden(
        bare,
        R"({"category":"app_caches","description":"Caches apps rebuild when they need them.",)"
        R"("excludeNames":[],"id":"user_caches","paths":[],"regenerable":true,)"
        R"("scope":"each_child","tier":"safe","title":"User caches"})");
    expectOptionalMembers(cachesRuleJSON, {"minAgeDays", "defaultAction", "fileExtensions"}, [] {
        CleaningRule r = cachesRule();
        r.minAgeDays.reset();
        r.defaultAction.reset();
        r.fileExtensions.reset();
        return r;
    }());
    // automaticAction is computed, so a member of that name in the input is ignored.
    EXPECT_EQ(decoded<CleaningRule>(withMember(cachesRuleJSON, "automaticAction", R"("delete")")),
              cachesRule());
}

// A present member with a wrong JSON type is wrongType; minAgeDays 7.5 is corrupt instead, because
// a number is expected there but it must be whole. Raw values such as "appCaches" or "Whole" are
// corrupt because matching is case-sensitive and snake_case.
TEST(CleaningRule, DecodingRefusesWhatIsMissingOrWrong) {
    expectDecodeFailures<CleaningRule>(cachesRuleJSON,
                                       {
                                           {"excludeNames", std::nullopt, missingKey},
                                           {"paths", std::nullopt, missingKey},
                                           {"regenerable", "null", nullValue},
                                           {"id", std::nullopt, missingKey},
                                           {"title", "3", wrongType},
                                           {"paths", R"("~/Library/Caches")", wrongType},
                                           {"minAgeDays", "7.5", corrupt},
                                           {"category", R"("appCaches")", corrupt},
                                           {"scope", R"("Whole")", corrupt},
                                           {"tier", R"("risky")", corrupt},
                                           {"defaultAction", R"("shred")", corrupt},
                                           {"fileExtensions.1", "null", nullValue},
                                       });
}

// The table gives the rule: a set defaultAction wins whatever regenerable says, and without one a
// regenerable rule deletes while any other quarantines.
TEST(CleaningRule, AutomaticActionFallsBackOnRegenerable) {
    const struct {
        std::optional<ItemAction> defaultAction;
        bool regenerable;
        ItemAction expected;
    } cases[] = {
        {std::nullopt, true, ItemAction::delete_},
        {std::nullopt, false, ItemAction::quarantine},
        {ItemAction::trash, true, ItemAction::trash},
        {ItemAction::trash, false, ItemAction::trash},
        {ItemAction::cloud, false, ItemAction::cloud},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.defaultAction ? c.defaultAction->raw() : "none") +
                     (c.regenerable ? " regenerable" : " kept"));
        CleaningRule rule = cachesRule();
        rule.defaultAction = c.defaultAction;
        rule.regenerable = c.regenerable;
        EXPECT_EQ(rule.automaticAction(), c.expected);
    }
}

// Nullopt members are left out of the text, but minSizeBytes is always written, even as 0 for a
// default ScanOptions.
TEST(ScanOptions, HasItsGoldenForm) {
    expectGolden(ScanOptions{std::vector<CleanCategory>{CleanCategory::logs, CleanCategory::trash},
                             1, std::nullopt, std::nullopt, std::nullopt},
                 R"({"categories":["logs","trash"],"minSizeBytes":1})");
    expectGolden(ScanOptions{}, R"({"minSizeBytes":0})");

    // The positional order is categories, minSizeBytes, largeFileMinBytes, largeFileMinAgeDays,
    // basePlanID; the repeated largeFiles is kept as sent, not merged.
    const ScanOptions full{
        std::vector<CleanCategory>{CleanCategory::largeFiles, CleanCategory::largeFiles}, 1024,
        104857600, 90, "p1"};
    const std::string fullJSON =
        R"({"basePlanID":"p1","categories":["large_files","large_files"],)"
        R"("largeFileMinAgeDays":90,"largeFileMinBytes":104857600,"minSizeBytes":1024})";
    expectGolden(full, fullJSON);
    expectOptionalMembers(
        fullJSON, {"basePlanID", "categories", "largeFileMinAgeDays", "largeFileMinBytes"},
        ScanOptions{std::nullopt, 1024, std::nullopt, std::nullopt, std::nullopt});
    expectDecodeFailures<ScanOptions>(fullJSON, {
                                                    {"minSizeBytes", std::nullopt, missingKey},
                                                    {"minSizeBytes", "null", nullValue},
                                                    {"minSizeBytes", R"("1024")", wrongType},
                                                    {"categories", R"("logs")", wrongType},
                                                    {"categories.1", R"("Logs")", corrupt},
                                                    {"categories.0", "null", nullValue},
                                                    {"basePlanID", "7", wrongType},
                                                });
}

// defaultCategories leaves out applications, largeFiles and userFiles and returns the rest in this
// fixed order.
TEST(ScanOptions, DefaultCategoriesAreEveryCategoryButThreeInOrder) {
    const std::vector<CleanCategory> expected{
        CleanCategory::appCaches,  CleanCategory::logs,
        CleanCategory::trash,      CleanCategory::developer,
        CleanCategory::appState,   CleanCategory::appLeftovers,
        CleanCategory::installers, CleanCategory::projectArtifacts};
    EXPECT_EQ(ScanOptions::defaultCategories(), expected);
}

// includes uses the listed categories when a list is present and the defaults only when categories
// is nullopt; an empty list includes nothing, and a list with a duplicate behaves like one entry.
TEST(ScanOptions, IncludesTheListedCategoriesOrElseTheDefaults) {
    const ScanOptions defaults{};
    const ScanOptions none{std::vector<CleanCategory>{}, 0, std::nullopt, std::nullopt,
                           std::nullopt};
    const ScanOptions large{
        std::vector<CleanCategory>{CleanCategory::largeFiles, CleanCategory::largeFiles}, 0,
        std::nullopt, std::nullopt, std::nullopt};
    for (const CleanCategory category : CleanCategory::allCases()) {
        SCOPED_TRACE(category.raw());
        const bool outsideDefaults = category == CleanCategory::applications ||
                                     category == CleanCategory::largeFiles ||
                                     category == CleanCategory::userFiles;
        EXPECT_EQ(defaults.includes(category), !outsideDefaults);
        EXPECT_FALSE(none.includes(category));  // an empty list is not "absent"
        EXPECT_EQ(large.includes(category), category == CleanCategory::largeFiles);
    }
}

}  // namespace
}  // namespace tidora

/*
 * Tests how plan items and whole clean plans turn to and from JSON, and what they compute. Two
 * builders feed the tests: fullItem sets every optional member and pairs with fullItemJSON, while
 * item makes a plain item whose id, category, size and selection vary. The item tests cover the
 * golden text, which optional members may be absent, which bad inputs decoding refuses, and the
 * needsConfirmation and canMoveToCloud rules. The plan tests check that CleanPlan::make derives
 * totals and per-category summaries from its items and caps sums at the top of the int64 range.
 * They also check that decoding keeps stored totals as sent instead of deriving them again.
 */
#include "BMProtocol/CleanPlan.h"

#include <gtest/gtest.h>

#include <limits>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// An item with every optional field present.
PlanItem fullItem() {
    // Enum-like members here appear in fullItemJSON as their raw strings, for example
    // LearningNote::Source::learnedRule as "learned_rule" and ItemScope::whole as "whole", so
    // renaming a raw value breaks the golden test.
    return PlanItem{
        .id = "i1",
        .path = "/home/me/Downloads/Tool.dmg",
        .name = "Tool.dmg",
        .ruleID = "installers",
        .category = CleanCategory::installers,
        .tier = CleanTier::review,
        .autonomy = Autonomy::confirm,
        .scope = ItemScope::whole,
        .sizeBytes = 52428800,
        .fileCount = 1,
        .lastModified = at("2025-05-01T08:30:00Z"),
        .regenerable = false,
        .isSymlink = false,
        .runningApp = "com.example.tool",
        .ownerBundleID = "com.example.tool",
        .learning =
            LearningNote{LearningNote::Source::learnedRule, 3, 1, 0.75, "You usually clean these."},
        .foreignOwnedFiles = 2,
        .docker = DockerItem{DockerItem::Kind::image, "sha256:ab"},
        .defaultAction = ItemAction::quarantine,
        .selected = true,
        .reason = "Installer you already used.",
    };
}

// The members are in key order, and so are those nested inside docker and learning; this text must
// change whenever fullItem does.
const std::string fullItemJSON =
    R"({"autonomy":"confirm","category":"installers","defaultAction":"quarantine",)"
    R"("docker":{"kind":"image","reference":"sha256:ab"},"fileCount":1,"foreignOwnedFiles":2,"id":"i1",)"
    R"("isSymlink":false,"lastModified":"2025-05-01T08:30:00Z",)"
    R"("learning":{"cleanedCount":3,"confidence":0.75,"keptCount":1,"source":"learned_rule",)"
    R"("summary":"You usually clean these."},"name":"Tool.dmg","ownerBundleID":"com.example.tool",)"
    R"("path":"/home/me/Downloads/Tool.dmg","reason":"Installer you already used.","regenerable":false,)"
    R"("ruleID":"installers","runningApp":"com.example.tool","scope":"whole","selected":true,)"
    R"("sizeBytes":52428800,"tier":"review"})";

// Builds a minimal item: safe tier, automatic autonomy, whole scope, delete as default action,
// regenerable and not a symlink, with every optional member left unset. Only id, category, size
// and selection vary, and those are what the plan tests sum over.
PlanItem item(std::string id, CleanCategory category, std::int64_t size, bool selected) {
    return PlanItem{.id = std::move(id),
                    .path = "/home/me/x",
                    .name = "x",
                    .ruleID = "rule",
                    .category = category,
                    .tier = CleanTier::safe,
                    .autonomy = Autonomy::auto_,
                    .scope = ItemScope::whole,
                    .sizeBytes = size,
                    .fileCount = 1,
                    .regenerable = true,
                    .isSymlink = false,
                    .defaultAction = ItemAction::delete_,
                    .selected = selected,
                    .reason = "Reason."};
}

// The full item must match fullItemJSON; the same item with all six optional members cleared must
// then encode without those keys at all, rather than writing them as null.
TEST(PlanItem, HasItsGoldenForm) {
    expectGolden(fullItem(), fullItemJSON);

    PlanItem bare = fullItem();
    bare.lastModified.reset();
    bare.runningApp.reset();
    bare.ownerBundleID.reset();
    bare.learning.reset();
    bare.foreignOwnedFiles.reset();
    bare.docker.reset();
    expectGolden(
        bare,
        R"({"autonomy":"confirm","category":"installers","defaultAction":"quarantine","fileCount":1,)"
        R"("id":"i1","isSymlink":false,"name":"Tool.dmg","path":"/home/me/Downloads/Tool.dmg",)"
        R"("reason":"Installer you already used.","regenerable":false,"ruleID":"installers",)"
        R"("scope":"whole","selected":true,"sizeBytes":52428800,"tier":"review"})");
    // Names the six members that may be left out of fullItemJSON, with bare as the record expected
    // once they are gone.
    expectOptionalMembers(
        fullItemJSON,
        {"lastModified", "runningApp", "ownerBundleID", "learning", "foreignOwnedFiles", "docker"},
        bare);
    // Computed values are neither written nor read.
    EXPECT_EQ(decoded<PlanItem>(withMember(fullItemJSON, "canMoveToCloud", "true")), fullItem());
}

// Each case names a member by path (dotted for nested ones such as docker.kind), the replacement
// text or nullopt to drop the member, and the error kind expected. A number sent as a string, or 1
// for a bool, is wrongType, while a string outside the known raw values, such as "Auto",
// "learnedRule" or "yesterday" for a date, is corrupt; raw values are case-sensitive.
TEST(PlanItem, DecodingRefusesWhatIsMissingOrWrong) {
    expectDecodeFailures<PlanItem>(fullItemJSON,
                                   {
                                       {"reason", std::nullopt, missingKey},
                                       {"selected", std::nullopt, missingKey},
                                       {"fileCount", std::nullopt, missingKey},
                                       {"isSymlink", std::nullopt, missingKey},
                                       {"autonomy", "null", nullValue},
                                       {"sizeBytes", R"("52428800")", wrongType},
                                       {"selected", "1", wrongType},
                                       {"autonomy", R"("Auto")", corrupt},
                                       {"tier", R"("unsafe")", corrupt},
                                       {"defaultAction", R"("Delete")", corrupt},
                                       {"lastModified", R"("yesterday")", corrupt},
                                       {"docker.kind", R"("buildCache")", corrupt},
                                       {"docker.reference", std::nullopt, missingKey},
                                       {"learning.summary", std::nullopt, missingKey},
                                       {"learning.source", R"("learnedRule")", corrupt},
                                   });
}

// Runs every tier with both autonomy values: confirm always needs confirmation and auto_ never
// does, so the tier plays no part in the answer.
TEST(PlanItem, NeedsConfirmationFollowsAutonomyNotTier) {
    for (const CleanTier tier : CleanTier::allCases()) {
        SCOPED_TRACE(tier.raw());
        PlanItem i = item("a", CleanCategory::logs, 1, true);
        i.tier = tier;
        i.autonomy = Autonomy::confirm;
        EXPECT_TRUE(i.needsConfirmation());
        i.autonomy = Autonomy::auto_;
        EXPECT_FALSE(i.needsConfirmation());
    }
}

// Starts from an item that meets every condition except possibly its category (whole scope, not
// regenerable, not a symlink, no docker object) and checks that only installers, largeFiles,
// appLeftovers and userFiles allow a move.
TEST(PlanItem, OnlyWholeKeptRealNonDockerItemsOfCloudCategoriesCanMoveToCloud) {
    const auto movable = [](CleanCategory category) {
        PlanItem i = item("a", category, 1, true);
        // item() builds regenerable items, which can never move, so this flag is cleared first.
        i.regenerable = false;
        return i;
    };
    for (const CleanCategory category : CleanCategory::allCases()) {
        SCOPED_TRACE(category.raw());
        const bool cloudCategory =
            category == CleanCategory::installers || category == CleanCategory::largeFiles ||
            category == CleanCategory::appLeftovers || category == CleanCategory::userFiles;
        EXPECT_EQ(movable(category).canMoveToCloud(), cloudCategory);
    }

    // Each spoiler breaks exactly one condition; applied to items of two cloud categories it must
    // turn canMoveToCloud false, which shows each condition is needed on its own.
    const struct {
        const char* what;
        void (*change)(PlanItem&);
    } spoilers[] = {
        {"contents scope", [](PlanItem& i) { i.scope = ItemScope::contents; }},
        {"each_child scope", [](PlanItem& i) { i.scope = ItemScope::eachChild; }},
        {"regenerable", [](PlanItem& i) { i.regenerable = true; }},
        {"symbolic link", [](PlanItem& i) { i.isSymlink = true; }},
        {"docker object",
         [](PlanItem& i) {
             i.docker = DockerItem{DockerItem::Kind::volume, "v"};
         }},
    };
    for (const auto& s : spoilers) {
        SCOPED_TRACE(s.what);
        for (const CleanCategory category : {CleanCategory::installers, CleanCategory::userFiles}) {
            PlanItem i = movable(category);
            s.change(i);
            EXPECT_FALSE(i.canMoveToCloud());
        }
    }
}

// Items a (logs, 4096, selected), b (appCaches, 1000, unselected) and c (logs, 8192, unselected)
// give totalBytes 4096 + 1000 + 8192 = 13288 and selectedBytes 4096, from a alone.
TEST(CleanPlan, MakeSumsUpByCategoryInCategoryOrder) {
    const CleanPlan plan =
        CleanPlan::make("p1", at("2025-06-01T12:00:00Z"), at("2025-06-01T12:30:00Z"), 1.5,
                        {item("a", CleanCategory::logs, 4096, true),
                         item("b", CleanCategory::appCaches, 1000, false),
                         item("c", CleanCategory::logs, 8192, false)},
                        {SkipNote{"/home/me/Library/Caches/locked", "Permission denied."}});

    EXPECT_EQ(plan.totalBytes, 13288);
    EXPECT_EQ(plan.selectedBytes, 4096);
    // Two categories appear, and appCaches comes first although the first item is a log, so the
    // summary follows category order, not item order. The logs entry counts 2 items of 4096 + 8192
    // = 12288 bytes, with 1 selected worth 4096.
    ASSERT_EQ(plan.summary.size(), 2u);
    // The appCaches entry has one item of 1000 bytes and nothing selected.
    EXPECT_EQ(plan.summary[0], (CategorySummary{CleanCategory::appCaches, 1, 1000, 0, 0}));
    EXPECT_EQ(
        encoded(plan.summary[1]),
        R"({"category":"logs","itemCount":2,"selectedBytes":4096,"selectedCount":1,"sizeBytes":12288})");
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].id, "a");  // the items keep their maker's order
    EXPECT_EQ(plan.items[2].id, "c");

    // The plan's JSON embeds each item in its own encoded form, so the item encoding is reused
    // here instead of spelled out; skipped notes, summary and totals follow in key order.
    const std::string golden =
        R"({"createdAt":"2025-06-01T12:00:00Z","durationSeconds":1.5,"expiresAt":"2025-06-01T12:30:00Z","id":"p1",)"
        R"("items":[)" +
        encoded(plan.items[0]) + "," + encoded(plan.items[1]) + "," + encoded(plan.items[2]) +
        R"(],"selectedBytes":4096,"skipped":[{"path":"/home/me/Library/Caches/locked","reason":"Permission denied."}],)"
        R"("summary":[{"category":"app_caches","itemCount":1,"selectedBytes":0,"selectedCount":0,"sizeBytes":1000},)"
        R"({"category":"logs","itemCount":2,"selectedBytes":4096,"selectedCount":1,"sizeBytes":12288}],)"
        R"("totalBytes":13288})";
    expectGolden(plan, golden);
}

// With no items the sums are zero and the summary is empty, and a default Date encodes as the
// epoch "1970-01-01T00:00:00Z".
TEST(CleanPlan, MakeWithNothingOrNothingSelected) {
    const CleanPlan empty = CleanPlan::make("p", Date(), Date(), 0, {}, {});
    EXPECT_EQ(empty.totalBytes, 0);
    EXPECT_EQ(empty.selectedBytes, 0);
    EXPECT_TRUE(empty.summary.empty());
    EXPECT_EQ(encoded(empty),
              R"({"createdAt":"1970-01-01T00:00:00Z","durationSeconds":0,)"
              R"("expiresAt":"1970-01-01T00:00:00Z","id":"p","items":[],"selectedBytes":0,)"
              R"("skipped":[],"summary":[],"totalBytes":0})");

    // When no item is selected, totalBytes still counts every size (5 + 7 = 12), and each category
    // still gets a summary entry with nothing selected; trash precedes developer in category
    // order.
    const CleanPlan unselected = CleanPlan::make(
        "p", Date(), Date(), 0,
        {item("a", CleanCategory::trash, 5, false), item("b", CleanCategory::developer, 7, false)},
        {});
    EXPECT_EQ(unselected.totalBytes, 12);
    EXPECT_EQ(unselected.selectedBytes, 0);
    EXPECT_EQ(unselected.summary,
              (std::vector<CategorySummary>{{CleanCategory::trash, 1, 5, 0, 0},
                                            {CleanCategory::developer, 1, 7, 0, 0}}));
}

// Adding two items of the largest int64 would overflow, so make caps totalBytes, selectedBytes and
// the logs summary at that maximum instead of wrapping.
TEST(CleanPlan, MakeStopsSumsAtTheEdgeOfTheRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const CleanPlan plan = CleanPlan::make(
        "p", Date(), Date(), 0,
        {item("a", CleanCategory::logs, max, true), item("b", CleanCategory::logs, max, true)}, {});
    EXPECT_EQ(plan.totalBytes, max);
    EXPECT_EQ(plan.selectedBytes, max);
    EXPECT_EQ(plan.summary.at(0).sizeBytes, max);
}

// The encoded plan is edited so that its totals (999 and 0) and its summary ([]) disagree with its
// one selected 10-byte item. Decoding keeps them as sent and re-encoding gives back the edited
// text, so only make derives these values.
TEST(CleanPlan, DecodingTakesStoredTotalsAsSent) {
    const CleanPlan plan =
        CleanPlan::make("p1", at("2025-06-01T12:00:00Z"), at("2025-06-01T12:30:00Z"), 0.25,
                        {item("a", CleanCategory::logs, 10, true)}, {});
    std::string text = withMember(encoded(plan), "totalBytes", "999");
    text = withMember(text, "selectedBytes", "0");
    text = withMember(text, "summary", "[]");
    const CleanPlan back = decoded<CleanPlan>(text);
    EXPECT_EQ(back.totalBytes, 999);
    EXPECT_EQ(back.selectedBytes, 0);
    EXPECT_TRUE(back.summary.empty());
    EXPECT_EQ(back.items, plan.items);
    EXPECT_EQ(encoded(back), text);
}

// Every top-level member of a plan is required, including the ones make derives. The remaining
// cases reach into the arrays by index, such as items.1.category, and a Unix number for createdAt
// is refused as wrongType because dates travel as strings.
TEST(CleanPlan, DecodingRefusesWhatIsMissingOrWrong) {
    const std::string valid = encoded(CleanPlan::make(
        "p1", at("2025-06-01T12:00:00Z"), at("2025-06-01T12:30:00Z"), 0.25,
        {item("a", CleanCategory::logs, 10, true), item("b", CleanCategory::trash, 20, false)},
        {SkipNote{"/x", "Why."}}));
    std::vector<DecodeFailure> cases;
    for (const char* key : {"id", "createdAt", "expiresAt", "durationSeconds", "items", "summary",
                            "totalBytes", "selectedBytes", "skipped"}) {
        cases.push_back({key, std::nullopt, missingKey});
    }
    cases.insert(cases.end(), {
                                  {"skipped", "null", nullValue},
                                  {"durationSeconds", R"("0.25")", wrongType},
                                  {"items", "{}", wrongType},
                                  {"items.1.reason", std::nullopt, missingKey},
                                  {"items.1.category", R"("Trash")", corrupt},
                                  {"summary.0.selectedCount", std::nullopt, missingKey},
                                  {"skipped.0.reason", std::nullopt, missingKey},
                                  {"skipped.0.path", "null", nullValue},
                                  {"createdAt", "1717243200", wrongType},
                              });
    expectDecodeFailures<CleanPlan>(valid, cases);
}

}  // namespace
}  // namespace tidora

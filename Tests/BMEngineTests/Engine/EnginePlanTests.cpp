// The rule listing, the categories a scan reports, a rescan's checks and the cloud offload plan.
// (The plans themselves: PlanStore.)

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;

// The list holds the path rules in the order BuiltinRules::all() gives them, then nine computed
// rules. appBundle opens the computed rules and dockerBuildCache closes them. With, say, 40 path
// rules, the list holds 49 and index 40 is appBundle.
TEST(EnginePlans, ListsThePathRulesThenTheNineComputedOnes) {
    EngineHome home;
    const std::vector<CleaningRule> rules = home.engine()->rules().listRules();
    // ASSERT rather than EXPECT, so that the indexing below never runs past the end of a list of
    // the wrong size.
    ASSERT_EQ(rules.size(), BuiltinRules::all().size() + 9);
    EXPECT_EQ(rules.front(), BuiltinRules::all().front());
    EXPECT_EQ(rules[BuiltinRules::all().size()], BuiltinRules::appBundle());
    EXPECT_EQ(rules.back(), BuiltinRules::dockerBuildCache());
}

TEST(EnginePlans, ReportsProgressForTheScannedCategoriesOnly) {
    EngineHome home;
    auto engine = home.engine();
    using C = CleanCategory;
    // Each case pairs the categories asked for with the categories progress is reported for. In
    // the second case four are asked for and only logs and largeFiles come back, logs first. So
    // the order is the engine's own, and applications and userFiles get no step.
    const struct {
        std::optional<std::vector<CleanCategory>> categories;
        std::vector<CleanCategory> reported;
    } cases[] = {
        {std::nullopt,
         {C::appCaches, C::logs, C::trash, C::developer, C::appState, C::appLeftovers,
          C::installers, C::projectArtifacts}},
        {std::vector<CleanCategory>{C::largeFiles, C::applications, C::userFiles, C::logs},
         {C::logs, C::largeFiles}},
        {std::vector<CleanCategory>{}, {}},
    };
    // The options are built fresh for each case, so categories is the only thing that differs
    // between the calls.
    for (const auto& c : cases) {
        ScanOptions options;
        options.categories = c.categories;
        EXPECT_EQ(engine->scans().scanCategories(options), c.reported);
    }
}

TEST(EnginePlans, RescanChecksItsBasePlanAndCategories) {
    EngineHome home;
    auto engine = home.engine();
    // An empty stored plan is enough for validate to find the base by its id.
    const std::string base = home.storePlan(*engine, {}).id;
    ScanOptions options;
    options.basePlanID = base;
    // A missing list and an empty list both count as not naming the categories to rescan, and both
    // give the same message naming the base plan.
    for (const auto& categories : {std::optional<std::vector<CleanCategory>>{},
                                   std::optional(std::vector<CleanCategory>{})}) {
        options.categories = categories;
        EXPECT_EQ(errorOf([&] { engine->scans().validate(options); }),
                  BMError(BMErrorCode::invalidRequest,
                          "A rescan of plan " + base + " needs the categories to rescan"));
    }
    options.categories = std::vector<CleanCategory>{CleanCategory::logs};
    EXPECT_NO_THROW(engine->scans().validate(options));
    // The categories are valid by now, so an id naming no stored plan can only fail the plan
    // check.
    options.basePlanID = "0000000000";
    EXPECT_EQ(errorOf([&] { engine->scans().validate(options); }).code, BMErrorCode::planNotFound);
    options.basePlanID = base;
    // Plans expire 1,800 seconds after they are made, so advancing exactly that far already counts
    // as expired.
    home.clock.advance(1'800);
    EXPECT_EQ(errorOf([&] { engine->scans().validate(options); }).code, BMErrorCode::planExpired);
}

TEST(EngineOffload, PlansPickedFilesLargestFirstAndNotesWhatItLeavesOut) {
    EngineHome home;
    home.file("Documents/small.txt", 10);
    home.file("Documents/Folder/one", 9000);
    home.file("Documents/Folder/two", 9000);
    // The link points at a file that is itself picked, yet it gets a skip note as a link instead
    // of being followed.
    home.tmp().link("home/Documents/link", home.path("Documents/small.txt"));
    home.file(".ssh/id_ed25519", 10);
    auto engine = home.engine();
    const std::string folder = home.path("Documents/Folder").string();
    std::string otherCase = folder;
    // Six characters from the end is the "F" of "Folder". Replacing it gives the same folder
    // picked again in other case, which adds no item and no note.
    otherCase.replace(otherCase.size() - 6, 1, "f");

    const CleanPlan plan = engine->scans().cloudOffloadPlan(
        {home.path("Documents/small.txt").string(), folder, otherCase,
         home.path("Documents/link").string(), home.path("Documents/missing").string(),
         home.path(".ssh/id_ed25519").string()});
    // Of six picks only the folder and small.txt are planned. The link, the missing path and the
    // protected key become skip notes.
    ASSERT_EQ(plan.items.size(), 2u);
    const PlanItem& first = plan.items[0];
    EXPECT_EQ(first.path, folder);
    EXPECT_EQ(first.name, "Folder");
    EXPECT_EQ(first.fileCount, 2);
    // GE, because the folder's size is at least its two files' 18,000 bytes and the exact total is
    // not pinned.
    EXPECT_GE(first.sizeBytes, 18000);
    EXPECT_EQ(first.id, Scanner::itemID(folder));
    EXPECT_EQ(first.ruleID, "user.files");
    EXPECT_EQ(first.category, CleanCategory::userFiles);
    EXPECT_EQ(first.autonomy, Autonomy::confirm);
    EXPECT_EQ(first.tier, CleanTier::review);
    EXPECT_EQ(first.defaultAction, ItemAction::cloud);
    EXPECT_TRUE(first.selected);
    EXPECT_EQ(first.reason, "You picked it to move to tdDrive");
    // The folder comes first because items run largest first: 18,000 or more ahead of 10.
    EXPECT_EQ(plan.items[1].sizeBytes, 10) << "a file counts by its status size";
    EXPECT_EQ(plan.items[1].fileCount, 1);

    const std::vector<SkipNote> notes{
        {home.path("Documents/link").string(), "Links are not moved to the cloud"},
        {home.path("Documents/missing").string(), "Not found"},
        {home.path(".ssh/id_ed25519").string(), "Blocked by safety rules: protected_path"},
    };
    // The notes keep the order in which the paths were picked.
    EXPECT_EQ(plan.skipped, notes);
    // The offload plan is stored like a scan's plan, so the plan store returns an equal plan under
    // its id.
    EXPECT_EQ(engine->plans().plan(plan.id), plan);

    // 501 copies of one folder are refused, so the limit counts the raw picks before duplicates
    // merge.
    const std::vector<std::string> tooMany(501, folder);
    EXPECT_EQ(errorOf([&] { engine->scans().cloudOffloadPlan(tooMany); }),
              BMError(BMErrorCode::invalidRequest, "Pick between 1 and 500 files or folders"));
    // An empty pick is refused too, which makes the allowed range 1 to 500.
    EXPECT_EQ(errorOf([&] { engine->scans().cloudOffloadPlan({}); }).code,
              BMErrorCode::invalidRequest);
}

}  // namespace
}  // namespace tidora

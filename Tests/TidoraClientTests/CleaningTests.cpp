/*
 * Checks the parts of the clean workflow that do not talk to the agent.
 * Cleaning::Selection::choose picks plan items or throws BMError, previewLines describes a clean
 * before it runs, and summaryLines reports an OperationSummary. Going by the expected ids,
 * threeItemPlan lists log1, trash1 and big1 in that order, with only log1 pre-selected; the other
 * plans and operations come from the Records builders.
 */
#include "TidoraClient/Cleaning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::operation;
using testing::operationItem;
using testing::planItem;

// A selection is the union of its ways, returned in plan order: naming big1 plus the logs category
// gives "log1 big1". A repeated id, or an id already covered by a category, appears once.
TEST(CleaningSelection, ChoosesTheUnionOfItsWaysInPlanOrder) {
    const struct {
        const char* name;
        Cleaning::Selection selection;
        const char* ids;
    } cases[] = {
        {"pre-selected", {.selected = true}, "log1"},
        {"ids and a category",
         {.items = {"big1"}, .categories = {CleanCategory::logs}},
         "log1 big1"},
        {"an id twice and its category",
         {.items = {"big1", "big1"}, .categories = {CleanCategory::installers}},
         "big1"},
        {"all", {.all = true}, "log1 trash1 big1"},
        {"pre-selected and all", {.selected = true, .all = true}, "log1 trash1 big1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ids;
        for (const PlanItem& item : c.selection.choose(testing::threeItemPlan()))
            ids += (ids.empty() ? "" : " ") + item.id;
        EXPECT_EQ(ids, c.ids);
    }
    // A default selection is empty, and one category alone is enough to make it non-empty.
    EXPECT_TRUE(Cleaning::Selection{}.empty());
    EXPECT_FALSE(Cleaning::Selection{.categories = {CleanCategory::logs}}.empty());
}

// Unknown ids are refused before anything else, even alongside all. The message lists them once
// each, sorted, and leaves out known ids such as log1. Only when every id is known does a
// selection that matches nothing fail with invalidRequest.
TEST(CleaningSelection, RefusesUnknownIdsBeforeAnEmptyChoice) {
    const struct {
        Cleaning::Selection selection;
        BMError error;
    } cases[] = {
        {{.items = {"zz9", "log1", "aa1", "zz9"}, .all = true},
         BMError(BMErrorCode::itemNotInPlan, "Unknown item id(s): aa1, zz9")},
        {{.items = {"zz9"}}, BMError(BMErrorCode::itemNotInPlan, "Unknown item id(s): zz9")},
        {{.categories = {CleanCategory::developer}},
         BMError(BMErrorCode::invalidRequest, "No items match the selection")},
        {{}, BMError(BMErrorCode::invalidRequest, "No items match the selection")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        try {
            c.selection.choose(testing::threeItemPlan());
            ADD_FAILURE() << "no error";
        } catch (const BMError& error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

// Sixteen items marked Autonomy::confirm need approval and one plain log does not. The total is 16
// × 1,000 + 4,000 = 20 KB. Only the first 15 approval items are listed, followed by one "and N
// more" line, so there are 18 lines.
TEST(CleaningPreview, ListsAtMost15ItemsThatNeedApproval) {
    std::vector<PlanItem> chosen;
    for (int i = 0; i < 16; ++i) {
        chosen.push_back(planItem("r" + std::to_string(i), "/r/" + std::to_string(i), 1'000,
                                  CleanCategory::installers, false, Autonomy::confirm));
    }
    chosen.push_back(planItem("plain", "/p", 4'000, CleanCategory::logs));
    const auto lines = Cleaning::previewLines(chosen, CleanMode::automatic);
    ASSERT_EQ(lines.size(), 1u + 1u + 15u + 1u);
    EXPECT_EQ(lines[0], "About to clean 17 item(s), 20 KB (mode: automatic).");
    EXPECT_EQ(lines[1], "16 item(s) need your approval in Tidora:");
    EXPECT_EQ(lines[2], "  [ ] r0        1 KB  /r/0  (review)");
    EXPECT_EQ(lines[17], "  \u2026 and 1 more");

    // With nothing needing approval, the preview is the single headline.
    EXPECT_EQ(Cleaning::previewLines({chosen.back()}, CleanMode::quarantine),
              (std::vector<std::string>{"About to clean 1 item(s), 4 KB (mode: quarantine)."}));
    // Sizes as the agent sent them; a sum beyond the 64-bit range stops at its edge.
    EXPECT_EQ(Cleaning::previewLines({planItem("a", "/a", std::numeric_limits<std::int64_t>::max()),
                                      planItem("b", "/b", 5)},
                                     CleanMode::trash)
                  .front(),
              "About to clean 2 item(s), 9,223.37 PB (mode: trash).");
}

// The summary with HOME pointing at /Users/a, so that paths there are shown with "~".
std::string summaryText(const OperationSummary& summary) {
    ::setenv("HOME", "/Users/a", 1);
    std::string text;
    for (const std::string& line : Cleaning::summaryLines(summary)) text += line + "\n";
    return text;
}

// Only items with status done are counted as cleaned: op3 has two. Rows for failed, skipped,
// purged and restored items show the status in place of the action. A reason follows an em dash,
// and even an empty reason prints the dash, while no reason prints nothing. Skipped/failed counts
// 1/1, and purged or restored items count in neither. A dry run totals what would go to the Trash:
// 1 + 2 + 3 KB = 6 KB.
TEST(CleaningSummary, ReportsEachKindOfOperation) {
    const struct {
        const char* name;
        OperationSummary summary;
        const char* text;
    } cases[] = {
        {"dry run",
         operation("op1", true,
                   {operationItem("/Users/a/Library/Logs/a", 1'000, ItemAction::trash,
                                  ItemStatus::wouldClean),
                    operationItem("/Users/a/Library/Logs/b", 2'000, ItemAction::trash,
                                  ItemStatus::wouldClean),
                    operationItem("/var/tmp/c", 3'000, ItemAction::trash, ItemStatus::wouldClean,
                                  {}, "/stored")}),
         "Would clean 3 item(s)\n"
         "       trash       1 KB  ~/Library/Logs/a\n"
         "       trash       2 KB  ~/Library/Logs/b\n"
         "       trash       3 KB  /var/tmp/c\n"
         "\n"
         "Moved to Trash:   6 KB\n"},
        {"quarantine, restorable",
         operation("op2", false,
                   {operationItem("/Users/a/x", 1'500'000, ItemAction::quarantine, ItemStatus::done,
                                  {}, "/q/x")}),
         "Cleaned 1 item(s) \u00b7 operation op2\n"
         "  quarantine     1.5 MB  ~/x\n"
         "\n"
         "Quarantined:      1.5 MB (restorable until quarantine ends)\n"
         "Undo with:        tidora undo op2\n"},
        {"every total and failures",
         operation(
             "op3", false,
             {operationItem("/d", 5'000'000'000, ItemAction::delete_, ItemStatus::done),
              operationItem("/c", 7'000, ItemAction::cloud, ItemStatus::done, {}, "cloud:9"),
              operationItem("/f", 10, ItemAction::trash, ItemStatus::failed, "Permission denied"),
              operationItem("/s", 10, ItemAction::delete_, ItemStatus::skipped, ""),
              operationItem("/p", 12'000, ItemAction::quarantine, ItemStatus::purged),
              operationItem("/r", 1, ItemAction::trash, ItemStatus::restored)}),
         "Cleaned 2 item(s) \u00b7 operation op3\n"
         "      delete       5 GB  /d\n"
         "       cloud       7 KB  /c\n"
         "      failed   10 bytes  /f \u2014 Permission denied\n"
         "     skipped   10 bytes  /s \u2014 \n"
         "      purged      12 KB  /p\n"
         "    restored     1 byte  /r\n"
         "\n"
         "Freed now:        5 GB\n"
         "Moved to Cloud:   7 KB (tidora cloud restore, or undo)\n"
         "Skipped/failed:   1/1\n"
         "Undo with:        tidora undo op3\n"},
        {"nothing at all", operation("op4", false, {}),
         "Cleaned 0 item(s) \u00b7 operation op4\n\n"},
        {"skipped only",
         operation("op5", false,
                   {operationItem("/s1", 0, ItemAction::trash, ItemStatus::skipped,
                                  "Kept by your rule (never clean)"),
                    operationItem("/s2", 0, ItemAction::trash, ItemStatus::skipped)}),
         "Cleaned 0 item(s) \u00b7 operation op5\n"
         "     skipped    Zero KB  /s1 \u2014 Kept by your rule (never clean)\n"
         "     skipped    Zero KB  /s2\n"
         "\n"
         "Skipped/failed:   2/0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summaryText(c.summary), c.text);
    }
}

// Even a restorable summary gets no undo line when it is a dry run.
TEST(CleaningSummary, DryRunNeverOffersUndo) {
    OperationSummary summary = operation(
        "op6", true,
        {operationItem("/x", 1'000, ItemAction::trash, ItemStatus::wouldClean, {}, "/stored")});
    summary.restorable = true;
    EXPECT_EQ(summaryText(summary).find("Undo with"), std::string::npos);
}

}  // namespace
}  // namespace tidora::client

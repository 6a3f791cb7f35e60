// The uninstall choice of plan items, its listing of the plan and its report of the operation.

#include "TidoraClient/Uninstalling.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::operation;
using testing::operationItem;
using testing::planItem;

// The lines as printed, a line break after each.
std::string text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Every item sits under /Users/a/Library and weighs 1'000 bytes, so paths differ only by id.
PlanItem item(const std::string& id, CleanCategory category, bool selected,
              std::optional<std::string> running = {}, std::string reason = "reason") {
    PlanItem i = planItem(id, "/Users/a/Library/" + id, 1'000, category, selected);
    i.runningApp = std::move(running);
    i.reason = std::move(reason);
    return i;
}

// The app, its selected data, a name match nobody runs, a name match of a running app.
CleanPlan appPlan() {
    return testing::plan(
        "u1",
        {item("bundle", CleanCategory::applications, true),
         item("data", CleanCategory::appLeftovers, true),
         item("byname", CleanCategory::appLeftovers, false, {}, "Matches the app's name only"),
         item("running", CleanCategory::appLeftovers, false, "Other", "Other is running")});
}

std::string chosenIDs(const Uninstalling::Choice& choice, const CleanPlan& plan) {
    std::string ids;
    // Joins the chosen ids with single spaces, in the order choose returns them.
    for (const PlanItem& chosen : choice.choose(plan)) ids += (ids.empty() ? "" : " ") + chosen.id;
    return ids;
}

TEST(Uninstalling, ChoosesByKeepDataThenByNameMatches) {
    // keepData drops every leftover, even the selected data item. Otherwise includeNameMatches
    // adds the unselected name match. The leftover tied to a running app is never chosen, and the
    // bundle always is.
    const struct {
        bool keepData;
        bool includeNameMatches;
        const char* ids;
    } cases[] = {
        {false, false, "bundle data"},
        {false, true, "bundle data byname"},
        {true, false, "bundle"},
        {true, true, "bundle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keepData ? "--keep-data " : "") +
                     (c.includeNameMatches ? "--include-name-matches" : ""));
        const Uninstalling::Choice choice{.keepData = c.keepData,
                                          .includeNameMatches = c.includeNameMatches};
        EXPECT_EQ(chosenIDs(choice, appPlan()), c.ids);
    }
}

// The only item is unselected and names a running app, so nothing is chosen and choose throws
// invalidRequest with the first skip note's reason. A plan with no items and no notes throws
// Nothing to remove.
TEST(Uninstalling, NothingChosenFailsWithTheFirstSkipNote) {
    const Uninstalling::Choice choice;
    const CleanPlan running =
        testing::plan("u1", {item("bundle", CleanCategory::applications, false, "Xcode")},
                      {SkipNote{"/Applications/Xcode.app", "Xcode is running — quit it first"},
                       SkipNote{"/x", "second"}});
    const CleanPlan empty = testing::plan("u2", {});
    for (const auto& [plan, message] : {std::pair{running, "Xcode is running — quit it first"},
                                        std::pair{empty, "Nothing to remove"}}) {
        SCOPED_TRACE(message);
        try {
            choice.choose(plan);
            ADD_FAILURE() << "no error";
        } catch (const BMError& error) {
            EXPECT_EQ(error, BMError(BMErrorCode::invalidRequest, message));
        }
    }
}

TEST(Uninstalling, ListingMarksTheChosenAndNamesTheFirstKept) {
    ::setenv("HOME", "/Users/a", 1);
    CleanPlan plan = appPlan();
    plan.items[0].name = "A name the listing never shows";
    plan.items[1].name = "A data folder with a long name";
    plan.skipped = {SkipNote{"/x", "Some folders are shared with other apps"}};
    // Skip notes come first, marked with !, and chosen ids get [x]. The application row is
    // labelled app whatever its name. Other rows show their name padded to 22 columns, with longer
    // names printed whole. The closing line gives the reason of the first kept item and is absent
    // when nothing is kept.
    EXPECT_EQ(text(Uninstalling::planLines(plan, {"bundle", "data"})),
              "! Some folders are shared with other apps\n"
              "  [x]       1 KB  app                    ~/Library/bundle\n"
              "  [x]       1 KB  A data folder with a long name ~/Library/data\n"
              "  [ ]       1 KB  name-byname            ~/Library/byname\n"
              "  [ ]       1 KB  name-running           ~/Library/running\n"
              "  [ ] = kept. Matches the app's name only\n");
    EXPECT_EQ(text(Uninstalling::planLines(testing::plan("u", {plan.items[0]}), {"bundle"})),
              "  [x]       1 KB  app                    ~/Library/bundle\n");
}

TEST(Uninstalling, QuestionCountsTheChosenItemsAndTheirSize) {
    // The question counts and sums every item passed, not just the selected ones. Four items of
    // 1'000 bytes make 4 KB, and an empty list reads Zero KB.
    EXPECT_EQ(Uninstalling::question(appPlan().items), "Ask Tidora to remove 4 item(s), 4 KB?");
    EXPECT_EQ(Uninstalling::question({}), "Ask Tidora to remove 0 item(s), Zero KB?");
}

TEST(Uninstalling, ResultLinesAndTheUndoLine) {
    ::setenv("HOME", "/Users/a", 1);
    const OperationSummary done = operation(
        "op1", false,
        {operationItem("/Users/a/Applications/X.app", 1, ItemAction::trash, ItemStatus::done, {},
                       "/Users/a/.Trash/X.app"),
         operationItem("/Users/a/Library/X", 2, ItemAction::quarantine, ItemStatus::failed,
                       "Permission denied"),
         operationItem("/Users/ab/X", 3, ItemAction::quarantine, ItemStatus::skipped, "")});
    // Done items show their action. Failed and skipped ones show their status and an em dash
    // before the reason, even an empty one. /Users/ab is not shortened, and the undo line names
    // the operation id.
    EXPECT_EQ(text(Uninstalling::resultLines(done)),
              "\n"
              "  trash      ~/Applications/X.app\n"
              "  failed     ~/Library/X \u2014 Permission denied\n"
              "  skipped    /Users/ab/X \u2014 \n"
              "\n"
              "Undo with: tidora undo op1\n");

    const OperationSummary dryRun = operation(
        "op2", true,
        {operationItem("/a", 1, ItemAction::quarantine, ItemStatus::wouldClean, {}, "/stored")});
    // A dry run lists the would-clean item by its action and prints no undo line.
    EXPECT_EQ(text(Uninstalling::resultLines(dryRun)), "\n  quarantine /a\n");
}

}  // namespace
}  // namespace tidora::client

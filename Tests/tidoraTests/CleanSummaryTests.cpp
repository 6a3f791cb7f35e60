/*
 * Checks the text Clean::printSummary writes for an operation summary, captured from std::cout
 * with HOME set so that paths under it are shown with "~". One table-driven test covers a dry run,
 * a quarantine, every action and item status, and empty or skipped-only summaries; the other
 * checks that a dry run never offers undo, even when marked restorable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "CaptureOutput.h"
#include "Fixtures.h"
#include "tidora/Clean.h"

namespace tidora {
namespace {

using testing::captureOutput;
using testing::operation;
using testing::operationItem;

// The summary with HOME pointing at /Users/a, so that paths there are shown with "~".
std::string summaryText(const OperationSummary& summary) {
    ::setenv("HOME", "/Users/a", 1);
    // HOME is overwritten on every call, so each case sees the same value whatever the environment
    // held.
    return captureOutput([&] { Clean::printSummary(summary); });
}

// Only done items count as cleaned: op3 has six items but reports 2. Delete adds to "Freed now",
// cloud to its own line, and skipped and failed are counted as 1/1. A reason, even an empty one,
// follows an em dash, while no reason at all prints nothing. Sizes read "1 byte", "10 bytes", or
// "Zero KB" for 0; a dry run says "Would clean", shows no operation id, and sums 1+2+3 KB into 6
// KB.
TEST(CleanSummary, ReportsEachKindOfOperation) {
    const struct {
        const char* name;
        OperationSummary summary;
        const char* text;
    } cases[] = {
        {"dry run",
         operation("op1", true,
                   {operationItem("/Users/a/Library/Logs/a", 1'000, ItemAction::trash, ItemStatus::wouldClean),
                    operationItem("/Users/a/Library/Logs/b", 2'000, ItemAction::trash, ItemStatus::wouldClean),
                    operationItem("/var/tmp/c", 3'000, ItemAction::trash, ItemStatus::wouldClean, {}, "/stored")}),
         "Would clean 3 item(s)\n"
         "       trash       1 KB  ~/Library/Logs/a\n"
         "       trash       2 KB  ~/Library/Logs/b\n"
         "       trash       3 KB  /var/tmp/c\n"
         "\n"
         "Moved to Trash:   6 KB\n"},
        {"quarantine, restorable",
         operation("op2", false,
                   {operationItem("/Users/a/x", 1'500'000, ItemAction::quarantine, ItemStatus::done, {}, "/q/x")}),
         "Cleaned 1 item(s) \u00b7 operation op2\n"
         "  quarantine     1.5 MB  ~/x\n"
         "\n"
         "Quarantined:      1.5 MB (restorable until quarantine ends)\n"
         "Undo with:        tidora undo op2\n"},
        {"every total and failures",
         operation("op3", false,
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
        {"nothing at all", operation("op4", false, {}), "Cleaned 0 item(s) \u00b7 operation op4\n\n"},
        {"skipped only",
         operation("op5", false,
                   {operationItem("/s1", 0, ItemAction::trash, ItemStatus::skipped, "Kept by your rule (never clean)"),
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

TEST(CleanSummary, DryRunNeverOffersUndo) {
    OperationSummary summary =
        operation("op6", true, {operationItem("/x", 1'000, ItemAction::trash, ItemStatus::wouldClean, {}, "/stored")});
    // Forced restorable, yet the dry-run text still has no "Undo with" line.
    summary.restorable = true;
    EXPECT_EQ(summaryText(summary).find("Undo with"), std::string::npos);
}

}  // namespace
}  // namespace tidora

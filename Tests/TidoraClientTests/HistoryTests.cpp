/*
 * Pins the text History produces for finished operations. line gives one summary row per operation
 * and detail gives a header plus one row per item. historyOperation builds each summary through
 * the shared operation helper and then swaps the actor kind, so each row of the line table also
 * exercises a different kind label. The line cases vary the mix of actions and statuses to fix
 * which amounts are named, when failures and restores are counted and when the undo hint is
 * appended.
 */
#include "TidoraClient/History.h"

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "TidoraClient/Format.h"
#include "TidoraClientTests/ClientFixture.h"

namespace tidora::client {
namespace {

using namespace clienttest;

using testing::operation;
using testing::operationItem;

OperationSummary historyOperation(const std::string& id, ClientKind kind,
                                  std::vector<OperationItem> items) {
    OperationSummary summary = operation(id, false, std::move(items));
    // The kind leads each expected tail. The gap after it differs (three spaces after cli, two
    // after schedule and drive), so the tails also fix the column widths.
    summary.actor.kind = kind;
    return summary;
}

TEST(History, LinesSumUpEachOperation) {
    const auto stored = [](ItemAction action, std::int64_t size,
                           ItemStatus status = ItemStatus::done) {
        // Each stored item gets a location and a path built from its size, so no two items share a
        // path.
        return operationItem("/x/" + std::to_string(size), size, action, status, {}, "/stored");
    };
    // The expectation only holds if operation() stamps every summary with this same instant.
    const std::string date = Format::dateTime(Date::fromSecondsSince1970(1'750'000'000));
    // Sizes are decimal, so 1'000 bytes print as 1 KB. A purged quarantine counts as freed,
    // restored items are counted rather than sized, and a skipped item adds only to the item
    // total. An operation whose items are all restored reads undone, with no undo hint.
    const struct {
        OperationSummary summary;
        std::string tail;
    } cases[] = {
        {historyOperation("op1", ClientKind::cli,
                          {operationItem("/x", 1'000, ItemAction::delete_, ItemStatus::done)}),
         "cli   1 items \u00b7 freed 1 KB"},
        {historyOperation(
             "op2", ClientKind::schedule,
             {stored(ItemAction::quarantine, 2'000), stored(ItemAction::trash, 3'000),
              stored(ItemAction::cloud, 4'000),
              operationItem("/f", 5, ItemAction::delete_, ItemStatus::failed, "busy")}),
         "schedule  4 items \u00b7 quarantined 2 KB \u00b7 trashed 3 KB \u00b7 to cloud 4 KB "
         "\u00b7 1 failed  "
         "\u21a9 tidora undo op2"},
        {historyOperation("op3", ClientKind::app,
                          {stored(ItemAction::quarantine, 1, ItemStatus::restored),
                           stored(ItemAction::trash, 2, ItemStatus::restored)}),
         "app   2 items \u00b7 undone"},
        {historyOperation("op4", ClientKind::mcp,
                          {stored(ItemAction::quarantine, 1, ItemStatus::restored),
                           stored(ItemAction::quarantine, 2, ItemStatus::restored),
                           operationItem("/p", 3'000, ItemAction::quarantine, ItemStatus::purged),
                           stored(ItemAction::trash, 4'000),
                           operationItem("/s", 5, ItemAction::trash, ItemStatus::skipped)}),
         "mcp   5 items \u00b7 freed 3 KB \u00b7 trashed 4 KB \u00b7 2 restored  \u21a9 tidora "
         "undo op4"},
        {historyOperation("op5", ClientKind::drive, {}), "drive  0 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary.id);
        EXPECT_EQ(History::line(c.summary), c.summary.id + "  " + date + "  " + c.tail);
    }
}

TEST(History, DetailListsEveryItemWithItsStatus) {
    homeIsUsersA();
    const OperationSummary summary = operation(
        "op1", false,
        {operationItem("/Users/a/Library/Caches/x", 1'500'000, ItemAction::quarantine,
                       ItemStatus::done, {}, "/q"),
         operationItem("/Users/a", 12'000, ItemAction::trash, ItemStatus::wouldClean),
         operationItem("/opt/y", 5, ItemAction::delete_, ItemStatus::failed, "Permission denied")});
    // Sizes keep a decimal where needed: 1'500'000 is 1.5 MB and 5 is 5 bytes. wouldClean prints
    // as would_clean, and a failure reason follows an em dash. Only paths below the home folder
    // are shortened, not the home folder itself.
    EXPECT_EQ(
        History::detail(summary),
        (std::vector<std::string>{
            "Operation op1 \u00b7 " + Format::dateTime(summary.createdAt) + " \u00b7 by cli:tidora",
            "  quarantine done          1.5 MB  ~/Library/Caches/x",
            "  trash      would_clean      12 KB  /Users/a",
            "  delete     failed       5 bytes  /opt/y \u2014 Permission denied",
        }));
}

}  // namespace
}  // namespace tidora::client

// `tidora undo` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::operation;
using testing::operationItem;
using testing::runAgainst;
using testing::sent;

// Restoring both items prints each path, with home paths shown as ~, and exits 0. With one failed
// item, the text run prints that item with its reason, counts failures on stderr and exits 1. A
// JSON run also exits 1, but still prints the whole summary. An agent error surfaces its code, and
// a missing operation ID exits 64.
TEST(UndoCommandThreads, ShowsWhatCameBackAndWhatStayed) {
    FakeAgent agent;
    const std::string home = agent.home().str();
    const OperationSummary restored = operation(
        "op1", false,
        {operationItem(home + "/Library/Caches/a", 1, ItemAction::quarantine, ItemStatus::restored),
         operationItem("/opt/b", 2, ItemAction::trash, ItemStatus::restored)});
    agent.reply("undo", BMResult::Operation{restored});

    auto result = runAgainst(agent, {"undo", "op1", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Restored 2 item(s):\n  ~/Library/Caches/a\n  /opt/b\n");
    // sent reads the arguments of the first request the agent received.
    EXPECT_EQ(sent<BMMethod::Undo>(agent)->operationID, "op1");

    // An item that did not come back fails the run, with its reason; it can be undone again.
    OperationSummary partly = operation(
        "op1", false,
        {operationItem(home + "/Library/Caches/a", 1, ItemAction::quarantine, ItemStatus::restored),
         operationItem(home + "/c", 3, ItemAction::cloud, ItemStatus::failed, "No such item",
                       "cloud:c")});
    partly.restorable = true;
    agent.reply("undo", BMResult::Operation{partly});
    result = runAgainst(agent, {"undo", "op1", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Restored 1 item(s):\n  ~/Library/Caches/a\n  ! ~/c: No such item\n");
    EXPECT_EQ(result.err, "error: 1 item(s) could not be restored\n");
    agent.reply("undo", BMResult::Operation{partly});
    result = runAgainst(agent, {"undo", "op1"});
    EXPECT_EQ(result.status, 1);
    // The printed JSON decodes back to a summary equal to the one the agent returned.
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out), partly);

    agent.reply("undo", BMResult::Operation{restored});
    result = runAgainst(agent, {"undo", "op1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out), restored);

    agent.fail("undo", BMError(BMErrorCode::nothingToRestore, "Nothing to restore in op1"));
    result = runAgainst(agent, {"undo", "op1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "nothing_to_restore");

    result = runAgainst(agent, {"undo"});
    EXPECT_EQ(result.status, 64);
}

}  // namespace
}  // namespace tidora

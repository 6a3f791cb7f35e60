// `tidora history` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::operation;
using testing::operationItem;
using testing::runAgainst;
using testing::sent;

// The agent's empty list gives a one-line message in text and an empty array in JSON.
TEST(HistoryCommandThreads, EmptyHistoryInTextAndJson) {
    FakeAgent agent;
    agent.reply("history", BMResult::History{{}});
    auto result = runAgainst(agent, {"history", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "No clean operations yet.\n");
    ASSERT_TRUE(sent<BMMethod::History>(agent));
    // Without --limit the request carries a limit of 20.
    EXPECT_EQ(sent<BMMethod::History>(agent)->limit, 20);

    // A negative limit is passed to the agent unchanged rather than rejected; sent with index 1
    // reads the second History request, the one from this run.
    result = runAgainst(agent, {"history", "--limit", "-4"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(readJson(result.out).array().empty()) << result.out;
    EXPECT_EQ(sent<BMMethod::History>(agent, 1)->limit, -4);
}

TEST(HistoryCommandThreads, RowsInJsonAndOneOperationInDetail) {
    FakeAgent agent;
    const OperationSummary op = operation(
        "op1", false,
        {operationItem("/x/a", 2'000, ItemAction::quarantine, ItemStatus::done, {}, "/q/a"),
         operationItem("/x/b", 3'000, ItemAction::delete_, ItemStatus::purged)});
    agent.reply("history", BMResult::History{{op}});
    agent.reply("getOperation", BMResult::Operation{op});

    auto result = runAgainst(agent, {"history"});
    EXPECT_EQ(result.status, 0);
    const Json rows = readJson(result.out);
    ASSERT_EQ(rows.array().size(), 1u);
    const Json& row = rows.array()[0];
    // A row lists summary counts and byte totals; the operation's items are not part of it.
    EXPECT_EQ(keys(row), (std::vector<std::string>{"actor", "cloudBytes", "createdAt",
                                                   "failedCount", "id", "itemCount", "purgedCount",
                                                   "quarantinedBytes", "reclaimedBytes",
                                                   "restorable", "restoredCount", "trashedBytes"}));
    EXPECT_EQ(row.find("itemCount")->integer(), 2);
    // Of the two items only /x/b is purged, so purgedCount is 1 while itemCount is 2.
    EXPECT_EQ(row.find("purgedCount")->integer(), 1);
    EXPECT_EQ(row.find("createdAt")->string(), "2025-06-15T15:06:40Z");
    EXPECT_EQ(keys(*row.find("actor")), (std::vector<std::string>{"kind", "name", "version"}));

    result = runAgainst(agent, {"history", "--human"});
    EXPECT_EQ(result.out.rfind("op1  ", 0), 0u) << result.out;
    // The purged delete counts as freed and the done quarantine as quarantined, and the undo hint
    // follows them.
    EXPECT_NE(
        result.out.find(
            "  cli   2 items \u00b7 freed 3 KB \u00b7 quarantined 2 KB  \u21a9 tidora undo op1\n"),
        std::string::npos)
        << result.out;

    // The limit plays no part in the single-operation view.
    result = runAgainst(agent, {"history", "op1", "--limit", "3", "--human"});
    EXPECT_EQ(result.status, 0);
    const auto printed = lines(result.out);
    // The detail view is a header plus one line per item, so two items give three lines.
    ASSERT_EQ(printed.size(), 3u) << result.out;
    EXPECT_EQ(printed[0].rfind("Operation op1 \u00b7 ", 0), 0u);
    EXPECT_EQ(printed[1], "  quarantine done            2 KB  /x/a");
    EXPECT_EQ(printed[2], "  delete     purged          3 KB  /x/b");
    EXPECT_EQ(agent.methods().back(), "getOperation");
    // The operation id from the command line is what the getOperation request carries.
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::GetOperation>()->operationID, "op1");

    result = runAgainst(agent, {"history", "op1", "--json"});
    // Decoding the JSON back gives an equal OperationSummary, so the single view prints the whole
    // operation.
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out), op);
}

// An agent error sends nothing to standard output, prints the agent's message after 'error: ' on
// standard error and exits with 1.
TEST(HistoryCommandThreads, UnknownOperationFails) {
    FakeAgent agent;
    agent.fail("getOperation", BMError(BMErrorCode::operationNotFound, "No operation nope"));
    const auto result = runAgainst(agent, {"history", "nope", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: No operation nope\n");
}

}  // namespace
}  // namespace tidora

// history, undo, usage, quarantine and apps run as processes against a fake agent: what each
// sends, what it prints in text and JSON, and the agent's errors.

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::operation;
using testing::operationItem;
using testing::runAgainst;

// The arguments of the index-th request when it was that method.
template <class Case>
std::optional<Case> sent(const FakeAgent& agent, std::size_t index = 0) {
    // auto drops any reference, so this is a local copy: the bounds check and the lookup see the
    // same list.
    const auto requests = agent.requests();
    // An index past the end gives nullopt rather than throwing, so a test can ASSERT_TRUE that the
    // request exists.
    if (index >= requests.size()) return std::nullopt;
    // get<Case>() returns null when the request was another method, which also ends as nullopt.
    if (const Case* method = requests[index].method.get<Case>()) return *method;
    return std::nullopt;
}

// With no --limit the command sends 20. Empty history is a sentence in text mode and an empty
// array in JSON.
TEST(HistoryCommandThreads, EmptyHistoryInTextAndJson) {
    FakeAgent agent;
    agent.reply("history", BMResult::History{{}});
    auto result = runAgainst(agent, {"history", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "No clean operations yet.\n");
    // This is asserted first so the dereference on the next line cannot touch an empty optional.
    ASSERT_TRUE(sent<BMMethod::History>(agent));
    EXPECT_EQ(sent<BMMethod::History>(agent)->limit, 20);

    // Without --human the output is JSON. The negative limit is not checked locally and reaches
    // the agent as -4.
    result = runAgainst(agent, {"history", "--limit", "-4"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(readJson(result.out).array().empty()) << result.out;
    // Index 1 is this second run's request, because the FakeAgent keeps every request across runs.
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
    // The JSON row has exactly these twelve keys in this order; adding or renaming a field breaks
    // the comparison.
    EXPECT_EQ(keys(row), (std::vector<std::string>{"actor", "cloudBytes", "createdAt", "failedCount", "id", "itemCount",
                                                   "purgedCount", "quarantinedBytes", "reclaimedBytes", "restorable",
                                                   "restoredCount", "trashedBytes"}));
    // itemCount counts both items, while purgedCount counts only the one whose status is purged.
    EXPECT_EQ(row.find("itemCount")->integer(), 2);
    EXPECT_EQ(row.find("purgedCount")->integer(), 1);
    // Dates are written as UTC ISO 8601 strings in whole seconds with a Z suffix.
    EXPECT_EQ(row.find("createdAt")->string(), "2025-06-15T15:06:40Z");
    EXPECT_EQ(keys(*row.find("actor")), (std::vector<std::string>{"kind", "name", "version"}));

    result = runAgainst(agent, {"history", "--human"});
    // rfind(prefix, 0) == 0 is a starts-with check.
    EXPECT_EQ(result.out.rfind("op1  ", 0), 0u) << result.out;
    // "freed 3 KB" comes from the deleted 3,000-byte item and "quarantined 2 KB" from the
    // quarantined 2,000-byte one, so the two totals are kept apart.
    EXPECT_NE(result.out.find("  cli   2 items \u00b7 freed 3 KB \u00b7 quarantined 2 KB  \u21a9 tidora undo op1\n"),
              std::string::npos)
        << result.out;

    // The limit plays no part in the single-operation view.
    result = runAgainst(agent, {"history", "op1", "--limit", "3", "--human"});
    EXPECT_EQ(result.status, 0);
    const auto printed = lines(result.out);
    // The output is one header line plus one line per item.
    ASSERT_EQ(printed.size(), 3u) << result.out;
    EXPECT_EQ(printed[0].rfind("Operation op1 \u00b7 ", 0), 0u);
    // Action and status are padded to fixed columns, the size is right-aligned, and the path comes
    // last.
    EXPECT_EQ(printed[1], "  quarantine done            2 KB  /x/a");
    EXPECT_EQ(printed[2], "  delete     purged          3 KB  /x/b");
    // Giving an id switches the command from history to getOperation.
    EXPECT_EQ(agent.methods().back(), "getOperation");
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::GetOperation>()->operationID, "op1");

    result = runAgainst(agent, {"history", "op1", "--json"});
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out), op);
}

// In text mode an agent error exits 1, prints nothing on stdout, and writes the agent's message
// after "error: " on stderr.
TEST(HistoryCommandThreads, UnknownOperationFails) {
    FakeAgent agent;
    agent.fail("getOperation", BMError(BMErrorCode::operationNotFound, "No operation nope"));
    const auto result = runAgainst(agent, {"history", "nope", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: No operation nope\n");
}

// Restored paths under the fake home are shortened to ~, while others stay absolute. An item still
// marked done gets a "!" line with its message, and the count covers only the restored items.
TEST(UndoCommandThreads, ShowsWhatCameBackAndWhatStayed) {
    FakeAgent agent;
    const std::string home = agent.home().str();
    const OperationSummary restored = operation(
        "op1", false,
        {operationItem(home + "/Library/Caches/a", 1, ItemAction::quarantine, ItemStatus::restored),
         operationItem("/opt/b", 2, ItemAction::trash, ItemStatus::restored),
         operationItem(home + "/c", 3, ItemAction::quarantine, ItemStatus::done,
                       "Something already exists at the original location", "/q/c")});
    agent.reply("undo", BMResult::Operation{restored});

    auto result = runAgainst(agent, {"undo", "op1", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Restored 2 item(s):\n  ~/Library/Caches/a\n  /opt/b\n"
              "  ! ~/c: Something already exists at the original location\n");
    EXPECT_EQ(sent<BMMethod::Undo>(agent)->operationID, "op1");

    result = runAgainst(agent, {"undo", "op1"});
    EXPECT_EQ(result.status, 0);
    // JSON mode prints the agent's summary so that it decodes back to the same record.
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out), restored);

    agent.fail("undo", BMError(BMErrorCode::nothingToRestore, "Nothing to restore in op1"));
    result = runAgainst(agent, {"undo", "op1"});
    EXPECT_EQ(result.status, 1);
    // In JSON mode the error goes to stdout as an object whose code is snake_case, and the status
    // is still 1.
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "nothing_to_restore");

    // A missing operation id is a usage error.
    result = runAgainst(agent, {"undo"});
    EXPECT_EQ(result.status, 64);
}

// The name is the text after the last '/'. For a path with no '/', rfind gives npos and npos + 1
// wraps to 0, so the whole path becomes the name.
UsageNode usageNode(const std::string& path, std::int64_t size, std::size_t children) {
    UsageNode node{path.substr(path.rfind('/') + 1), path, size, 10, true, false, std::nullopt};
    std::vector<UsageNode> list;
    // Each child gets a quarter of the parent's size: with 4,000 bytes, each of four children has
    // 1,000.
    for (std::size_t i = 0; i < children; ++i) {
        list.push_back(UsageNode{"c" + std::to_string(i), path + "/c" + std::to_string(i), size / 4, 1, false, false,
                                 std::nullopt});
    }
    // Assigning after the loop makes children present even when the count is zero, as an empty
    // list rather than nullopt.
    node.children = std::move(list);
    return node;
}

// Text mode prints "Measuring <path>…" before asking the agent, so that line stays on stdout when
// the agent then refuses.
TEST(UsageCommandThreads, AgentRefusalsAfterTheMeasuringLine) {
    FakeAgent agent;
    // The handler refuses /etc with a scope message and treats every other path as missing.
    agent.on("diskUsage", [](const BMMethod& method) {
        const std::string& path = method.get<BMMethod::DiskUsage>()->path;
        if (path == "/etc") {
            return BMOutcome::failure(
                BMError(BMErrorCode::invalidRequest, "Disk usage is available for your home folder and /Applications"));
        }
        return BMOutcome::failure(BMError(BMErrorCode::invalidRequest, path + " does not exist"));
    });
    auto result = runAgainst(agent, {"usage", "/etc", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Measuring /etc\u2026\n");
    EXPECT_EQ(result.err, "error: Disk usage is available for your home folder and /Applications\n");

    result = runAgainst(agent, {"usage", "~/nope", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Measuring ~/nope\u2026\n");
    EXPECT_EQ(result.err, "error: ~/nope does not exist\n");
    // The path goes out as typed, with ~ not expanded.
    EXPECT_EQ(sent<BMMethod::DiskUsage>(agent, 1)->path, "~/nope");

    // JSON mode puts the error object on stdout with nothing before it, or the parse would fail.
    result = runAgainst(agent, {"usage", "/etc", "--json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readJson(result.out).find("error")->find("message")->string(),
              "Disk usage is available for your home folder and /Applications");
}

// The default path is "~". With --top 2, two children are shown and the rest collapse into "… 2
// more".
TEST(UsageCommandThreads, HomeByDefaultAndOnlyTheTopChildren) {
    FakeAgent agent;
    const std::string home = agent.home().str();
    agent.reply("diskUsage", BMResult::Usage{usageNode(home, 4'000, 4)});

    auto result = runAgainst(agent, {"usage", "--top", "2", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(sent<BMMethod::DiskUsage>(agent)->path, "~");
    // Each bar is 32 cells wide. A child holding 1,000 of the 4,000 bytes fills 1,000/4,000 × 32 =
    // 8 of them.
    EXPECT_EQ(lines(result.out),
              (std::vector<std::string>{
                  "Measuring ~\u2026", home + "  4 KB  (10 files)", "",
                  "        1 KB  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588                        c0",
                  "        1 KB  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588                        c1",
                  "  \u2026 2 more"}));

    // A negative --top is not rejected; here the JSON keeps exactly one child.
    result = runAgainst(agent, {"usage", "--top", "-3"});
    EXPECT_EQ(result.status, 0);
    const UsageNode printed = BMCoding::decoder().decode<UsageNode>(result.out);
    ASSERT_TRUE(printed.children);
    ASSERT_EQ(printed.children->size(), 1u);
    EXPECT_EQ((*printed.children)[0].name, "c0");
    // JSON mode prints no measuring line, since it would break the document.
    EXPECT_EQ(result.out.find("Measuring"), std::string::npos);
}

TEST(QuarantineCommandThreads, EmptyAndLargestFirst) {
    FakeAgent agent;
    agent.reply("listQuarantine", BMResult::Quarantine{{}});
    auto result = runAgainst(agent, {"quarantine", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Quarantine is empty.\n");
    result = runAgainst(agent, {"quarantine"});
    EXPECT_TRUE(readJson(result.out).array().empty());

    const Date at = Date::fromSecondsSince1970(1'750'000'000);
    const std::vector<QuarantinedItem> items{
        {"op1", "a", "/x/small", CleanCategory::logs, 5'000'000, at, at.addingSeconds(604'800)},
        {"op2", "b", "/x/large", CleanCategory::developer, 2'000'000'000, at, at.addingSeconds(604'800)},
    };
    agent.reply("listQuarantine", BMResult::Quarantine{items});
    result = runAgainst(agent, {"quarantine", "--human"});
    const auto printed = lines(result.out);
    ASSERT_EQ(printed.size(), 4u) << result.out;
    // 2,005,000,000 bytes in total, shown in decimal GB to two places.
    EXPECT_EQ(printed[0], "2.01 GB in 2 item(s)");
    EXPECT_NE(printed[2].find("  op op2  /x/large"), std::string::npos) << printed[2];
    EXPECT_NE(printed[3].find("  op op1  /x/small"), std::string::npos) << printed[3];

    result = runAgainst(agent, {"quarantine", "--json"});
    // Only the text view is re-sorted; JSON must decode to the list exactly as the agent sent it.
    EXPECT_EQ(BMCoding::decoder().decode<std::vector<QuarantinedItem>>(result.out), items) << "the agent's order";
    EXPECT_EQ(runAgainst(agent, {"quarantine", "extra"}).status, 64);
}

// The bundle id is built before name is moved from, and the path reads app.name after the move, so
// these lines must stay in this order.
InstalledApp installed(std::string name, std::optional<std::int64_t> size, std::optional<double> daysAgo, bool running) {
    InstalledApp app;
    app.bundleID = "com.example." + name;
    app.name = std::move(name);
    app.path = "/Applications/" + app.name + ".app";
    app.sizeBytes = size;
    // lastUsed is set daysAgo days before the real current time; with no daysAgo it stays unset.
    if (daysAgo) app.lastUsed = Date::now().addingSeconds(-*daysAgo * 86'400);
    app.isRunning = running;
    app.canUninstall = true;
    return app;
}

// Decodes the JSON list and joins the app names with single spaces, in the order printed.
std::string names(const std::string& document) {
    std::string text;
    for (const auto& app : BMCoding::decoder().decode<std::vector<InstalledApp>>(document)) {
        text += (text.empty() ? "" : " ") + app.name;
    }
    return text;
}

// "size" sorts largest first, with ties such as Week and Open (both 9,000) in the agent's order
// and unknown sizes last. "last-used" puts unknown first, then the oldest. --unused-days 30 drops
// Week (7 days) and the running Open despite its 400 days.
TEST(AppsCommandThreads, SortsFiltersAndAsksForSizes) {
    FakeAgent agent;
    agent.reply("listApps", BMResult::Apps{{installed("Month", 1'000, 31, false), installed("Week", 9'000, 7, false),
                                            installed("Unknown", std::nullopt, std::nullopt, false),
                                            installed("Open", 9'000, 400, true)}});
    const struct {
        std::vector<std::string> args;
        const char* names;
    } cases[] = {
        {{"apps"}, "Month Week Unknown Open"},
        {{"apps", "--sort", "size"}, "Week Open Month Unknown"},
        {{"apps", "--sort", "last-used"}, "Unknown Open Month Week"},
        {{"apps", "--unused-days", "30"}, "Month Unknown"},
        {{"apps", "--unused-days", "30", "--sort", "last-used"}, "Unknown Month"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto result = runAgainst(agent, c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(names(result.out), c.names);
    }
    // The first request shows the defaults: sizes asked for, Apple apps not.
    EXPECT_EQ(agent.requests().front().method.get<BMMethod::ListApps>()->options, (AppListOptions{true, false}));

    auto result = runAgainst(agent, {"apps", "--no-sizes", "--apple", "--human"});
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::ListApps>()->options, (AppListOptions{false, true}));
    const auto printed = lines(result.out);
    // The output is a header, four rows, a blank line and the count line.
    ASSERT_EQ(printed.size(), 7u) << result.out;
    EXPECT_EQ(printed[0], "  NAME                           VERSION            SIZE  LAST USED      NOTES");
    EXPECT_EQ(printed[1].rfind("  Month ", 0), 0u) << "the agent's order";
    // A missing version, size or date shows as "-" or "unknown".
    EXPECT_EQ(printed[3], "  Unknown                        -                     -  unknown        ");
    // A running app shows "now" as last used and "running" as its note, whatever its stored date.
    EXPECT_EQ(printed[4].substr(printed[4].size() - 24), "  now            running");
    EXPECT_EQ(printed[5], "");
    EXPECT_EQ(printed[6], "4 apps");

    result = runAgainst(agent, {"apps", "--unused-days", "30", "--human"});
    // The filter leaves Month (1,000 bytes) and Unknown (no size), so the total is 1 KB.
    EXPECT_EQ(lines(result.out).back(), "2 apps \u00b7 1 KB");

    // Sort names are case-sensitive and --unused-days must be a number; either mistake exits 64.
    for (const char* bad : {"--sort=Size", "--unused-days=soon"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(runAgainst(agent, {"apps", bad}).status, 64);
    }

    agent.reply("listApps", BMResult::Apps{{}});
    result = runAgainst(agent, {"apps", "--human"});
    // An empty list still prints the header, and zero bytes is worded "Zero KB".
    EXPECT_EQ(lines(result.out), (std::vector<std::string>{
                                     "  NAME                           VERSION            SIZE  LAST USED      NOTES", "",
                                     "0 apps \u00b7 Zero KB"}));
    result = runAgainst(agent, {"apps"});
    EXPECT_TRUE(readJson(result.out).array().empty());
}

}  // namespace
}  // namespace tidora

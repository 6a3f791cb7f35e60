// The assistant server in this process over pipes, against a fake agent: who the agent sees as the
// caller, what each read-only tool asks the agent and what it answers, and calls that overlap.

#include <gtest/gtest.h>

#include "McpHarness.h"
#include "Support/Records.h"
#include "Support/ScopedEnv.h"
#include "Support/ToolOutput.h"
#include "ToolHelpers.h"
#include "tidora/MCP/MCPCatalog.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::InProcessServer;
using testing::keys;
using testing::payload;
using testing::planItem;
using testing::sent;
using testing::texts;

// The caller of every request the agent got, in order.
std::vector<ClientInfo> callers(const FakeAgent& agent) {
    // Copies the client of each recorded request in arrival order, so a test can read back() to
    // see who made the most recent call.
    std::vector<ClientInfo> seen;
    for (const auto& request : agent.requests()) seen.push_back(request.client);
    return seen;
}

// Doctor is made to fail, so get_status gets no health report here. The test checks only which
// caller the agent records, not the answer.
TEST(MCPServerThreads, TheAgentSeesTheAssistantAsTheCaller) {
    FakeAgent agent;
    agent.fail("doctor", BMError(BMErrorCode::timeout, "slow"));
    InProcessServer server(agent);

    // No initialize has been sent yet, so the caller recorded for this call must be the built-in
    // default.
    server.call("get_status");
    EXPECT_EQ(callers(agent).back(), (ClientInfo{ClientKind::mcp, "mcp-client", "0.1.0"}));
    // An initialize without a clientInfo object leaves the default caller.
    (void)server.ask(testing::request(Json(std::int64_t{100}), "initialize",
                                      Json(Json::Object{{"protocolVersion", Json("2025-06-18")}})));
    // This default must also survive the initialize above, which has no clientInfo.
    server.call("get_status");
    EXPECT_EQ(callers(agent).back(), (ClientInfo{ClientKind::mcp, "mcp-client", "0.1.0"}));

    // Sixty is the longest name kept whole. The third case shows a longer name cut to sixty
    // characters plus an ellipsis, and a version cut to thirty plus an ellipsis.
    const std::string sixty(60, 'c');
    const struct {
        std::string name;
        std::string version;
        ClientInfo seen;
    } cases[] = {
        {"Claude Code", "2.1.0", {ClientKind::mcp, "Claude Code", "2.1.0"}},
        {sixty, "", {ClientKind::mcp, sixty, ""}},
        {sixty + "x",
         std::string(31, 'v'),
         {ClientKind::mcp, sixty + "\u2026", std::string(30, 'v') + "\u2026"}},
        {"Co\ndex\u202e", "1", {ClientKind::mcp, "Codex", "1"}},
        {"\u200b\u200d\t\u2066", "1", {ClientKind::mcp, "mcp-client", "1"}},
        {"", "9", {ClientKind::mcp, "mcp-client", "9"}},
    };
    // Each initialize needs its own request id, so ++id gives 1, 2, 3 … across the cases.
    std::int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = server.ask(testing::initializeRequest(++id, c.name, c.version));
        // The server names itself "tidora" whatever name the client gave.
        EXPECT_EQ(answer.find("result")->find("serverInfo")->find("name")->string(), "tidora");
        server.call("get_status");
        // Calling get_status right after each initialize shows the caller that the agent sees from
        // then on.
        EXPECT_EQ(callers(agent).back(), c.seen);
    }
}

// Each case sends one scan, and the scan options the agent received are compared field by field.
TEST(MCPServerThreads, ScanSendsTheOptionsTheArgumentsAskFor) {
    FakeAgent agent;
    agent.reply("scan", BMResult::Plan{testing::threeItemPlan()});
    InProcessServer server(agent);
    // When largeFilesMinMB is given without categories, large files are added to the agent's
    // default categories.
    const std::vector<CleanCategory> defaults = ScanOptions::defaultCategories();
    const auto withLarge = [](std::vector<CleanCategory> categories) {
        categories.push_back(CleanCategory::largeFiles);
        return categories;
    };
    // The cases show how categories are read. Unknown names and wrong case ("nope", "Logs") are
    // dropped, duplicates and order are kept, and a list with no known name leaves categories
    // unset rather than empty. A bare string counts as a one-item list. largeFilesMinMB uses
    // decimal megabytes and cuts off any fraction, so 500 gives 500,000,000 and -2.5 gives
    // -2,000,000. It appends large_files even when that category is already listed. A string "500"
    // or a numeric rescanPlanId is ignored, while an empty string rescanPlanId is passed through.
    const struct {
        const char* arguments;
        std::optional<std::vector<CleanCategory>> categories;
        std::optional<std::int64_t> largeFileMinBytes;
        std::optional<std::int64_t> largeFileMinAgeDays;
        std::optional<std::string> basePlanID;
    } cases[] = {
        {"{}", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {R"({"categories":["logs","nope","logs","Logs"]})",
         std::vector<CleanCategory>{CleanCategory::logs, CleanCategory::logs}, std::nullopt,
         std::nullopt, std::nullopt},
        {R"({"categories":["nope"]})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {R"({"categories":"trash"})", std::vector<CleanCategory>{CleanCategory::trash},
         std::nullopt, std::nullopt, std::nullopt},
        {R"({"largeFilesMinMB":500})", withLarge(defaults), 500'000'000, std::nullopt,
         std::nullopt},
        {R"({"largeFilesMinMB":-2.5,"categories":["large_files"]})",
         std::vector<CleanCategory>{CleanCategory::largeFiles, CleanCategory::largeFiles},
         -2'000'000, std::nullopt, std::nullopt},
        {R"({"largeFilesMinMB":"500","largeFilesOlderThanDays":30})", std::nullopt, std::nullopt,
         30, std::nullopt},
        {R"({"largeFilesMinMB":9223372036854})", withLarge(defaults), 9'223'372'036'854'000'000,
         std::nullopt, std::nullopt},
        {R"({"rescanPlanId":"","categories":["logs"]})",
         std::vector<CleanCategory>{CleanCategory::logs}, std::nullopt, std::nullopt, ""},
        {R"({"rescanPlanId":7})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // Counts the scans sent so far. It picks the request to inspect and, at the end, proves the
    // refused call never reached the agent.
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_FALSE(testing::isError(server.call("scan", readJson(c.arguments))));
        const auto scan = sent<BMMethod::Scan>(agent, index++);
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->options.categories, c.categories);
        // The minimum item size is 1 in every case, whatever the arguments.
        EXPECT_EQ(scan->options.minSizeBytes, 1);
        EXPECT_EQ(scan->options.largeFileMinBytes, c.largeFileMinBytes);
        EXPECT_EQ(scan->options.largeFileMinAgeDays, c.largeFileMinAgeDays);
        EXPECT_EQ(scan->options.basePlanID, c.basePlanID);
    }

    // A byte count beyond 64 bits is refused before the agent is asked.
    const Json refused = server.call("scan", readJson(R"({"largeFilesMinMB":9223372036855})"));
    EXPECT_TRUE(testing::isError(refused));
    EXPECT_EQ(texts(refused).front(),
              R"({"code":"invalid_request","message":"largeFilesMinMB is too large","ok":false})");
    EXPECT_EQ(agent.requests().size(), index);
}

TEST(MCPServerThreads, ScanReportsTotalsAndTheLargestItems) {
    // With HOME at /home/u, item paths under it come back shortened to "~/…".
    const testing::ScopedEnv home("HOME", "/home/u");
    std::vector<PlanItem> items;
    // Item i has size 1,000,000 − i bytes, so item i0 is the largest. Even items are app caches
    // and odd items are logs, and every third item (i % 3 == 0) is pre-selected. That gives 60
    // items per category and 20 selected in each, because i % 6 == 0 and i % 6 == 3 each hold 20
    // values.
    for (int i = 0; i < 120; ++i) {
        items.push_back(planItem(
            "i" + std::to_string(i), "/home/u/Library/Caches/c" + std::to_string(i), 1'000'000 - i,
            i % 2 == 0 ? CleanCategory::appCaches : CleanCategory::logs, i % 3 == 0));
    }
    // Two of the three unreadable locations mention Full Disk Access. Only those two are counted,
    // and "Permission denied" is not.
    CleanPlan plan = testing::plan("p9", items,
                                   {{"/a", "Needs Full Disk Access to read"},
                                    {"/b", "Permission denied"},
                                    {"/c", "Grant Full Disk Access"}});
    FakeAgent agent;
    agent.reply("scan", BMResult::Plan{plan});
    InProcessServer server(agent);

    const Json result = server.call("scan");
    ASSERT_EQ(texts(result).size(), 2u);
    // The total is 119,992,860 bytes and the pre-selected part is 39,997,660 bytes. These are
    // rounded to "120 MB" and "40 MB".
    EXPECT_EQ(texts(result).front(), "Found 120 MB in 120 items; 40 MB pre-selected. Plan p9.");
    const Json shown = payload(result);
    EXPECT_EQ(keys(shown), (std::vector<std::string>{"categories", "expiresAt", "found",
                                                     "locationsNeedingFullDiskAccess", "next",
                                                     "planId", "preselected", "topItems"}));
    EXPECT_EQ(shown.find("expiresAt")->string(), plan.expiresAt.iso8601());
    EXPECT_EQ(shown.find("locationsNeedingFullDiskAccess")->integer(), 2);
    EXPECT_EQ(shown.find("next")->string(),
              "Show the user the pre-selected items, then call clean with planId and selected=true "
              "(or itemIds).");
    EXPECT_EQ(*shown.find("categories"),
              readJson(R"([{"category":"app_caches","items":60,"selected":"20 MB","size":"60 MB"},)"
                       R"({"category":"logs","items":60,"selected":"20 MB","size":"60 MB"}])"));
    const Json::Array& top = shown.find("topItems")->array();
    // With no top argument, fifteen items are shown, largest first.
    ASSERT_EQ(top.size(), 15u);
    EXPECT_EQ(top[0].find("id")->string(), "i0");
    EXPECT_EQ(top[0].find("path")->string(), "~/Library/Caches/c0");

    // top is an item count. Zero or negative shows none, more than 100 is capped at 100 even
    // though the plan holds 120, and 2.9 is cut to 2. The summary and the category totals stay the
    // same whatever top is.
    const struct {
        const char* arguments;
        std::size_t shown;
    } tops[] = {
        {R"({"top":0})", 0}, {R"({"top":-5})", 0}, {R"({"top":1000})", 100}, {R"({"top":2.9})", 2}};
    for (const auto& c : tops) {
        SCOPED_TRACE(c.arguments);
        const Json cut = server.call("scan", readJson(c.arguments));
        EXPECT_EQ(payload(cut).find("topItems")->array().size(), c.shown);
        EXPECT_EQ(payload(cut).find("categories")->array().size(), 2u);
        EXPECT_EQ(texts(cut).front(), "Found 120 MB in 120 items; 40 MB pre-selected. Plan p9.");
    }
}

// threeItemPlan holds log1, trash1 and big1, and only log1 is selected, as the selectedOnly case
// shows.
TEST(MCPServerThreads, PlanItemsPagesThroughTheFilteredItems) {
    FakeAgent agent;
    agent.reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
    InProcessServer server(agent);
    // total counts the items after filtering but before paging. A category with the wrong case or
    // given as an array, or a selectedOnly given as a string, is ignored and does not empty the
    // result. A negative offset becomes 0 and a limit of 0 is raised to 1. An offset past the end
    // returns no items but echoes the offset as sent.
    const struct {
        const char* arguments;
        std::int64_t total;
        std::int64_t offset;
        std::vector<std::string> ids;
    } cases[] = {
        {R"({"planId":"p1"})", 3, 0, {"log1", "trash1", "big1"}},
        {R"({"planId":"p1","category":"trash"})", 1, 0, {"trash1"}},
        {R"({"planId":"p1","category":"Trash"})", 3, 0, {"log1", "trash1", "big1"}},
        {R"({"planId":"p1","category":["trash"]})", 3, 0, {"log1", "trash1", "big1"}},
        {R"({"planId":"p1","selectedOnly":true})", 1, 0, {"log1"}},
        {R"({"planId":"p1","selectedOnly":"true"})", 3, 0, {"log1", "trash1", "big1"}},
        {R"({"planId":"p1","offset":1,"limit":1})", 3, 1, {"trash1"}},
        {R"({"planId":"p1","offset":-4,"limit":0})", 3, 0, {"log1"}},
        {R"({"planId":"p1","offset":7})", 3, 7, {}},
        {R"({"planId":"p1","limit":500})", 3, 0, {"log1", "trash1", "big1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Json shown = payload(server.call("get_plan_items", readJson(c.arguments)));
        EXPECT_EQ(keys(shown), (std::vector<std::string>{"items", "offset", "planId", "total"}));
        EXPECT_EQ(shown.find("planId")->string(), "p1");
        EXPECT_EQ(shown.find("total")->integer(), c.total);
        EXPECT_EQ(shown.find("offset")->integer(), c.offset);
        std::vector<std::string> ids;
        for (const Json& item : shown.find("items")->array())
            ids.push_back(item.find("id")->string());
        EXPECT_EQ(ids, c.ids);
    }
    // The plan id from the arguments reaches getPlan unchanged.
    EXPECT_EQ(sent<BMMethod::GetPlan>(agent)->planID, "p1");

    // No plan id: refused before the agent is asked.
    const std::size_t asked = agent.requests().size();
    // An empty string and a number both count as a missing plan id.
    for (const char* arguments : {"{}", R"({"planId":""})", R"({"planId":5})"}) {
        EXPECT_EQ(texts(server.call("get_plan_items", readJson(arguments))).front(),
                  R"({"code":"invalid_request","message":"Missing argument 'planId'","ok":false})");
    }
    EXPECT_EQ(agent.requests().size(), asked);
}

TEST(MCPServerThreads, StatusShowsHealthPermissionsAndTheHomeDisk) {
    FakeAgent agent;
    const DoctorIssue issue{"full_disk_access_missing", DoctorIssue::Severity::error, "No\taccess.",
                            std::nullopt, std::nullopt};
    // Doctor reports Full Disk Access as denied, and the default automation settings supply the
    // level, limit and Touch ID fields checked below.
    agent.reply("doctor", BMResult::Doctor{DoctorReport::make(
                              testing::agentInfo(), PermissionReport{PermissionState::denied, {}},
                              SystemInfo{}, {issue})});
    agent.reply("getAutomationSettings",
                BMResult::AutomationSettings{AutomationSettings::default_});
    // Pointing HOME at a directory the agent provides gives a real file system to measure, so the
    // disk sizes appear.
    const testing::ScopedEnv home("HOME", agent.home().str().c_str());
    InProcessServer server(agent);

    const Json shown = payload(server.call("get_status"));
    EXPECT_EQ(keys(shown),
              (std::vector<std::string>{"agentVersion", "approvalsNeedTouchID", "autoCleanLimit",
                                        "automationLevel", "diskFree", "diskTotal",
                                        "fullDiskAccess", "issues"}));
    EXPECT_EQ(shown.find("agentVersion")->string(), "0.1.0");
    EXPECT_EQ(shown.find("fullDiskAccess")->string(), "denied");
    EXPECT_EQ(shown.find("automationLevel")->string(), "with_approval");
    EXPECT_EQ(shown.find("autoCleanLimit")->string(), "50 GB");
    EXPECT_TRUE(shown.find("approvalsNeedTouchID")->boolean());
    // The tab inside the issue message is removed, not replaced by a space.
    EXPECT_EQ(*shown.find("issues"), readJson(R"(["Noaccess."])"));
    // get_status asks the agent exactly two things, in this order, and does not ask for the disk
    // sizes.
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"doctor", "getAutomationSettings"}));

    // A home whose file system cannot be asked leaves only the disk sizes out.
    const testing::ScopedEnv gone("HOME", "/nonexistent/tidora-home");
    const Json without = payload(server.call("get_status"));
    EXPECT_EQ(without.find("diskFree"), nullptr);
    EXPECT_EQ(without.find("diskTotal"), nullptr);
    EXPECT_EQ(without.find("agentVersion")->string(), "0.1.0");
}

// Makes a one-file node directly under /home/u with no children list, which is enough for a row in
// the children table.
UsageNode usageNode(std::string name, std::int64_t size, bool folder, bool isProtected = false) {
    return UsageNode{.name = name,
                     .path = "/home/u/" + name,
                     .sizeBytes = size,
                     .fileCount = 1,
                     .isDirectory = folder,
                     .isProtected = isProtected,
                     .children = std::nullopt};
}

TEST(MCPServerThreads, DiskUsageShowsTheLargestChildrenAndTheirShares) {
    const testing::ScopedEnv home("HOME", "/home/u");
    FakeAgent agent;
    // The folder reports 8 bytes. Its children are Library (3 bytes), a protected "a\nb" (1 byte)
    // and 23 empty files: 25 children in all.
    UsageNode folder{.name = "u",
                     .path = "/home/u",
                     .sizeBytes = 8,
                     .fileCount = 4,
                     .isDirectory = true,
                     .isProtected = false,
                     .children = std::vector<UsageNode>{}};
    folder.children->push_back(usageNode("Library", 3, true));
    folder.children->push_back(usageNode("a\nb", 1, false, true));
    for (int i = 0; i < 23; ++i)
        folder.children->push_back(usageNode("f" + std::to_string(i), 0, false));
    agent.reply("diskUsage", BMResult::Usage{folder});
    InProcessServer server(agent);

    // Without a path argument the agent is asked about "~".
    const Json shown = payload(server.call("disk_usage"));
    EXPECT_EQ(sent<BMMethod::DiskUsage>(agent)->path, "~");
    EXPECT_EQ(keys(shown),
              (std::vector<std::string>{"children", "files", "more", "path", "protected", "size"}));
    // The home folder itself keeps its full path here, while the file case below, which lies
    // inside home, is shown as "~/f".
    EXPECT_EQ(shown.find("path")->string(), "/home/u");
    // Twenty rows are shown by default, so 25 − 20 = 5 are counted as more.
    EXPECT_EQ(shown.find("more")->integer(), 5);
    const Json::Array& children = shown.find("children")->array();
    ASSERT_EQ(children.size(), 20u);
    // The share is the child's bytes over the folder's 8, rounded: 3/8 is 37.5%, shown as "38%".
    // The size label uses a singular for one byte.
    EXPECT_EQ(
        children[0],
        readJson(
            R"({"bytes":3,"folder":true,"name":"Library","protected":false,"share":"38%","size":"3 bytes"})"));
    // The line break in "a\nb" is removed from the shown name, and 1/8 = 12.5% rounds to "13%".
    EXPECT_EQ(
        children[1],
        readJson(
            R"({"bytes":1,"folder":false,"name":"ab","protected":true,"share":"13%","size":"1 byte"})"));

    // A top of zero or less still shows one row. A top above the child count shows all 25 with
    // nothing more, and a string top keeps the default of 20. The path is passed on as given, even
    // when empty, and a non-string path falls back to "~". The agent returns the same folder every
    // time, so only the cut and the requested path change.
    const struct {
        const char* arguments;
        const char* path;
        std::size_t rows;
    } cases[] = {{R"({"top":0,"path":"~/Library"})", "~/Library", 1},
                 {R"({"top":-3,"path":""})", "", 1},
                 {R"({"top":500,"path":7})", "~", 25},
                 {R"({"top":"3"})", "~", 20}};
    // Request 0 was the first disk_usage call, so these cases start at 1.
    std::size_t index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Json cut = payload(server.call("disk_usage", readJson(c.arguments)));
        EXPECT_EQ(cut.find("children")->array().size(), c.rows);
        EXPECT_EQ(cut.find("more")->integer(), static_cast<std::int64_t>(25 - c.rows));
        EXPECT_EQ(sent<BMMethod::DiskUsage>(agent, index++)->path, c.path);
    }

    // A file, or a folder of no size.
    UsageNode file = usageNode("f", 0, false);
    // This reply replaces the folder reply for later diskUsage requests.
    agent.reply("diskUsage", BMResult::Usage{file});
    // A node with no children list gives an empty children array and more of 0. Zero bytes is
    // shown as "Zero KB".
    EXPECT_EQ(
        payload(server.call("disk_usage")),
        readJson(
            R"({"children":[],"files":1,"more":0,"path":"~/f","protected":false,"size":"Zero KB"})"));
}

TEST(MCPServerThreads, ExplainItemTellsEverythingKnownOfOneItem) {
    const testing::ScopedEnv home("HOME", "/home/u");
    // The confirm autonomy is what makes needsApproval true in the answer below.
    PlanItem item = planItem("abc", "/home/u/Downloads/x.dmg", 2'000, CleanCategory::installers,
                             false, Autonomy::confirm);
    item.tier = CleanTier::review;
    item.defaultAction = ItemAction::cloud;
    PlanItem bare = planItem("def", "/home/u/y", 5, CleanCategory::logs);
    // This rule id matches no rule that listRules returns, so its description comes back empty.
    bare.ruleID = "no-such-rule";
    bare.lastModified = std::nullopt;
    // 1,700,000,000 seconds after 1970 is 2023-11-14T22:13:20Z, shown as an ISO 8601 string.
    item.lastModified = Date::fromSecondsSince1970(1'700'000'000);
    item.runningApp = "com.example.app";
    item.ownerBundleID = "com.example.owner";
    item.learning = LearningNote{LearningNote::Source::learnedRule, 2, 1, 0.5, "Kept once."};
    FakeAgent agent;
    agent.reply("getPlan", BMResult::Plan{testing::plan("p1", {item, bare})});
    CleaningRule rule;
    rule.id = "rule";
    rule.description = "Old installers.";
    agent.reply("listRules", BMResult::Rules{{rule}});
    InProcessServer server(agent);

    const Json shown =
        payload(server.call("explain_item", readJson(R"({"planId":"p1","itemId":"abc"})")));
    // Last-modified, learning, owner and running-app fields appear only when the item has them.
    // Compare the shorter key list for "def" below.
    EXPECT_EQ(keys(shown),
              (std::vector<std::string>{"files", "item", "lastModified", "learning", "owner",
                                        "regenerable", "rule", "ruleDescription", "runningApp",
                                        "tier", "whatCleaningDoes"}));
    EXPECT_EQ(shown.find("ruleDescription")->string(), "Old installers.");
    EXPECT_EQ(shown.find("tier")->string(), "review");
    EXPECT_EQ(shown.find("lastModified")->string(), "2023-11-14T22:13:20Z");
    EXPECT_EQ(
        *shown.find("learning"),
        readJson(
            R"({"cleanedCount":2,"confidence":0.5,"keptCount":1,"source":"learned_rule","summary":"Kept once."})"));
    // The text depends on the item's default action. Cloud gives the upload text here, while the
    // plain log item gets the permanent-delete text.
    EXPECT_EQ(shown.find("whatCleaningDoes")->string(),
              "Uploaded to tdDrive, then removed from this Mac; undo downloads it back.");
    EXPECT_TRUE(shown.find("item")->find("needsApproval")->boolean());

    const Json plain =
        payload(server.call("explain_item", readJson(R"({"planId":"p1","itemId":"def"})")));
    EXPECT_EQ(keys(plain),
              (std::vector<std::string>{"files", "item", "regenerable", "rule", "ruleDescription",
                                        "tier", "whatCleaningDoes"}));
    EXPECT_EQ(plain.find("rule")->string(), "no-such-rule");
    EXPECT_EQ(plain.find("ruleDescription")->string(), "");
    EXPECT_EQ(plain.find("whatCleaningDoes")->string(),
              "Deleted permanently; the app or tool rebuilds it when needed.");

    // Item ids are matched exactly, so "ABC" does not find "abc".
    EXPECT_EQ(
        texts(server.call("explain_item", readJson(R"({"planId":"p1","itemId":"ABC"})"))).front(),
        R"({"code":"item_not_in_plan","message":"Item ABC is not in plan p1","ok":false})");
    // The plan is asked for before the item id is read.
    agent.fail("getPlan", BMError(BMErrorCode::planNotFound, "Plan zz not found."));
    // The call has no itemId, yet the agent is still asked once and its plan_not_found error comes
    // back word for word.
    const std::size_t before = agent.requests().size();
    EXPECT_EQ(texts(server.call("explain_item", readJson(R"({"planId":"zz"})"))).front(),
              R"({"code":"plan_not_found","message":"Plan zz not found.","ok":false})");
    EXPECT_EQ(agent.requests().size(), before + 1);
}

// A running app cannot be uninstalled and carries a blocker message. Other apps can be uninstalled
// and have none.
InstalledApp app(std::string name, std::optional<std::int64_t> size, bool running = false) {
    InstalledApp made;
    made.name = std::move(name);
    made.path = "/Applications/" + made.name + ".app";
    made.sizeBytes = size;
    made.isRunning = running;
    made.canUninstall = !running;
    if (running) made.uninstallBlocker = "It is running.";
    return made;
}

TEST(MCPServerThreads, ListAppsFiltersSortsAndCuts) {
    FakeAgent agent;
    InstalledApp used = app("Used", 10);
    used.lastUsed = Date::now();
    used.bundleID = "com.example.used";
    used.version = "1.2";
    // Sizes are Beta 300, the long Z name 20, Used 10 and Alpha unknown. The Z name is 81
    // characters, one over the 80 the list shows.
    agent.reply("listApps", BMResult::Apps{{app("Alpha", std::nullopt), app("Beta", 300, true),
                                            used, app(std::string(81, 'Z'), 20)}});
    InProcessServer server(agent);

    // Only the first five bytes of each name are compared, so the cut Z name matches a run of five
    // Zs.
    const auto names = [&](const char* arguments) {
        std::vector<std::string> out;
        const Json rows = payload(server.call("list_apps", readJson(arguments)));
        for (const Json& row : rows.array()) {
            out.push_back(row.find("name")->string().substr(0, 5));
        }
        return out;
    };
    const std::string cut = std::string(5, 'Z');
    // The default order is by size, largest first, with the app of unknown size last.
    EXPECT_EQ(names("{}"), (std::vector<std::string>{"Beta", cut, "Used", "Alpha"}));
    EXPECT_EQ(names(R"({"sort":"name"})"),
              (std::vector<std::string>{"Alpha", "Beta", "Used", cut}));
    // A sort value in the wrong case is treated like no sort at all.
    EXPECT_EQ(names(R"({"sort":"Name"})"), names("{}"));
    // Apps without a last-use date come before the one used now.
    EXPECT_EQ(names(R"({"sort":"last-used"})"),
              (std::vector<std::string>{"Alpha", "Beta", cut, "Used"}));
    // Without a last-use date (always here) an app counts as unused; running ones never do.
    EXPECT_EQ(names(R"({"unusedDays":30})"), (std::vector<std::string>{cut, "Alpha"}));
    // A limit of 0 is raised to 1, leaving only the largest app.
    EXPECT_EQ(names(R"({"limit":0})"), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(sent<BMMethod::ListApps>(agent)->options,
              (AppListOptions{.includeSizes = true, .includeApple = false}));

    const Json rows = payload(server.call("list_apps", readJson(R"({"sort":"name"})")));
    // A field the app lacks, such as size, is left out of its row. An unknown last use is shown as
    // "unknown".
    EXPECT_EQ(
        rows.array()[0],
        readJson(R"({"canUninstall":true,"lastUsed":"unknown","name":"Alpha","running":false})"));
    EXPECT_EQ(
        rows.array()[1],
        readJson(R"({"blocker":"It is running.","canUninstall":false,"lastUsed":"running now",)"
                 R"("name":"Beta","running":true,"size":"300 bytes"})"));
    EXPECT_EQ(rows.array()[2].find("lastUsed")->string(), used.lastUsed->iso8601());
    EXPECT_EQ(rows.array()[2].find("bundleId")->string(), "com.example.used");
    // Eighty Zs and an ellipsis.
    EXPECT_EQ(rows.array()[3].find("name")->string(), std::string(80, 'Z') + "\u2026");
}

TEST(MCPServerThreads, HistoryShowsOperationsByWhoMadeThem) {
    FakeAgent agent;
    OperationSummary done = testing::operation(
        "op1", false,
        {testing::operationItem("/a", 1'500, ItemAction::delete_, ItemStatus::done),
         testing::operationItem("/b", 2'000, ItemAction::quarantine, ItemStatus::done),
         testing::operationItem("/c", 1, ItemAction::quarantine, ItemStatus::skipped)});
    // The newline is removed and the name is cut to sixty characters: "Claude" plus 54 "c", then
    // an ellipsis. The label is prefixed with the client kind.
    done.actor = ClientInfo{ClientKind::mcp, "Claude\n" + std::string(60, 'c'), "1"};
    done.restorable = true;
    agent.reply("history", BMResult::History{{done}});
    InProcessServer server(agent);

    const Json rows = payload(server.call("history"));
    // items counts all three entries, the skipped one included.
    EXPECT_EQ(rows,
              readJson(R"([{"by":"mcp:Claude)" + std::string(54, 'c') + "\u2026" +
                       R"(","canUndo":true,"date":"2025-06-15T15:06:40Z","freed":"2 KB","items":3,)"
                       R"("operationId":"op1","quarantined":"2 KB","restored":0}])"));
    // The limit sent to the agent defaults to 10, is raised from 0 to 1, is capped at 100, and a
    // string limit keeps the default.
    const struct {
        const char* arguments;
        std::int64_t asked;
    } cases[] = {
        {"{}", 10}, {R"({"limit":0})", 1}, {R"({"limit":500})", 100}, {R"({"limit":"5"})", 10}};
    // Request 0 was the call without arguments above.
    std::size_t index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        server.call("history", readJson(c.arguments));
        EXPECT_EQ(sent<BMMethod::History>(agent, index++)->limit, c.asked);
    }
}

TEST(MCPServerThreads, QuarantineCountsEveryItemAndShowsAtMostFiveThousand) {
    const testing::ScopedEnv home("HOME", "/home/u");
    FakeAgent agent;
    agent.reply("listQuarantine", BMResult::Quarantine{{}});
    InProcessServer server(agent);
    // Even an empty quarantine gets a summary line, followed by an empty JSON array.
    Json empty = server.call("list_quarantine");
    EXPECT_EQ(
        texts(empty),
        (std::vector<std::string>{
            "Zero KB in 0 quarantined item(s); it still takes disk space until deleted.", "[]"}));

    std::vector<QuarantinedItem> items;
    // 1,750,000,000 seconds after 1970 is 2025-06-15T15:06:40Z, which the rows show as
    // deletedForGoodOn.
    const Date purge = Date::fromSecondsSince1970(1'750'000'000);
    for (int i = 0; i < 5'002; ++i) {
        items.push_back(
            QuarantinedItem{.operationID = "op" + std::to_string(i % 3),
                            .itemID = std::to_string(i),
                            .path = i == 0 ? "/home/u/Library/Logs/x" : "/srv/" + std::to_string(i),
                            .category = CleanCategory::logs,
                            .sizeBytes = 1'000,
                            .quarantinedAt = purge,
                            .purgeAt = purge});
    }
    // Adding 1,000 bytes for each other item to the int64 maximum would overflow. The total
    // saturates instead, shown as "9,223.37 PB".
    items[1].sizeBytes = std::numeric_limits<std::int64_t>::max();
    agent.reply("listQuarantine", BMResult::Quarantine{items});
    const Json many = server.call("list_quarantine");
    // The total stops at the largest count instead of wrapping round.
    EXPECT_EQ(texts(many).front(),
              "9,223.37 PB in 5002 quarantined item(s); it still takes disk space until deleted.");
    const Json rows = payload(many);
    // Only 5,000 rows are shown, but the summary still counts all 5,002 items.
    ASSERT_EQ(rows.array().size(), 5'000u);
    EXPECT_EQ(rows.array()[0],
              readJson(R"({"deletedForGoodOn":"2025-06-15T15:06:40Z","operationId":"op0",)"
                       R"("path":"~/Library/Logs/x","size":"1 KB"})"));
    // Rows keep the agent's order, so the last shown row is item 4999.
    EXPECT_EQ(rows.array()[4'999].find("path")->string(), "/srv/4999");
}

TEST(MCPServerThreads, UnknownToolsAreInvalidRequests) {
    FakeAgent agent;
    InProcessServer server(agent);
    // Tool names are matched exactly: a capital letter, a trailing space or an empty name are all
    // unknown. The message repeats the name as sent.
    for (const char* name : {"Get_status", "get_status ", ""}) {
        SCOPED_TRACE(name);
        const Json result = server.call(name);
        EXPECT_TRUE(testing::isError(result));
        EXPECT_EQ(
            texts(result),
            (std::vector<std::string>{R"({"code":"invalid_request","message":"Unknown tool )" +
                                      std::string(name) + R"(","ok":false})"}));
    }
    // None of the unknown tools reached the agent.
    EXPECT_TRUE(agent.requests().empty());
}

TEST(MCPServerThreads, ListsIgnoreCursors) {
    FakeAgent agent;
    InProcessServer server(agent);
    // The cursor is ignored, so the whole catalog comes back with no nextCursor.
    const Json tools =
        server.ask(testing::request(Json(1), "tools/list", readJson(R"({"cursor":"next"})")));
    EXPECT_EQ(tools.find("result")->find("tools")->array(), mcp::MCPCatalog::tools());
    EXPECT_EQ(tools.find("result")->find("nextCursor"), nullptr);
    const Json prompts = server.ask(testing::request(Json(2), "prompts/list"));
    EXPECT_EQ(prompts.find("result")->find("prompts")->array().size(), 3u);
}

TEST(MCPServerThreads, OverlappingCallsAreBothAnswered) {
    // HoldingAgent keeps the getPlan request waiting until release() is opened, and answers other
    // methods straight away.
    testing::HoldingAgent agent("getPlan", BMResult::Plan{testing::threeItemPlan()});
    agent.reply("history", BMResult::History{{}});
    InProcessServer server(agent);

    // send does not wait for an answer, so the call stays pending while the test goes on.
    server.send(testing::toolCall(1, "get_plan_items", readJson(R"({"planId":"p1"})")));
    // Waiting until getPlan has reached the agent ensures the second call starts while the first
    // is really blocked. Otherwise the history call could be answered first without any overlap.
    agent.arrived().wait();
    // The first call is held in the agent; the second is answered meanwhile.
    const Json second = server.ask(testing::toolCall(2, "history"));
    EXPECT_EQ(second.find("id")->integer(), 2);
    EXPECT_EQ(texts(*second.find("result")), (std::vector<std::string>{"[]"}));
    agent.release().open();
    // Once released, the held call is answered with its own id, 1, after the answer to call 2.
    const Json first = server.receive();
    EXPECT_EQ(first.find("id")->integer(), 1);
    EXPECT_EQ(payload(*first.find("result")).find("total")->integer(), 3);
}

}  // namespace
}  // namespace tidora

// The assistant server's tools that change the disk or the user's rules, in this process against a
// fake agent: which items clean and uninstall_app choose, the wait for the user's approval and the
// texts that tell the assistant what happened, undo, the rules and what was learned.

#include <gtest/gtest.h>

#include "McpHarness.h"
#include "Support/Records.h"
#include "Support/ScopedEnv.h"
#include "Support/ToolOutput.h"
#include "ToolHelpers.h"
#include "tidora/MCP/MCPOperation.h"
#include "tidora/MCP/MCPTools.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::InProcessServer;
using testing::payload;
using testing::planItem;
using testing::texts;

// The arguments of every request of that method the agent got, in order.
template <class Case>
std::vector<Case> allSent(const FakeAgent& agent) {
    // Collects copies of the matching requests in the order the agent recorded them.
    std::vector<Case> found;
    for (const auto& request : agent.requests()) {
        // get<Case>() gives a pointer only when this request's method is of the asked kind, so
        // every other request is skipped.
        if (const Case* method = request.method.get<Case>()) found.push_back(*method);
    }
    return found;
}

// Builds the exact text of an error result: a compact JSON object with keys sorted as code,
// message, ok. The message is pasted in without escaping, so callers pass it already in its
// JSON-escaped form.
std::string errorText(BMErrorCode code, const std::string& message) {
    return R"({"code":")" + std::string(code.raw()) + R"(","message":")" + message +
           R"(","ok":false})";
}

// A real operation with one deleted item of 1,000 bytes. Its summary reads "Cleaned 1 item(s),
// freed 1 KB", which shows that 1,000 bytes count as 1 KB.
OperationSummary cleaned() {
    return testing::operation(
        "op1", false,
        {testing::operationItem("/var/log/a", 1'000, ItemAction::delete_, ItemStatus::done)});
}

// Selection rules, as shown by the cases against the three-item plan. selected=true picks only
// log1. Agent-selected items come before explicit ids, and category matches come before ids.
// itemIds may be a single string. Category names must match in case, and unknown categories are
// dropped quietly. An unrecognised mode, by its text or type, falls back to automatic. selected
// given as the string "true" is not a flag, so nothing is chosen.
TEST(MCPChangeThreads, CleanChoosesByIdsCategoriesAndTheAgentsSelection) {
    const std::string noneChosen = "No items chosen: pass itemIds, categories or selected=true";
    const struct {
        const char* arguments;
        std::vector<std::string> sent;
        CleanMode mode = CleanMode::automatic;
        std::string error{};
    } cases[] = {
        {R"({"planId":"p1","selected":true})", {"log1"}},
        {R"({"planId":"p1","selected":true,"itemIds":["trash1"]})", {"log1", "trash1"}},
        {R"({"planId":"p1","categories":["logs","Logs","nope"]})", {"log1"}},
        {R"({"planId":"p1","itemIds":"big1","categories":["trash"],"mode":"quarantine"})",
         {"trash1", "big1"},
         CleanMode::quarantine},
        {R"({"planId":"p1","selected":true,"mode":"Quarantine"})", {"log1"}},
        {R"({"planId":"p1","selected":true,"mode":3})", {"log1"}},
        {R"({"planId":"p1","selected":"true"})",
         {},
         CleanMode::automatic,
         errorText(BMErrorCode::invalidRequest, noneChosen)},
        {R"({"planId":"p1"})",
         {},
         CleanMode::automatic,
         errorText(BMErrorCode::invalidRequest, noneChosen)},
        // Unknown ids are named sorted, and fail even a dry run that chooses something else.
        {R"({"planId":"p1","itemIds":["zz","log1","aa"],"selected":true,"dryRun":true})",
         {},
         CleanMode::automatic,
         errorText(BMErrorCode::itemNotInPlan, "Unknown item ids: aa, zz")},
        {R"({"selected":true})",
         {},
         CleanMode::automatic,
         errorText(BMErrorCode::invalidRequest, "Missing argument 'planId'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A fresh agent and server for each case keep the recorded requests per case.
        FakeAgent agent;
        // The clean tool first fetches the plan to resolve the choice, then sends one clean
        // request. Both answers are queued before the call.
        agent.reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
        agent.reply("clean", BMResult::Operation{cleaned()});
        InProcessServer server(agent);
        const Json result = server.call("clean", readJson(c.arguments));
        const auto sent = allSent<BMMethod::Clean>(agent);
        // In every error case the failure comes before any clean request is sent. That includes
        // the dry run that names unknown ids.
        if (!c.error.empty()) {
            EXPECT_TRUE(testing::isError(result));
            EXPECT_EQ(texts(result), std::vector<std::string>{c.error});
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].request.itemIDs, c.sent);
        EXPECT_EQ(sent[0].request.mode, c.mode);
        // The server never marks a clean as confirmed by the user. Such a clean can only go
        // through the approval path.
        EXPECT_FALSE(sent[0].request.userConfirmed);
        EXPECT_EQ(texts(result).front(), "Cleaned 1 item(s), freed 1 KB.");
    }
}

// When the agent refuses a clean with confirmation_required, the server files an approval request
// instead of returning the error, unless the call was a dry run.
TEST(MCPChangeThreads, ACleanTheAgentHoldsForTheUserIsFiledForApproval) {
    FakeAgent agent;
    agent.reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
    agent.fail("clean", BMError(BMErrorCode::confirmationRequired, "needs the user"));
    agent.reply("requestApproval",
                BMResult::Approval{testing::approvalRequest("ap1", ApprovalStatus::pending)});
    agent.reply("getApproval", BMResult::Approval{testing::approvalRequest(
                                   "ap1", ApprovalStatus::completed, cleaned())});
    InProcessServer server(agent);

    // A dry run's confirmation_required is the answer itself: nothing is filed.
    const Json dry =
        server.call("clean", readJson(R"({"planId":"p1","selected":true,"dryRun":true})"));
    EXPECT_EQ(texts(dry), std::vector<std::string>{
                              errorText(BMErrorCode::confirmationRequired, "needs the user")});
    EXPECT_TRUE(allSent<BMMethod::RequestApproval>(agent).empty());

    // No wait, or a negative one: filed, and the pending result comes back without a poll.
    for (const char* wait : {"0", "-10"}) {
        SCOPED_TRACE(wait);
        const Json pending = server.call(
            "clean",
            readJson(R"({"planId":"p1","itemIds":["big1"],"note":"Line\nbreak","waitSeconds":)" +
                     std::string(wait) + "}"));
        // The quoted title comes from the agent's approval answer, "Clean 2 items", even though
        // only big1 was chosen. The text tells the assistant which approvalId to poll.
        EXPECT_EQ(texts(pending).front(),
                  "Waiting for the user to approve \"Clean 2 items\" in Tidora (Touch ID). Tell "
                  "the user, then "
                  "call check_approval with approvalId ap1.");
        EXPECT_EQ(payload(pending).find("status")->string(), "pending");
        EXPECT_TRUE(allSent<BMMethod::GetApproval>(agent).empty());
    }
    const auto filed = allSent<BMMethod::RequestApproval>(agent);
    // One approval request is filed for each of the two calls. The first one carries the note with
    // its newline stripped.
    ASSERT_EQ(filed.size(), 2u);
    EXPECT_EQ(filed[0].request.itemIDs, std::vector<std::string>{"big1"});
    EXPECT_EQ(filed[0].note, "Linebreak");
    // The server leaves the title unset and lets the agent name the request.
    EXPECT_EQ(filed[0].title, std::nullopt);

    // A wait beyond the longest is cut to it; one poll asks for at most 60 s, and a decided
    // request ends the wait.
    const Json done =
        server.call("clean", readJson(R"({"planId":"p1","itemIds":["big1"],"waitSeconds":1000})"));
    EXPECT_EQ(texts(done).front(), "Cleaned 1 item(s), freed 1 KB.");
    const auto polls = allSent<BMMethod::GetApproval>(agent);
    // The fake answers completed on the first poll, so the 1000 s wait ends after one getApproval,
    // asked with the 60 s cap.
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0], (BMMethod::GetApproval{"ap1", 60}));
    // A call without a note sends no note at all, which is not the same as the empty text that a
    // control-only note becomes below.
    EXPECT_EQ(allSent<BMMethod::RequestApproval>(agent).back().note, std::nullopt);

    // A note of 400 characters reaches the agent cut to 300; one of controls only as empty text.
    server.call("clean", readJson(R"({"planId":"p1","itemIds":["big1"],"waitSeconds":0,"note":")" +
                                  std::string(400, 'n') + R"("})"));
    // 400 'n's are cut to 300 followed by an ellipsis.
    EXPECT_EQ(allSent<BMMethod::RequestApproval>(agent).back().note,
              std::string(300, 'n') + "\u2026");
    server.call("clean",
                readJson(R"({"planId":"p1","itemIds":["big1"],"waitSeconds":0,"note":"\t\n"})"));
    EXPECT_EQ(allSent<BMMethod::RequestApproval>(agent).back().note, "");
}

TEST(MCPChangeThreads, ApprovalResultsTellTheAssistantWhatToDoNext) {
    OperationSummary dry = testing::operation("op2", true, {});
    ApprovalRequest longTitle = testing::approvalRequest("ap1", ApprovalStatus::pending);
    // A 150-character title is shown cut to 120 followed by an ellipsis, as the first case
    // expects.
    longTitle.title = std::string(150, 't');
    const struct {
        ApprovalRequest request;
        std::string text;
    } cases[] = {
        {longTitle, "Waiting for the user to approve \"" + std::string(120, 't') +
                        "\u2026\" in Tidora (Touch ID). Tell the user, then call check_approval "
                        "with approvalId ap1."},
        {testing::approvalRequest("ap1", ApprovalStatus::denied),
         "The user denied the request. Do not retry unless the user asks."},
        {testing::approvalRequest("ap1", ApprovalStatus::expired),
         "Nobody approved the request in time."},
        {testing::approvalRequest("ap1", ApprovalStatus::completed), "Approved and done."},
        {testing::approvalRequest("ap1", ApprovalStatus::completed, dry),
         "Dry run: 0 item(s) would be cleaned."},
        {testing::approvalRequest("ap1", ApprovalStatus::failed),
         "Approved, but cleaning failed: "},
        {testing::approvalRequest("ap1", ApprovalStatus::failed, std::nullopt, "disk\nfull"),
         "Approved, but cleaning failed: diskfull"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json result = mcp::MCPTools::approvalResult(c.request).toJson();
        // None of these are error results, even when the request was denied or expired: the
        // outcome is reported as text to act on.
        EXPECT_FALSE(testing::isError(result));
        EXPECT_EQ(texts(result).front(), c.text);
    }
    // The payload has sorted keys approvalId, size, status and title. The size and title come from
    // the approval request itself.
    const Json completed = payload(
        mcp::MCPTools::approvalResult(testing::approvalRequest("ap1", ApprovalStatus::completed))
            .toJson());
    EXPECT_EQ(
        completed,
        readJson(
            R"({"approvalId":"ap1","size":"1.5 MB","status":"completed","title":"Clean 2 items"})"));

    // check_approval asks once, its wait bounded.
    FakeAgent agent;
    agent.reply("getApproval",
                BMResult::Approval{testing::approvalRequest("ap1", ApprovalStatus::denied)});
    InProcessServer server(agent);
    // Each check_approval call sends exactly one getApproval. With no wait given it asks for 30 s,
    // 500 s is cut to 120 s, and -1 is raised to 0.
    for (const char* arguments :
         {R"({"approvalId":"ap1"})", R"({"approvalId":"ap1","waitSeconds":500})",
          R"({"approvalId":"ap1","waitSeconds":-1})"}) {
        server.call("check_approval", readJson(arguments));
    }
    EXPECT_EQ(allSent<BMMethod::GetApproval>(agent),
              (std::vector<BMMethod::GetApproval>{{"ap1", 30}, {"ap1", 120}, {"ap1", 0}}));
}

TEST(MCPChangeThreads, SummaryLinesNameOnlyWhatHappened) {
    const auto op = [](bool dryRun, std::vector<OperationItem> items) {
        return testing::operation("op", dryRun, std::move(items));
    };
    using testing::operationItem;
    // Each part of the line appears only when something happened. An empty real operation is just
    // "Cleaned 0 item(s).". A dry run counts wouldClean items. In the last case only the three
    // done items count, bytes are summed per action (delete 1 KB freed, quarantine 2 KB, cloud 3
    // KB), the failed item's byte is not counted, and the skipped and failed counts appear
    // together, even at 0 skipped.
    const struct {
        OperationSummary summary;
        std::string line;
    } cases[] = {
        {op(false, {}), "Cleaned 0 item(s)."},
        {op(true, {operationItem("/a", 5, ItemAction::delete_, ItemStatus::wouldClean)}),
         "Dry run: 1 item(s) would be cleaned."},
        {op(false, {operationItem("/a", 2'000, ItemAction::trash, ItemStatus::done),
                    operationItem("/b", 1'000, ItemAction::trash, ItemStatus::done)}),
         "Cleaned 2 item(s), moved 3 KB to the Trash."},
        {op(false, {operationItem("/a", 1'000, ItemAction::delete_, ItemStatus::done),
                    operationItem("/b", 2'000, ItemAction::quarantine, ItemStatus::done),
                    operationItem("/c", 3'000, ItemAction::cloud, ItemStatus::done),
                    operationItem("/d", 1, ItemAction::delete_, ItemStatus::failed)}),
         "Cleaned 3 item(s), freed 1 KB, quarantined 2 KB (undo restores), moved 3 KB to tdDrive "
         "(undo downloads "
         "it back), 0 skipped, 1 failed."},
    };
    for (const auto& c : cases) EXPECT_EQ(mcp::MCPTools::summaryLine(c.summary), c.line);
}

TEST(MCPChangeThreads, UndoShowsTheFirstHundredRowsAndCountsThemAll) {
    // HOME is fixed so that paths under /home/u are shown as ~/….
    const testing::ScopedEnv home("HOME", "/home/u");
    std::vector<OperationItem> items;
    // Even indexes are restored and odd ones failed, so 150 items give 75 failures. Only item 0
    // has a message, containing a tab.
    for (int i = 0; i < 150; ++i) {
        items.push_back(testing::operationItem(
            "/home/u/f" + std::to_string(i), 10, ItemAction::quarantine,
            i % 2 == 0 ? ItemStatus::restored : ItemStatus::failed,
            i == 0 ? std::optional<std::string>("back\tagain") : std::nullopt));
    }
    OperationSummary undone = testing::operation("op1", false, std::move(items));
    FakeAgent agent;
    agent.reply("undo", BMResult::Operation{undone});
    InProcessServer server(agent);

    const Json result = server.call("undo", readJson(R"({"operationId":"op1"})"));
    EXPECT_EQ(texts(result).front(),
              "Restored " + std::to_string(undone.restoredCount) + " item(s).");
    const Json view = payload(result);
    // The view lists only the first 100 of the 150 items, while "failed" still counts over all
    // 150.
    EXPECT_EQ(view.find("items")->array().size(), 100u);
    EXPECT_EQ(view.find("failed")->integer(), 75);
    EXPECT_EQ(
        view.find("items")->array()[0],
        readJson(
            R"({"action":"quarantine","message":"backagain","path":"~/f0","size":"10 bytes","status":"restored"})"));
    EXPECT_EQ(allSent<BMMethod::Undo>(agent), std::vector<BMMethod::Undo>{{"op1"}});
    // Called without arguments, undo reports the missing operationId.
    EXPECT_EQ(texts(server.call("undo")).front(),
              errorText(BMErrorCode::invalidRequest, "Missing argument 'operationId'"));
}

TEST(MCPChangeThreads, OperationViewsOfferUndoOnlyForRealRestorableOperations) {
    // The undo hint appears only when the operation is both restorable and not a dry run. The copy
    // differs from the original only by dryRun.
    OperationSummary real = cleaned();
    real.restorable = true;
    OperationSummary dry = real;
    dry.dryRun = true;
    EXPECT_EQ(mcp::MCPOperation(real).undo,
              "Call undo with operationId op1 to restore quarantined/trashed items.");
    EXPECT_EQ(mcp::MCPOperation(dry).undo, std::nullopt);
}

// An uninstall plan with the app bundle, its data folder, and two name-matched leftovers that are
// not selected. match2 belongs to a running helper. The skip note's reason contains a newline,
// used below to check cleaning and escaping.
CleanPlan sampleUninstallPlan() {
    PlanItem running =
        planItem("match2", "/home/u/.config/sample", 30, CleanCategory::appLeftovers, false);
    running.runningApp = "Sample Helper";
    return testing::plan(
        "u1",
        {planItem("app", "/home/u/Applications/Sample.app", 100, CleanCategory::applications),
         planItem("data", "/home/u/Library/Sample", 50, CleanCategory::appLeftovers),
         planItem("match1", "/home/u/.cache/sample", 40, CleanCategory::appLeftovers, false),
         running},
        {SkipNote{"/x", "Sample\nis running"}});
}

TEST(MCPChangeThreads, UninstallChoosesDryRunsAndAlwaysAsksTheUser) {
    const struct {
        const char* arguments;
        // By default the app and its selected data are chosen. keepData drops the data.
        // includeNameMatches adds match1 but not match2, which belongs to a running app. A
        // non-boolean flag value counts as false.
        std::vector<std::string> chosen;
    } cases[] = {
        {R"({"app":"Sample"})", {"app", "data"}},
        {R"({"app":"Sample","keepData":true})", {"app"}},
        {R"({"app":"Sample","includeNameMatches":true})", {"app", "data", "match1"}},
        {R"({"app":"Sample","includeNameMatches":"yes"})", {"app", "data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        FakeAgent agent;
        agent.reply("uninstallPlan", BMResult::Plan{sampleUninstallPlan()});
        agent.reply("requestApproval",
                    BMResult::Approval{testing::approvalRequest("ap9", ApprovalStatus::pending)});
        InProcessServer server(agent);
        Json arguments = readJson(c.arguments);
        // A zero wait means the server files the request and returns without polling, which is why
        // no getApproval answer is queued.
        arguments.object().emplace("waitSeconds", Json(std::int64_t{0}));
        const Json result = server.call("uninstall_app", arguments);
        EXPECT_EQ(payload(result).find("approvalId")->string(), "ap9");
        const auto filed = allSent<BMMethod::RequestApproval>(agent);
        ASSERT_EQ(filed.size(), 1u);
        EXPECT_EQ(filed[0].request.itemIDs, c.chosen);
        EXPECT_EQ(filed[0].request.mode, CleanMode::automatic);
        // Uninstall never sends clean directly; every removal goes through an approval request.
        EXPECT_TRUE(allSent<BMMethod::Clean>(agent).empty());
    }

    const testing::ScopedEnv home("HOME", "/home/u");
    FakeAgent agent;
    agent.reply("uninstallPlan", BMResult::Plan{sampleUninstallPlan()});
    InProcessServer server(agent);
    // A dry run only asks for the plan. It lists what would be removed by id and everything else
    // under "kept" by its home-relative path, including the unselected and running-app items.
    const Json dry = payload(server.call(
        "uninstall_app", readJson(R"({"app":"Sample","keepData":true,"dryRun":true})")));
    EXPECT_EQ(dry.find("planId")->string(), "u1");
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    for (const Json& item : dry.find("wouldRemove")->array())
        removed.push_back(item.find("id")->string());
    for (const Json& item : dry.find("kept")->array()) kept.push_back(item.find("path")->string());
    EXPECT_EQ(removed, std::vector<std::string>{"app"});
    EXPECT_EQ(kept, (std::vector<std::string>{"~/Library/Sample", "~/.cache/sample",
                                              "~/.config/sample"}));
    // Notes are shown with control characters removed.
    EXPECT_EQ(*dry.find("notes"), readJson(R"(["Sampleis running"])"));
    EXPECT_EQ(agent.methods(), std::vector<std::string>{"uninstallPlan"});

    // Nothing chosen: the first skip note's reason as the agent wrote it, else "Nothing to remove".
    CleanPlan nothing = sampleUninstallPlan();
    // With every item made a leftover and keepData set, nothing is chosen. The error then reports
    // the first skip note's reason unchanged, so its newline survives as \n in the JSON text.
    for (PlanItem& item : nothing.items) item.category = CleanCategory::appLeftovers;
    agent.reply("uninstallPlan", BMResult::Plan{nothing});
    EXPECT_EQ(
        texts(server.call("uninstall_app",
                          readJson(R"({"app":"Sample","keepData":true,"dryRun":true})"))),
        std::vector<std::string>{errorText(BMErrorCode::invalidRequest, "Sample\\nis running")});
    // With no skip notes either, the fallback message is used, and a real call fails the same way
    // as a dry run.
    nothing.skipped.clear();
    agent.reply("uninstallPlan", BMResult::Plan{nothing});
    EXPECT_EQ(
        texts(server.call("uninstall_app", readJson(R"({"app":"Sample","keepData":true})"))),
        std::vector<std::string>{errorText(BMErrorCode::invalidRequest, "Nothing to remove")});
}

TEST(MCPChangeThreads, RulesAreListedAndSetWithTheActionCheckedFirst) {
    const testing::ScopedEnv home("HOME", "/home/u");
    const UserPreference rule{.id = "r1",
                              .path = "/home/u/Downloads",
                              .action = PreferenceAction::never,
                              .createdAt = Date::fromSecondsSince1970(1'750'000'000),
                              .note = std::nullopt};
    FakeAgent agent;
    agent.reply("listPreferences", BMResult::Preferences{{}});
    agent.reply("setPreference", BMResult::Preference{rule});
    InProcessServer server(agent);

    EXPECT_EQ(texts(server.call("list_preferences")), std::vector<std::string>{"[]"});
    const std::string actionError =
        errorText(BMErrorCode::invalidRequest, "action must be 'always' or 'never'");
    // The action is checked before the path. An empty call, a wrong capital letter or an array all
    // give the action error, never "Missing argument 'path'".
    for (const char* arguments :
         {"{}", R"({"action":"Never","path":"/x"})", R"({"action":["never"],"path":"/x"})"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(texts(server.call("set_preference", readJson(arguments))),
                  std::vector<std::string>{actionError});
    }
    EXPECT_EQ(texts(server.call("set_preference", readJson(R"({"action":"never"})"))),
              std::vector<std::string>{
                  errorText(BMErrorCode::invalidRequest, "Missing argument 'path'")});
    // None of the rejected calls reached the agent; only the listing did.
    EXPECT_EQ(agent.methods(), std::vector<std::string>{"listPreferences"});

    // The path is passed on as given, without expanding ~. The 250-character note is cut to 200
    // followed by an ellipsis.
    const Json set = server.call("set_preference",
                                 readJson(R"({"action":"never","path":"~/Downloads","note":")" +
                                          std::string(250, 'w') + R"("})"));
    // The result shows only action, id and the home-relative path. The rule's date and empty note
    // are left out.
    EXPECT_EQ(texts(set),
              std::vector<std::string>{R"({"action":"never","id":"r1","path":"~/Downloads"})"});
    const auto sent = allSent<BMMethod::SetPreference>(agent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "~/Downloads");
    EXPECT_EQ(sent[0].note, std::string(200, 'w') + "\u2026");
}

TEST(MCPChangeThreads, LearnedPatternsShowTheConfidenceAsAWholePercentage) {
    // Each pattern differs only in confidence, so the rows show how the percentage is rounded.
    const auto pattern = [](double confidence) {
        return LearnedPattern{.key = "caches/*",
                              .ruleID = "rule",
                              .examplePath = "/srv/x",
                              .cleanedCount = 3,
                              .keptCount = 1,
                              .restoredCount = 0,
                              .confidence = confidence,
                              .lastDecision = Date::fromSecondsSince1970(1'750'000'000)};
    };
    FakeAgent agent;
    agent.reply("learnedPatterns",
                BMResult::Learning{{pattern(0.125), pattern(0.875), pattern(0), pattern(1)}});
    InProcessServer server(agent);

    const Json rows = payload(server.call("learned_patterns"));
    std::vector<std::string> shown;
    for (const Json& row : rows.array()) shown.push_back(row.find("wantsCleaned")->string());
    // Confidence is shown as a whole percentage rounded to nearest, with halves rounded up: 0.125
    // gives 13% and 0.875 gives 88%.
    EXPECT_EQ(shown, (std::vector<std::string>{"13%", "88%", "0%", "100%"}));
    EXPECT_EQ(rows.array()[0],
              readJson(R"({"cleaned":3,"example":"/srv/x","kept":1,"pattern":"caches/*",)"
                       R"("restored":0,"wantsCleaned":"13%"})"));
    // The limit defaults to 30, 0 is raised to 1 and 500 is cut to 200. Together with the first
    // call this gives the three sent requests checked below.
    server.call("learned_patterns", readJson(R"({"limit":0})"));
    server.call("learned_patterns", readJson(R"({"limit":500})"));
    EXPECT_EQ(allSent<BMMethod::LearnedPatterns>(agent),
              (std::vector<BMMethod::LearnedPatterns>{{30}, {1}, {200}}));
}

}  // namespace
}  // namespace tidora

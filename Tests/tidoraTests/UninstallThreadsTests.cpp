// `tidora uninstall` run as a process against a fake agent: the dry run, the approval request it
// files and waits for, the terminal question, and the exit statuses.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Support/Records.h"
#include "TidoraClient/Uninstalling.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::approvalRequest;
using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::operation;
using testing::operationItem;
using testing::planItem;
using testing::runAgainst;
using testing::runOnTerminal;

// The app bundle and its data are pre-selected. The name-only match is not, and carries a reason,
// which the listing prints after [ ] = kept.
CleanPlan uninstallPlan() {
    PlanItem bundle =
        planItem("app1", "/Applications/Notes.app", 2'000, CleanCategory::applications, true);
    PlanItem data = planItem("data1", "/d/Library/Notes", 1'000, CleanCategory::appLeftovers, true);
    PlanItem byName =
        planItem("name1", "/d/Library/NotesHelper", 500, CleanCategory::appLeftovers, false);
    byName.reason = "Matches the name only";
    return testing::plan("u1", {bundle, data, byName});
}

// In a dry run both items would be cleaned. Otherwise the bundle gets status and the data item is
// always done, so a failed status fails only the bundle.
OperationSummary uninstalled(bool dryRun, ItemStatus status = ItemStatus::done) {
    return operation(
        "op9", dryRun,
        {operationItem("/Applications/Notes.app", 2'000, ItemAction::trash,
                       dryRun ? ItemStatus(ItemStatus::wouldClean) : status, {}, "/t/Notes.app"),
         operationItem("/d/Library/Notes", 1'000, ItemAction::quarantine,
                       dryRun ? ItemStatus::wouldClean : ItemStatus::done, {}, "/q/Notes")});
}

// Plans, dry runs, and an approval that stays pending for `pendingReads` reads, then completes.
struct UninstallAgent : FakeAgent {
    // Counts getApproval reads. The pointer is shared so the handler's copy and the test see one
    // count across every run against the same agent.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    // clean answers with a dry-run or real summary, following the request's flag. getApproval
    // stays pending while the read count is at most pendingReads. With 1, read 1 is pending and
    // read 2 completes with the summary; with 0, the first read completes.
    explicit UninstallAgent(int pendingReads = 1, ItemStatus result = ItemStatus::done) {
        reply("uninstallPlan", BMResult::Plan{uninstallPlan()});
        on("clean", [](const BMMethod& method) {
            const bool dryRun = method.get<BMMethod::Clean>()->request.dryRun;
            return BMOutcome::success(BMResult::Operation{uninstalled(dryRun)});
        });
        // The title and size shown while waiting come from this reply, not from the request.
        ApprovalRequest filed = approvalRequest("ap1", ApprovalStatus::pending);
        filed.title = "Uninstall Notes";
        filed.totalBytes = 3'000;
        reply("requestApproval", BMResult::Approval{filed});
        on("getApproval", [reads = reads, pendingReads, result](const BMMethod&) {
            const bool pending = ++*reads <= pendingReads;
            return BMOutcome::success(
                BMResult::Approval{pending ? approvalRequest("ap1", ApprovalStatus::pending)
                                           : approvalRequest("ap1", ApprovalStatus::completed,
                                                             uninstalled(false, result))});
        });
    }
};

// Only the pre-selected items are requested, in automatic mode, with the note passed through and
// no title set. One pending read means two getApproval calls, each asking the agent to wait 60.
// After completion the text lists each item's action and then the undo command.
TEST(UninstallCommandThreads, FilesAnApprovalRequestAndWaitsForIt) {
    UninstallAgent agent;
    const auto result =
        runAgainst(agent, {"uninstall", "Notes", "--note", "Disk is full", "--human"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"uninstallPlan", "requestApproval",
                                                         "getApproval", "getApproval"}));
    EXPECT_EQ(agent.requests()[0].method.get<BMMethod::UninstallPlan>()->app, "Notes");
    const auto requests = agent.requests();
    const auto* filed = requests.at(1).method.get<BMMethod::RequestApproval>();
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->request.planID, "u1");
    EXPECT_EQ(filed->request.itemIDs, (std::vector<std::string>{"app1", "data1"}));
    EXPECT_EQ(filed->request.mode, CleanMode::automatic);
    EXPECT_FALSE(filed->request.dryRun);
    EXPECT_FALSE(filed->request.userConfirmed);
    EXPECT_FALSE(filed->request.reviewedItemIDs);
    EXPECT_FALSE(filed->request.actionOverrides);
    EXPECT_FALSE(filed->title);
    EXPECT_EQ(filed->note, "Disk is full");
    EXPECT_EQ(agent.approvalWaits(), (std::vector<std::int64_t>{60, 60}));
    EXPECT_EQ(result.out,
              "  [x]       2 KB  app                    /Applications/Notes.app\n"
              "  [x]       1 KB  name-data1             /d/Library/Notes\n"
              "  [ ]  500 bytes  name-name1             /d/Library/NotesHelper\n"
              "  [ ] = kept. Matches the name only\n"
              "Waiting for approval in Tidora (Uninstall Notes, 3 KB)\u2026 id ap1\n"
              "\n"
              "  trash      /Applications/Notes.app\n"
              "  quarantine /d/Library/Notes\n"
              "\n"
              "Undo with: tidora undo op9\n");
}

// The approval completes on the first read with the bundle failed. The JSON run still exits 0 and
// prints only the summary. --include-name-matches adds name1 and --mode sets the mode. The text
// run exits 1 because an item failed, and its last request is getApproval.
TEST(UninstallCommandThreads, JsonPrintsOnlyTheSummaryAndFailuresDecideTheTextStatus) {
    UninstallAgent agent(0, ItemStatus::failed);
    auto result =
        runAgainst(agent, {"uninstall", "Notes", "--include-name-matches", "--mode", "trash"});
    EXPECT_EQ(result.status, 0) << "JSON mode exits 0 whatever failed";
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out),
              uninstalled(false, ItemStatus::failed));
    const auto requests = agent.requests();
    const auto* filed = requests.at(1).method.get<BMMethod::RequestApproval>();
    EXPECT_EQ(filed->request.itemIDs, (std::vector<std::string>{"app1", "data1", "name1"}));
    EXPECT_EQ(filed->request.mode, CleanMode::trash);

    result = runAgainst(agent,
                        {"uninstall", "Notes", "--keep-data", "--include-name-matches", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(agent.requests().back().method.caseName(), "getApproval");
    EXPECT_NE(result.out.find("  failed     /Applications/Notes.app\n"), std::string::npos)
        << result.out;
}

TEST(UninstallCommandThreads, ZeroWaitLeavesTheRequestPending) {
    // A wait of 0 or below files the request but never reads it back. The run exits 4, with a hint
    // to check the approval later.
    for (const char* wait : {"0", "-5"}) {
        SCOPED_TRACE(wait);
        UninstallAgent agent;
        const auto result = runAgainst(agent, {"uninstall", "Notes", "--wait", wait, "--human"});
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(agent.methods(), (std::vector<std::string>{"uninstallPlan", "requestApproval"}));
        EXPECT_NE(result.out.find(
                      "Waiting for approval in Tidora (Uninstall Notes, 3 KB)\u2026 id ap1\n"),
                  std::string::npos);
        EXPECT_EQ(result.err,
                  "error: Still waiting for the user to approve in Tidora. Check later: tidora "
                  "approval ap1\n");
    }
}

// A dry run files no approval: it calls clean with dryRun set and prints the plan and the result.
// In text, the first four lines are the three items and the kept note, then a blank line and one
// line per result.
TEST(UninstallCommandThreads, DryRunFilesNothingAndPrintsPlanAndResult) {
    UninstallAgent agent;
    auto result = runAgainst(agent, {"uninstall", "Notes", "--dry-run"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"uninstallPlan", "clean"}));
    EXPECT_TRUE(agent.requests()[1].method.get<BMMethod::Clean>()->request.dryRun);
    const Json document = readJson(result.out);
    EXPECT_EQ(keys(document), (std::vector<std::string>{"plan", "result"}));
    EXPECT_EQ(BMCoding::decoder().decode<client::Uninstalling::DryRunReport>(result.out).plan,
              uninstallPlan());

    result = runAgainst(agent, {"uninstall", "Notes", "--dry-run", "--human"});
    const auto printed = lines(result.out);
    ASSERT_EQ(printed.size(), 7u) << result.out;
    EXPECT_EQ(printed[4], "");
    EXPECT_EQ(printed[5], "  trash      /Applications/Notes.app");
    EXPECT_EQ(printed[6], "  quarantine /d/Library/Notes");
}

// With nothing chosen, the run fails before any listing, so stdout stays empty and stderr carries
// the reason. An agent error reaches the JSON error code. So far only the plan has been requested,
// once per run.
TEST(UninstallCommandThreads, NothingChosenFailsBeforeTheListing) {
    FakeAgent agent;
    PlanItem running =
        planItem("app1", "/Applications/Xcode.app", 2'000, CleanCategory::applications, false);
    running.runningApp = "Xcode";
    agent.reply("uninstallPlan",
                BMResult::Plan{testing::plan(
                    "u1", {running}, {SkipNote{"/Applications/Xcode.app", "Xcode is running"}})});
    auto result = runAgainst(agent, {"uninstall", "Xcode", "--include-name-matches", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: Xcode is running\n");

    agent.fail("uninstallPlan",
               BMError(BMErrorCode::appNotFound, "No installed app matches 'Nope'."));
    result = runAgainst(agent, {"uninstall", "Nope", "--json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "app_not_found");
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"uninstallPlan", "uninstallPlan"}));

    // A missing app name, an unknown mode and a non-numeric wait all exit 64.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"uninstall"},
          std::vector<std::string>{"uninstall", "X", "--mode", "fast"},
          std::vector<std::string>{"uninstall", "X", "--wait", "long"}}) {
        EXPECT_EQ(runAgainst(agent, args).status, 64);
    }
}

// On a terminal the tool asks before filing. The question gives the pre-selected items: 2 items
// and 2,000 + 1,000 = 3,000 bytes. Answering n cancels with exit 0 after only the plan was
// fetched. YES with spaces around it is accepted, and --yes skips the question.
TEST(UninstallCommandThreads, AsksOnATerminal) {
    {
        UninstallAgent agent;
        const auto result = runOnTerminal(agent, {"uninstall", "Notes"}, "n\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("Ask Tidora to remove 2 item(s), 3 KB? [y/N] "),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("Cancelled."), std::string::npos);
        EXPECT_EQ(agent.methods(), (std::vector<std::string>{"uninstallPlan"}));
    }
    {
        UninstallAgent agent(0);
        const auto result = runOnTerminal(agent, {"uninstall", "Notes"}, " YES \n");
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(agent.methods(),
                  (std::vector<std::string>{"uninstallPlan", "requestApproval", "getApproval"}));
    }
    {
        UninstallAgent agent(0);
        const auto result = runOnTerminal(agent, {"uninstall", "Notes", "--yes"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.find("[y/N]"), std::string::npos);
        EXPECT_EQ(agent.methods().size(), 3u);
    }
}

}  // namespace
}  // namespace tidora

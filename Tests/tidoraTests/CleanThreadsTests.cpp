// `tidora clean` run as a process against a fake agent: the selection, the gates before the
// clean, the request it sends, and the approval path.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::approvalRequest;
using testing::FakeAgent;
using testing::lines;
using testing::operation;
using testing::operationItem;
using testing::planItem;
using testing::runAgainst;
using testing::runOnTerminal;

// Fake agent that answers getPlan with the three-item plan and answers each clean by echoing the
// requested ids back as operation items, so a test can check both the request that was sent and
// what the tool printed from the reply.
struct CleanAgent : FakeAgent {
    CleanAgent() {
        reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
        // Each requested id becomes a 1,000-byte trash item at "/x/<id>"; a dry run marks it
        // wouldClean and a real run marks it done, so the printed summary shows which mode reached
        // the agent.
        on("clean", [](const BMMethod& method) {
            const CleanRequest& request = method.get<BMMethod::Clean>()->request;
            std::vector<OperationItem> items;
            for (const auto& id : request.itemIDs) {
                items.push_back(operationItem(
                    "/x/" + id, 1'000, ItemAction::trash,
                    request.dryRun ? ItemStatus::wouldClean : ItemStatus::done, {}, "/stored"));
            }
            // The operation id is always "op1" and carries the request's own dryRun flag.
            return BMOutcome::success(BMResult::Operation{operation("op1", request.dryRun, items)});
        });
    }
    // Returns the request of the first recorded clean call, or nullopt when the tool never got
    // that far; tests rely on the empty case to show that a gate or a cancelled prompt stopped the
    // run.
    std::optional<CleanRequest> sentClean() const {
        for (const auto& request : requests()) {
            if (const auto* clean = request.method.get<BMMethod::Clean>()) return clean->request;
        }
        return std::nullopt;
    }
};

// --items big1 and --category logs are combined, and the sent ids put log1 before big1, so the
// order follows the plan rather than the command line.
TEST(CleanCommandThreads, ChoosesTheUnionOfSelectorsInPlanOrder) {
    CleanAgent agent;
    const auto result = runAgainst(agent, {"clean", "--plan", "p1", "--items", "big1", "--category",
                                           "logs", "--yes", "--mode", "trash"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto sent = agent.sentClean();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->planID, "p1");
    EXPECT_EQ(sent->itemIDs, (std::vector<std::string>{"log1", "big1"}));
    EXPECT_EQ(sent->mode, CleanMode::trash);
    // --yes alone leaves dryRun, userConfirmed, reviewedItemIDs and actionOverrides false or
    // unset.
    EXPECT_FALSE(sent->dryRun);
    EXPECT_FALSE(sent->userConfirmed);
    EXPECT_FALSE(sent->reviewedItemIDs);
    EXPECT_FALSE(sent->actionOverrides);
    // With neither --human nor --json, stdout still decodes as an OperationSummary.
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out).id, "op1");
}

// Each gate must fail with status 1 before any clean is sent; every case runs once in human form
// and once in JSON form to check both error shapes.
TEST(CleanCommandThreads, GatesBeforeTheClean) {
    CleanAgent agent;
    // Cases: --selected without --yes or --dry-run is refused when not interactive; unknown ids
    // are listed once each and sorted, so zz9, aa1, zz9 gives "aa1, zz9" even next to --all; a
    // category with no plan items leaves nothing to clean.
    const struct {
        std::vector<std::string> selection;
        const char* message;
    } cases[] = {
        {{"--selected"}, "Not interactive: pass --yes to clean (or --dry-run to preview)"},
        {{"--items", "zz9", "log1", "aa1", "zz9", "--all", "--yes"},
         "Unknown item id(s): aa1, zz9"},
        {{"--category", "developer", "--yes"}, "No items match the selection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"clean", "--plan", "p1"};
        args.insert(args.end(), c.selection.begin(), c.selection.end());

        // --human goes last so the JSON run can overwrite that same slot with --json.
        args.push_back("--human");
        auto result = runAgainst(agent, args);
        EXPECT_EQ(result.status, 1);
        // In human form the message goes to stderr with an "error: " prefix, and stdout stays
        // empty.
        EXPECT_EQ(result.err, "error: " + std::string(c.message) + "\n");
        EXPECT_EQ(result.out, "");

        args.back() = "--json";
        result = runAgainst(agent, args);
        EXPECT_EQ(result.status, 1);
        // In JSON form the same message appears on stdout under error.message.
        EXPECT_EQ(readJson(result.out).find("error")->find("message")->string(), c.message);
    }
    // Only the plan was ever fetched.
    for (const auto& method : agent.methods()) EXPECT_EQ(method, "getPlan");
}

// A preview needs no --yes; the summary lists each item's action, size and path, then a total for
// each action.
TEST(CleanCommandThreads, DryRunNeedsNoYesAndPrintsTheSummary) {
    CleanAgent agent;
    const auto result =
        runAgainst(agent, {"clean", "--plan", "p1", "--selected", "--dry-run", "--human"});
    EXPECT_EQ(result.status, 0) << result.err;
    // --selected picks only log1 here, which the fake turns into one 1,000-byte wouldClean item,
    // printed as 1 KB.
    EXPECT_EQ(
        result.out,
        "Would clean 1 item(s)\n       trash       1 KB  /x/log1\n\nMoved to Trash:   1 KB\n");
    EXPECT_TRUE(agent.sentClean()->dryRun);
}

// A failed item ends the run with status 1 but writes no error; the summary alone, with
// failedCount 1, reports it.
TEST(CleanCommandThreads, FailedItemsExit1WithTheSummaryAlone) {
    CleanAgent agent;
    // This fixed reply takes the place of the echoing handler, so the operation holds one failed
    // item with the message "Busy".
    agent.reply("clean",
                BMResult::Operation{operation(
                    "op2", false,
                    {operationItem("/x", 10, ItemAction::trash, ItemStatus::failed, "Busy")})});
    const auto result = runAgainst(agent, {"clean", "--plan", "p1", "--all", "--yes"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out).failedCount, 1);
}

// The agent refuses items that need review; the tool files them for approval in the application.
struct ApprovalAgent : CleanAgent {
    // Every clean is refused with confirmationRequired naming big1, and requestApproval returns
    // the pending approval ap7, so the tool has to take the approval path.
    ApprovalAgent() {
        fail("clean", BMError(BMErrorCode::confirmationRequired,
                              "1 item(s) need a human to confirm (big1). Confirm in Tidora.app or "
                              "run `tidora clean` in "
                              "an interactive terminal."));
        reply("requestApproval",
              BMResult::Approval{approvalRequest("ap7", ApprovalStatus::pending)});
    }
};

TEST(CleanCommandThreads, ConfirmItemBecomesAnApprovalRequest) {
    ApprovalAgent agent;
    auto result = runAgainst(
        agent, {"clean", "--plan", "p1", "--items", "big1", "--yes", "--wait", "0", "--human"});
    // Status 4 is the one the tool gives confirmationRequired; with --wait 0 the tool files the
    // request and stops while it is still pending.
    EXPECT_EQ(result.status, 4);
    // The agent's refusal is echoed to stdout, followed by a waiting line with the approval's
    // title, size and id.
    EXPECT_EQ(result.out,
              "1 item(s) need a human to confirm (big1). Confirm in Tidora.app or run `tidora "
              "clean` in an interactive "
              "terminal.\n"
              "Waiting for approval in Tidora (Clean 2 items, 1.5 MB)\u2026 id ap7\n");
    EXPECT_EQ(result.err,
              "error: Still waiting for the user to approve in Tidora. Check later: tidora "
              "approval ap7\n");
    // With a zero wait, no getApproval poll follows the filed request.
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"getPlan", "clean", "requestApproval"}));
    const auto requests = agent.requests();
    const auto* filed = requests[2].method.get<BMMethod::RequestApproval>();
    // The filed approval carries exactly the refused clean request, and the tool adds no title or
    // note.
    EXPECT_EQ(filed->request, *agent.sentClean());
    EXPECT_FALSE(filed->title);
    EXPECT_FALSE(filed->note);

    // A negative wait acts like zero: status 4 again, and in JSON the error code is
    // confirmation_required.
    result = runAgainst(
        agent, {"clean", "--plan", "p1", "--items", "big1", "--yes", "--wait", "-5", "--json"});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "confirmation_required");

    // A dry run is never turned into an approval request.
    result = runAgainst(agent, {"clean", "--plan", "p1", "--all", "--dry-run", "--human"});
    // The dry run's refusal surfaces as status 4 with empty stdout, and the last call is still
    // clean, so no approval was filed.
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(agent.methods().back(), "clean");
}

// In each case getApproval answers pending on the first poll and completed on the second, and the
// test checks how long the tool asked the agent to wait on each poll.
TEST(CleanCommandThreads, ApprovedRequestPrintsTheOperation) {
    const struct {
        const char* wait;
        // Bounds, in seconds, for every wait the tool passes to getApproval.
        std::int64_t lowest;
        std::int64_t highest;
    } cases[] = {
        {"90", 60, 60},  // more than a minute left: a minute per poll
        {"30", 29, 30},  // the time left, rounded up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        ApprovalAgent agent;
        // The counter is held through a shared_ptr so the copied lambda and the test share one
        // count.
        auto polls = std::make_shared<std::atomic<int>>(0);
        agent.on("getApproval", [polls](const BMMethod&) {
            // The first poll returns pending; the second returns completed with operation op9,
            // which the tool then prints.
            const auto status = ++*polls < 2 ? ApprovalStatus::pending : ApprovalStatus::completed;
            return BMOutcome::success(BMResult::Approval{approvalRequest(
                "ap7", status,
                operation("op9", false,
                          {operationItem("/d/big.dmg", 3'000'000, ItemAction::quarantine,
                                         ItemStatus::done, {}, "/q/big.dmg")}))});
        });
        const auto result = runAgainst(agent, {"clean", "--plan", "p1", "--items", "big1", "--yes",
                                               "--wait", c.wait, "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(BMCoding::decoder().decode<OperationSummary>(result.out).id, "op9");
        // With "90", about 90 seconds remain at both polls, so each asks for the one-minute cap of
        // 60; with "30", the first poll asks for 30 and the second for 29 or 30, depending on the
        // time already spent.
        const std::vector<std::int64_t> waits = agent.approvalWaits();
        ASSERT_EQ(waits.size(), 2u);
        for (const std::int64_t wait : waits) {
            EXPECT_GE(wait, c.lowest);
            EXPECT_LE(wait, c.highest);
        }
    }
}

// A denied approval ends with status 4 and the fixed denial message; the denial only shows up
// through a getApproval poll, since requestApproval still returns pending.
TEST(CleanCommandThreads, DeniedRequestExits4) {
    ApprovalAgent agent;
    agent.reply("getApproval", BMResult::Approval{approvalRequest("ap7", ApprovalStatus::denied)});
    const auto result =
        runAgainst(agent, {"clean", "--plan", "p1", "--items", "big1", "--yes", "--human"});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err, "error: The user denied the request.\n");
}

// On a terminal, the tool lists what it will clean and asks before sending anything.
TEST(CleanCommandThreads, AsksOnATerminal) {
    CleanAgent agent;
    std::vector<PlanItem> items;
    // Sixteen 1,000-byte installer items that need confirmation, plus one 4,000-byte log, give 17
    // items and 20 KB.
    for (int i = 0; i < 16; ++i) {
        items.push_back(planItem("r" + std::to_string(i), "/r/" + std::to_string(i), 1'000,
                                 CleanCategory::installers, false, Autonomy::confirm));
    }
    items.push_back(planItem("plain", "/p", 4'000, CleanCategory::logs));
    agent.reply("getPlan", BMResult::Plan{testing::plan("p16", items)});

    // Answering "no" cancels the run with status 0, and no clean is sent.
    auto result = runOnTerminal(agent, {"clean", "--plan", "p16", "--all"}, "no\n");
    EXPECT_EQ(result.status, 0);
    auto shown = lines(result.out);
    // The output is a header, the approval heading, 15 listed items, an "and 1 more" line and the
    // prompt line, so only 15 of the 16 items that need approval are listed.
    ASSERT_EQ(shown.size(), 1u + 1u + 15u + 1u + 1u);
    EXPECT_EQ(shown[0], "About to clean 17 item(s), 20 KB (mode: automatic).");
    EXPECT_EQ(shown[1], "16 item(s) need your approval in Tidora:");
    EXPECT_EQ(shown[2], "  [ ] r0        1 KB  /r/0  (review)");
    EXPECT_EQ(shown[17], "  \u2026 and 1 more");
    // The prompt ends without a newline, so "Cancelled." follows it on the same line.
    EXPECT_EQ(shown[18], "Continue? [y/N] Cancelled.");
    EXPECT_FALSE(agent.sentClean());

    // --category logs selects only "plain", which needs no approval, so no approval list appears
    // and the mode shown is the one passed; " Yes\t" counts as yes.
    result = runOnTerminal(agent,
                           {"clean", "--plan", "p16", "--category", "logs", "--mode", "quarantine"},
                           " Yes\t\n");
    EXPECT_EQ(result.status, 0) << result.err;
    shown = lines(result.out);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "About to clean 1 item(s), 4 KB (mode: quarantine).");
    // rfind at position 0 checks that the line starts with the prompt followed at once by the
    // result.
    EXPECT_EQ(shown[1].rfind("Continue? [y/N] Cleaned 1 item(s)", 0), 0u) << shown[1];
    EXPECT_EQ(agent.sentClean()->itemIDs, (std::vector<std::string>{"plain"}));
}

// With --yes on a terminal, the header is still printed but there is no prompt; the result line
// comes straight after it.
TEST(CleanCommandThreads, YesOnATerminalListsWithoutAsking) {
    CleanAgent agent;
    const auto result = runOnTerminal(agent, {"clean", "--plan", "p1", "--selected", "--yes"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto shown = lines(result.out);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "About to clean 1 item(s), 1 KB (mode: automatic).");
    EXPECT_EQ(shown[1], "Cleaned 1 item(s) \u00b7 operation op1");
}

}  // namespace
}  // namespace tidora

// The uninstall workflow against a fake agent: the dry run, the approval it always files, and
// where a client sees and decides.

#include "TidoraClient/Uninstalling.h"

#include <gtest/gtest.h>

#include "Support/FakeAgent.h"
#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::approvalRequest;
using testing::operation;
using testing::operationItem;
using testing::planItem;

struct UninstallAgent : testing::FakeAgent {
    UninstallAgent() {
        // The plan has two items, but the run below chooses only app1: "planned u1 1" and the
        // filed request listing just {"app1"} show that name1 stays out of the chosen set.
        reply("uninstallPlan",
              BMResult::Plan{testing::plan(
                  "u1",
                  {planItem("app1", "/Applications/Notes.app", 2'000, CleanCategory::applications),
                   planItem("name1", "/d/NotesHelper", 500, CleanCategory::appLeftovers, false)})});
        // Clean echoes the request's dryRun flag into its operation, so the dry-run test can tell
        // the summary came from a clean call that asked for a dry run.
        on("clean", [](const BMMethod& method) {
            const bool dryRun = method.get<BMMethod::Clean>()->request.dryRun;
            return BMOutcome::success(BMResult::Operation{operation("op1", dryRun, {})});
        });
        // requestApproval answers pending and getApproval answers completed with op9, so a real
        // run must poll getApproval to get its summary.
        reply("requestApproval",
              BMResult::Approval{approvalRequest("ap1", ApprovalStatus::pending)});
        reply("getApproval", BMResult::Approval{approvalRequest("ap1", ApprovalStatus::completed,
                                                                operation("op9", false, {}))});
    }
};

// Every order carries the same note; the first test checks that this note is copied onto the filed
// approval request.
Uninstalling::Order order(Cleaning::DryRun dryRun) {
    return {.app = "Notes", .dryRun = dryRun, .approvalWait = 30, .note = "Disk is full"};
}

// A real (non-dry) uninstall must go plan, confirm, then file an approval, and never call clean
// itself; its summary is the operation the completed approval carries (op9), not one made by
// clean.
TEST(UninstallingThreads, ARealUninstallAlwaysGoesThroughAnApproval) {
    UninstallAgent agent;
    std::vector<std::string> events;
    const Uninstalling::Events recording{
        .planned =
            [&](const CleanPlan& plan, const std::set<std::string>& chosen) {
                events.push_back("planned " + plan.id + " " + std::to_string(chosen.size()));
            },
        .confirm =
            [&](const std::vector<PlanItem>& chosen) {
                events.push_back("confirm " + std::to_string(chosen.size()));
                return true;
            },
        .approvalFiled =
            [&](const ApprovalRequest& filed) { events.push_back("filed " + filed.id); },
    };
    const auto outcome = Uninstalling::run(agent.client(), order(Cleaning::DryRun::no), recording);
    EXPECT_EQ(events, (std::vector<std::string>{"planned u1 1", "confirm 1", "filed ap1"}));
    EXPECT_EQ(outcome.plan.id, "u1");
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->id, "op9");
    // No "clean" appears here, so a real uninstall only acts through the approval.
    EXPECT_EQ(agent.methods(),
              (std::vector<std::string>{"uninstallPlan", "requestApproval", "getApproval"}));
    const auto requests = agent.requests();
    // Index 1 is the requestApproval call, following the order that methods() reports.
    const auto* filed = requests[1].method.get<BMMethod::RequestApproval>();
    EXPECT_EQ(filed->request, testing::cleanRequest("u1", {"app1"}, CleanMode::automatic));
    EXPECT_EQ(filed->note, "Disk is full");
}

TEST(UninstallingThreads, ADryRunCleansWithoutAskingAndACancelFilesNothing) {
    UninstallAgent agent;
    // Throwing makes any confirm call during a dry run fail the test loudly.
    const auto never = [](const std::vector<PlanItem>&) -> bool {
        throw std::logic_error("asked for a dry run");
    };
    const auto dryRun =
        Uninstalling::run(agent.client(), order(Cleaning::DryRun::yes), {.confirm = never});
    ASSERT_TRUE(dryRun.summary);
    EXPECT_TRUE(dryRun.summary->dryRun);
    // A dry run plans and then cleans directly, with no approval filed or polled.
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"uninstallPlan", "clean"}));

    const auto cancelled =
        Uninstalling::run(agent.client(), order(Cleaning::DryRun::no),
                          {.confirm = [](const std::vector<PlanItem>&) { return false; }});
    EXPECT_EQ(cancelled.plan.id, "u1");
    EXPECT_FALSE(cancelled.summary);
    // The agent's log builds up across both runs, so uninstallPlan being last proves the cancelled
    // run filed nothing after planning.
    EXPECT_EQ(agent.methods().back(), "uninstallPlan");
}

}  // namespace
}  // namespace tidora::client

// The clean workflow against a fake agent: what it sends, when it asks, and the approval path.

#include "TidoraClient/Cleaning.h"

#include <gtest/gtest.h>

#include "Support/FakeAgent.h"
#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::approvalRequest;
using testing::operation;
using testing::operationItem;
using testing::planItem;

// Returned for clean once refuseAndApprove is called. A run that is not a dry run passes its
// message to the refused event before filing an approval.
const BMError refusal(BMErrorCode::confirmationRequired,
                      "1 item(s) need a human to confirm (big1).");

// Holds a plan of a log and an installer needing review; cleans what it is sent.
struct CleanAgent : testing::FakeAgent {
    // The plan holds log1 (pre-selected, 1 KB) and big1 (not selected, 3 MB, needs confirm). Clean
    // answers operation op1 with one 1 KB trash item per requested id, wouldClean for a dry run
    // and done otherwise.
    CleanAgent() {
        reply("getPlan",
              BMResult::Plan{testing::plan(
                  "p1", {planItem("log1", "/var/log/a", 1'000, CleanCategory::logs, true),
                         planItem("big1", "/d/big.dmg", 3'000'000, CleanCategory::installers, false,
                                  Autonomy::confirm)})});
        on("clean", [](const BMMethod& method) {
            const CleanRequest& request = method.get<BMMethod::Clean>()->request;
            std::vector<OperationItem> items;
            for (const auto& id : request.itemIDs) {
                items.push_back(
                    operationItem("/x/" + id, 1'000, ItemAction::trash,
                                  request.dryRun ? ItemStatus::wouldClean : ItemStatus::done));
            }
            return BMOutcome::success(BMResult::Operation{operation("op1", request.dryRun, items)});
        });
    }
    // The agent asks for the user's confirmation and the user approves at the first read.
    void refuseAndApprove() {
        // After this, clean calls get the refusal. Filing returns ap7 as pending, and every read
        // returns ap7 completed with operation op9.
        fail("clean", refusal);
        reply("requestApproval",
              BMResult::Approval{approvalRequest("ap7", ApprovalStatus::pending)});
        reply("getApproval", BMResult::Approval{approvalRequest("ap7", ApprovalStatus::completed,
                                                                operation("op9", false, {}))});
    }
    // Returns the first clean request the agent received, or nullopt when none has been sent yet.
    // This lets a callback check that it ran before the clean.
    std::optional<CleanRequest> sentClean() const {
        for (const auto& request : requests()) {
            if (const auto* clean = request.method.get<BMMethod::Clean>()) return clean->request;
        }
        return std::nullopt;
    }
};

// Every order targets plan p1 in trash mode and allows 30 seconds for an approval.
Cleaning::Order order(Cleaning::Selection selection,
                      Cleaning::DryRun dryRun = Cleaning::DryRun::no) {
    return {.planID = "p1",
            .selection = std::move(selection),
            .mode = CleanMode::trash,
            .dryRun = dryRun,
            .approvalWait = 30};
}

// confirm gets the chosen items in plan order. Because it finds no clean request sent yet, it must
// run before the clean, which then names exactly those ids.
TEST(CleaningThreads, ConfirmSeesTheChosenItemsBeforeTheCleanIsSent) {
    CleanAgent agent;
    std::vector<std::string> confirmed;
    const Cleaning::Events events{.confirm = [&](const std::vector<PlanItem>& chosen) {
        for (const PlanItem& item : chosen) confirmed.push_back(item.id);
        EXPECT_FALSE(agent.sentClean());
        return true;
    }};
    const auto summary = Cleaning::run(agent.client(), order({.all = true}), events);
    EXPECT_EQ(confirmed, (std::vector<std::string>{"log1", "big1"}));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->id, "op1");
    EXPECT_EQ(agent.sentClean(), testing::cleanRequest("p1", {"log1", "big1"}, CleanMode::trash));
}

// A declined confirm makes run return no summary, and a throwing confirm's error propagates. In
// both cases the agent saw only getPlan, one per run.
TEST(CleaningThreads, ACancelledOrRefusedConfirmSendsNothing) {
    CleanAgent agent;
    EXPECT_FALSE(Cleaning::run(agent.client(), order({.selected = true}),
                               {.confirm = [](const std::vector<PlanItem>&) { return false; }}));
    const BMError unattended(BMErrorCode::invalidRequest, "Not interactive");
    try {
        Cleaning::run(agent.client(), order({.selected = true}),
                      {.confirm = [&](const std::vector<PlanItem>&) -> bool { throw unattended; }});
        ADD_FAILURE() << "no error";
    } catch (const BMError& error) {
        EXPECT_EQ(error, unattended);
    }
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"getPlan", "getPlan"}));
}

// confirm throws std::logic_error, which EXPECT_THROW(..., BMError) would not accept. So a dry run
// must never call it. When the dry-run clean is refused, the BMError is thrown as is: refused is
// not called and clean is the last method sent.
TEST(CleaningThreads, ADryRunIsNeitherConfirmedNorTurnedIntoAnApproval) {
    CleanAgent agent;
    const Cleaning::Events events{
        .confirm = [](const std::vector<PlanItem>&) -> bool {
            throw std::logic_error("asked for a dry run");
        },
        .refused = [](const BMError&) { ADD_FAILURE() << "refused"; },
    };
    const auto summary =
        Cleaning::run(agent.client(), order({.selected = true}, Cleaning::DryRun::yes), events);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->dryRun);
    EXPECT_TRUE(agent.sentClean()->dryRun);

    agent.refuseAndApprove();
    EXPECT_THROW(
        Cleaning::run(agent.client(), order({.selected = true}, Cleaning::DryRun::yes), events),
        BMError);
    EXPECT_EQ(agent.methods().back(), "clean");
}

// The events come in order: confirm, refused, then filed. The methods sent are getPlan, clean,
// requestApproval and getApproval, and the operation returned is the one attached to the approval,
// op9.
TEST(CleaningThreads, ARefusedCleanIsFiledForApprovalAndItsResultReturned) {
    CleanAgent agent;
    agent.refuseAndApprove();
    std::vector<std::string> events;
    const Cleaning::Events recording{
        .confirm =
            [&](const std::vector<PlanItem>&) {
                events.emplace_back("confirm");
                return true;
            },
        .refused = [&](const BMError& error) { events.push_back("refused: " + error.message); },
        .approvalFiled =
            [&](const ApprovalRequest& filed) { events.push_back("filed " + filed.id); },
    };
    const auto summary = Cleaning::run(agent.client(), order({.items = {"big1"}}), recording);
    EXPECT_EQ(events,
              (std::vector<std::string>{"confirm", "refused: " + refusal.message, "filed ap7"}));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->id, "op9");
    EXPECT_EQ(agent.methods(),
              (std::vector<std::string>{"getPlan", "clean", "requestApproval", "getApproval"}));
    const auto requests = agent.requests();
    const auto* filed = requests[2].method.get<BMMethod::RequestApproval>();
    EXPECT_EQ(filed->request, *agent.sentClean()) << "the very request the agent refused";
    EXPECT_FALSE(filed->note);
    // The wait left, rounded up.
    EXPECT_GE(requests[3].method.get<BMMethod::GetApproval>()->waitSeconds, 29);
    // The 30-second budget has partly run by the time of the read, and the rest is rounded up, so
    // 29 or 30 is sent.
    EXPECT_LE(requests[3].method.get<BMMethod::GetApproval>()->waitSeconds, 30);

    // An approval that ends otherwise is the clean's failure.
    agent.reply("getApproval", BMResult::Approval{approvalRequest("ap7", ApprovalStatus::denied)});
    // A denied approval makes run throw notPermitted with the message "The user denied the
    // request."
    try {
        Cleaning::run(agent.client(), order({.items = {"big1"}}), {});
        ADD_FAILURE() << "no error";
    } catch (const BMError& error) {
        EXPECT_EQ(error, BMError(BMErrorCode::notPermitted, "The user denied the request."));
    }
}

}  // namespace
}  // namespace tidora::client

/*
 * Tests for the approval model and its sheet texts, run against a fake agent that holds each
 * request until the test replies to it or fails it. A refresh asks for pending approvals first and
 * for the automation settings only after that, so tests answer the two in that order. Approving
 * goes through a fake owner check that is held behind a latch until the test opens it, so a test
 * can set the outcome after the check has begun. Each test reads the model's observable values
 * (pending, settings, errorMessage, problem, isWorking) right after it answers the agent.
 */
#include <gtest/gtest.h>

#include "ModelFixture.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/ApprovalTexts.h"

namespace tidora::testing {
namespace {

// An owner's check that records the reason and waits for the test's answer.
class FakeAuth final : public app::DeviceOwnerAuth {
public:
    // Records the reason in call order, then suspends on the gate and returns `outcome` as it
    // stands when the gate lets it through. Once a test opens the gate, later evaluations in that
    // test are not held back; the second approve in the approving test relies on this.
    app::Task<Outcome> evaluate(std::string reason) override {
        reasons.push_back(reason);
        co_await gate.wait();
        co_return outcome;
    }
    std::vector<std::string> reasons;
    Outcome outcome;
    app::Latch gate;
};

// Starts from the defaults and changes only requireAuthentication, so the tests differ from the
// default settings in that one flag.
AutomationSettings settings(bool requireAuthentication) {
    AutomationSettings value = AutomationSettings::default_;
    value.requireAuthentication = requireAuthentication;
    return value;
}

class ApprovalModelTest : public ModelFixture {
protected:
    // Starts a refresh and answers both of its agent calls at once, for tests that only need a
    // loaded model.
    void refreshWith(std::vector<ApprovalRequest> pending, AutomationSettings automation) {
        start(model.refresh());
        answerRefresh(std::move(pending), automation);
    }
    // Answers a refresh that is under way.
    void answerRefresh(std::vector<ApprovalRequest> pending, AutomationSettings automation) {
        // The settings request exists only after the pending list is answered, so the replies must
        // come in this order.
        agent.reply<BMResult::Approvals>("pendingApprovals", std::move(pending));
        agent.reply<BMResult::AutomationSettings>("getAutomationSettings", automation);
    }

    FakeAuth auth;
    int activations = 0;
    // auth and activations are declared before the model, so both exist when the model is built
    // from them. The callback counts how many times the model asks for activation.
    app::ApprovalModel model{agent, auth, [this] { ++activations; }};
};

// The first refresh leaves one pending request. The second fails at its first call. The third
// succeeds at its first call and fails at its second, which shows that each step's result is
// applied as soon as it arrives.
TEST_F(ApprovalModelTest, RefreshStopsAtTheFirstFailureAndKeepsWhatItHad) {
    refreshWith({approvalRequest("r1", ApprovalStatus::pending)}, settings(false));
    start(model.refresh());
    agent.fail("pendingApprovals",
               BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
    EXPECT_EQ(*model.errorMessage(), "Cannot reach the Tidora agent");
    EXPECT_EQ(model.pending()->size(), 1u);
    // An empty agent queue after the failure shows that getAutomationSettings was never sent.
    EXPECT_TRUE(agent.pending().empty()) << "the settings are not asked for";

    start(model.refresh());
    agent.reply<BMResult::Approvals>("pendingApprovals", {});
    agent.fail("getAutomationSettings", BMError(BMErrorCode::timeout, "slow"));
    // The list from the step that succeeded is applied even though the settings step failed. The
    // settings stay as the first refresh left them.
    EXPECT_TRUE(model.pending()->empty());
    EXPECT_FALSE(model.settings()->requireAuthentication);
    EXPECT_EQ(*model.errorMessage(), "slow");
}

// The scheme must be exactly lowercase "tidora". "tidora:" with nothing after it is accepted, and
// a URL containing a space is refused. Each accepted URL raises the activation count by one and
// starts exactly one refresh.
TEST_F(ApprovalModelTest, OnlyTidoraURLsActivateAndRefresh) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"tidora://approvals/abc", true},
        {"tidora://approvals/", true},
        {"tidora:", true},
        {"tidora://anything/else", true},
        {"TIDORA://approvals/abc", false},
        {"Tidora://x", false},
        {"https://x", false},
        {"approvals/abc", false},
        {"", false},
        {"tidora://approvals/a b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const int before = activations;
        start(model.handle(c.url));
        EXPECT_EQ(activations, before + (c.accepted ? 1 : 0));
        EXPECT_EQ(agent.pendingCount("pendingApprovals"), c.accepted ? 1u : 0u);
        // Answering the refresh empties the agent queue, so the next case's pendingApprovals count
        // starts again from zero.
        if (c.accepted) answerRefresh({}, settings(true));
    }
}

// With authentication required, the check's reason is "approve", then the lowercased title
// (non-ASCII capitals included), then "requested by" and the requester's name.
TEST_F(ApprovalModelTest, ApprovingBehindTheOwnersCheck) {
    ApprovalRequest request = approvalRequest("r1", ApprovalStatus::pending);
    request.title = "Clean ÄRGER Caches";
    request.requester = {ClientKind::mcp, "Claude Desktop", "1.0"};
    refreshWith({request}, settings(true));

    // Refused with a reason: the message, and the agent is not asked.
    start(model.approve(request));
    EXPECT_EQ(auth.reasons,
              std::vector<std::string>{"approve clean ärger caches requested by Claude Desktop"});
    auth.outcome = {.approved = false, .error = "Canceled by user."};
    auth.gate.open();
    settle();
    // A refusal that carries an error is shown as "Not approved: " followed by that error.
    EXPECT_EQ(*model.errorMessage(), "Not approved: Canceled by user.");
    EXPECT_EQ(agent.pendingCount("resolveApproval"), 0u);

    // Not approved without a reason: nothing at all.
    model.errorMessage().set(std::nullopt);
    auth.outcome = {.approved = false, .error = std::nullopt};
    start(model.approve(request));
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
    EXPECT_EQ(agent.pendingCount("resolveApproval"), 0u);

    // The gate is still open from the first approve, so this check returns at once.
    auth.outcome = {.approved = true, .error = std::nullopt};
    start(model.approve(request));
    const auto resolved = agent.argument<BMMethod::ResolveApproval>("resolveApproval");
    EXPECT_EQ(resolved.id, "r1");
    EXPECT_TRUE(resolved.approve);
    // The resolve request carries a timeout of 1800.
    EXPECT_EQ(agent.oldest("resolveApproval").timeout, 1800);
    EXPECT_TRUE(*model.isWorking());
    agent.reply<BMResult::Approval>("resolveApproval",
                                    approvalRequest("r1", ApprovalStatus::completed));
    // After the resolve is answered the model refreshes, and that refresh is answered here before
    // isWorking is checked.
    answerRefresh({}, settings(true));
    EXPECT_FALSE(*model.isWorking());
    EXPECT_EQ(*model.problem(), std::nullopt);
}

// With requireAuthentication false, approve skips the owner check and sends resolveApproval
// directly.
TEST_F(ApprovalModelTest, WithoutAuthenticationApprovingAsksNoCheck) {
    const ApprovalRequest request = approvalRequest("r1", ApprovalStatus::pending);
    refreshWith({request}, settings(false));
    start(model.approve(request));
    EXPECT_TRUE(auth.reasons.empty());
    EXPECT_EQ(agent.pendingCount("resolveApproval"), 1u);
}

TEST_F(ApprovalModelTest, AnApprovalAnsweredFailedOrExpiredIsReportedWithTheAgentsMessage) {
    // A resolve answered with either status becomes a problem whose message is the agent's text
    // from the reply.
    for (const ApprovalStatus status : {ApprovalStatus::failed, ApprovalStatus::expired}) {
        SCOPED_TRACE(status.raw());
        // Cleared each round, so the expired case is not passing on the failed case's problem.
        model.problem().set(std::nullopt);
        const ApprovalRequest request = approvalRequest("r1", ApprovalStatus::pending);
        refreshWith({request}, settings(false));
        start(model.approve(request));
        agent.reply<BMResult::Approval>(
            "resolveApproval", approvalRequest("r1", status, std::nullopt, "It went wrong."));
        answerRefresh({}, settings(false));
        EXPECT_EQ(*model.problem(), (app::ApprovalModel::Problem{.title = "Clean 2 items",
                                                                 .message = "It went wrong."}));
    }
    // A denial is the user's own choice: nothing to report.
    model.problem().set(std::nullopt);
    // resolve with false is a denial. An expired answer to a denial sets no problem.
    start(model.resolve(approvalRequest("r2", ApprovalStatus::pending), false));
    agent.reply<BMResult::Approval>("resolveApproval",
                                    approvalRequest("r2", ApprovalStatus::expired));
    EXPECT_EQ(*model.problem(), std::nullopt);
}

// No refresh comes first here. The failed resolve shows its own error, and the error from the
// refresh that follows replaces it.
TEST_F(ApprovalModelTest, AFailedResolveStaysShownOnlyWhenTheRefreshFailsToo) {
    const ApprovalRequest request = approvalRequest("gone", ApprovalStatus::pending);
    start(model.resolve(request, false));
    agent.fail("resolveApproval", BMError(BMErrorCode::approvalNotFound, "No approval gone"));
    EXPECT_EQ(*model.errorMessage(), "No approval gone");
    agent.fail("pendingApprovals", BMError(BMErrorCode::agentUnavailable, "gone away"));
    EXPECT_EQ(*model.errorMessage(), "gone away");
    EXPECT_FALSE(*model.isWorking());
}

// Two saves are started back to back, yet only one setAutomationSettings request is in flight. The
// second waits for the first reply.
TEST_F(ApprovalModelTest, AutomationSavesQueueOnTheLatestReply) {
    start(model.saveSettings([](AutomationSettings& s) { s.level = AutomationLevel::readOnly; }));
    start(model.saveSettings([](AutomationSettings& s) { s.requireAuthentication = false; }));
    EXPECT_EQ(agent.pendingCount("setAutomationSettings"), 1u);
    AutomationSettings stored = AutomationSettings::default_;
    stored.level = AutomationLevel::readOnly;
    // This value is set only in the agent's reply, not by either edit.
    stored.maxBytesWithoutApproval = 7;
    agent.reply<BMResult::AutomationSettings>("setAutomationSettings", stored);
    settle();
    // The second request carries maxBytesWithoutApproval 7, so the queued edit was applied to the
    // agent's stored reply rather than to the settings the model held when the save was started.
    const AutomationSettings second =
        agent.argument<BMMethod::SetAutomationSettings>("setAutomationSettings").value;
    EXPECT_EQ(second.level, AutomationLevel::readOnly);
    EXPECT_EQ(second.maxBytesWithoutApproval, 7);
    EXPECT_FALSE(second.requireAuthentication);
    // When the queued save fails, settings stay at the first stored reply and the agent's message
    // is shown.
    agent.fail("setAutomationSettings",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    EXPECT_EQ(*model.settings(), stored);
    EXPECT_EQ(*model.errorMessage(), "History database is unavailable");
}

TEST(ApprovalTexts, SheetTexts) {
    ApprovalRequest request = approvalRequest("r1", ApprovalStatus::pending);
    const struct {
        ClientInfo requester;
        const char* text;
        const char* symbol;
    } requesters[] = {
        {{ClientKind::cli, "tidora", "1"}, "the tidora command line", "terminal"},
        {{ClientKind::mcp, "Codex", "1"}, "Codex (AI assistant)", "sparkles"},
        {{ClientKind::app, "x", "1"}, "Tidora", "terminal"},
        {{ClientKind::schedule, "x", "1"}, "Tidora", "terminal"},
        {{ClientKind::drive, "x", "1"}, "Tidora", "terminal"},
    };
    // Each client kind maps to its own requester text and symbol. The last three kinds in the
    // table share "Tidora" and the terminal symbol.
    for (const auto& r : requesters) {
        EXPECT_EQ(app::ApprovalTexts::requester(r.requester), r.text);
        EXPECT_EQ(app::ApprovalTexts::requesterSymbol(r.requester), r.symbol);
    }
    EXPECT_EQ(app::ApprovalTexts::header(request), "1.5 MB, requested by the tidora command line");
    EXPECT_EQ(app::ApprovalTexts::note(request), std::nullopt);
    // An empty note is treated the same as no note.
    request.note = "";
    EXPECT_EQ(app::ApprovalTexts::note(request), std::nullopt);
    request.note = "Weekly";
    // A non-empty note is wrapped in curly double quotes.
    EXPECT_EQ(app::ApprovalTexts::note(request), "\u201CWeekly\u201D");
    EXPECT_EQ(app::ApprovalTexts::actionWord(ItemAction::delete_), "delete");
    EXPECT_EQ(app::ApprovalTexts::actionWord(ItemAction::trash), "to Trash");
    EXPECT_EQ(app::ApprovalTexts::actionWord(ItemAction::quarantine), "quarantine");
    EXPECT_EQ(app::ApprovalTexts::actionWord(ItemAction::cloud), "to tdDrive");
    EXPECT_EQ(app::ApprovalTexts::approve(true), "Approve with Touch ID\u2026");
    EXPECT_EQ(app::ApprovalTexts::approve(false), "Approve");
    const struct {
        const char* path;
        const char* shown;
    } paths[] = {{"/home/me/x", "~/x"},
                 {"/home/me", "/home/me"},
                 {"/home/meg/x", "/home/meg/x"},
                 {"/other", "/other"}};
    // Home is shortened to "~" only when a path lies below it. "/home/meg/x" shares the prefix but
    // not the path component, and home itself is shown in full.
    for (const auto& p : paths) {
        ApprovalItem item{"a", "A", p.path, 1, ItemAction::trash};
        EXPECT_EQ(app::ApprovalTexts::itemPath(item, "/home/me"), p.shown);
    }
}

}  // namespace
}  // namespace tidora::testing

/*
 * Checks how app::setupPage turns SetupInputs into a three-step checklist page with its buttons,
 * messages, footer and re-check state. SetupInputs holds the login-item service state, an optional
 * doctor report, the connected assistants, errors and a refresh flag. Each test builds inputs with
 * withReport or designated initialisers, then checks one slice of the page: step 1 from the
 * service state and the report, step 2 from the report's permission, step 3 from the connected
 * assistants, and then the footer, the messages and the re-check button. Case tables run in loops
 * under SCOPED_TRACE, so a failing row says which inputs it had.
 */
#include <gtest/gtest.h>

#include <string>

#include "Support/Records.h"
#include "TidoraAppCore/SetupChecklist.h"

namespace tidora::testing {
namespace {

using app::AgentAction;
using app::SetupInputs;
using app::SetupMessage;
using app::StepStatus;
using ServiceState = app::AgentController::ServiceState;

// Sets only the service state. When access is given, it adds a doctor report carrying that
// permission. With no access the report stays empty, which these tests treat as an agent that gave
// no answer.
SetupInputs withReport(ServiceState state, std::optional<PermissionState> access) {
    SetupInputs inputs{.serviceState = state};
    if (access) inputs.report = doctorReport(*access);
    return inputs;
}

// Without a report, each service state has its own detail, status and action. With a report and
// the enabled state, the step is done and offers Disable. With a report and any other state, the
// detail names the development agent, yet the action still follows the state; requiresApproval,
// for example, keeps openLoginItems.
TEST(SetupChecklist, TheAgentStepFollowsTheLoginItemAndTheReport) {
    const struct {
        ServiceState state;
        bool answering;
        const char* detail;
        StepStatus status;
        AgentAction action;
    } cases[] = {
        {ServiceState::unknown, false,
         "Required. Runs only when needed and uses no resources when idle.",
         StepStatus::actionNeeded, AgentAction::enable},
        {ServiceState::notRegistered, false,
         "Required. Runs only when needed and uses no resources when idle.",
         StepStatus::actionNeeded, AgentAction::enable},
        {ServiceState::requiresApproval, false,
         "Allow Tidora in System Settings \u203A General \u203A Login Items.",
         StepStatus::actionNeeded, AgentAction::openLoginItems},
        {ServiceState::notFound, false,
         "Agent not found in the app bundle. Rebuild with scripts/build-app.sh.", StepStatus::error,
         AgentAction::enable},
        {ServiceState::enabled, false, "Registered, but not responding.", StepStatus::error,
         AgentAction::disable},
        {ServiceState::enabled, true, "Running and responding.", StepStatus::done,
         AgentAction::disable},
        // An agent answering without its login item is a development agent, whatever the state.
        {ServiceState::unknown, true, "Development agent is answering (scripts/dev-agent.sh).",
         StepStatus::done, AgentAction::enable},
        {ServiceState::notRegistered, true,
         "Development agent is answering (scripts/dev-agent.sh).", StepStatus::done,
         AgentAction::enable},
        {ServiceState::requiresApproval, true,
         "Development agent is answering (scripts/dev-agent.sh).", StepStatus::done,
         AgentAction::openLoginItems},
        {ServiceState::notFound, true, "Development agent is answering (scripts/dev-agent.sh).",
         StepStatus::done, AgentAction::enable},
    };
    for (const auto& c : cases) {
        // Prints the state as its integer plus answering or silent, so rows that share a state can
        // still be told apart.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) +
                     (c.answering ? " answering" : " silent"));
        // An answering agent is modelled by a granted report, and a silent one by no report at
        // all.
        const auto page = app::setupPage(withReport(
            c.state, c.answering ? std::optional(PermissionState::granted) : std::nullopt));
        EXPECT_EQ(page.steps[0].number, 1);
        EXPECT_EQ(page.steps[0].title, "Background agent");
        EXPECT_EQ(page.steps[0].detail, c.detail);
        EXPECT_EQ(page.steps[0].status, c.status);
        EXPECT_EQ(page.agentAction, c.action);
    }
    // Button labels depend only on the action, so they are checked once, outside the table.
    EXPECT_EQ(app::label(AgentAction::enable), "Enable");
    EXPECT_EQ(app::label(AgentAction::disable), "Disable");
    EXPECT_EQ(app::label(AgentAction::openLoginItems), "Open Login Items");
}

// Crosses every report with all five service states. Detail, status and whether the Open Settings
// button shows depend only on the report. The button is enabled only when the state is enabled, so
// a denied report under requiresApproval shows the button disabled.
TEST(SetupChecklist, TheFullDiskAccessStepFollowsTheReportAndItsButtonTheLoginItem) {
    const struct {
        std::optional<PermissionState> access;
        const char* detail;
        StepStatus status;
        // True for every row except the granted report, including the row with no report.
        bool showsButton;
    } reports[] = {
        {std::nullopt, "Enable the background agent first.", StepStatus::pending, true},
        {PermissionState::granted, "Granted.", StepStatus::done, false},
        {PermissionState::denied,
         "Enable Tidora in Privacy & Security \u203A Full Disk Access, then come back.",
         StepStatus::actionNeeded, true},
        {PermissionState::unknown,
         "Could not verify. Make sure Tidora is enabled in Full Disk Access.",
         StepStatus::actionNeeded, true},
    };
    for (const auto& r : reports) {
        for (const ServiceState state :
             {ServiceState::unknown, ServiceState::notRegistered, ServiceState::requiresApproval,
              ServiceState::enabled, ServiceState::notFound}) {
            SCOPED_TRACE(std::string(r.detail) + " in state " +
                         std::to_string(static_cast<int>(state)));
            const auto page = app::setupPage(withReport(state, r.access));
            EXPECT_EQ(page.steps[1].number, 2);
            EXPECT_EQ(page.steps[1].title, "Full Disk Access");
            EXPECT_EQ(page.steps[1].detail, r.detail);
            EXPECT_EQ(page.steps[1].status, r.status);
            EXPECT_EQ(page.showsOpenSettings, r.showsButton);
            EXPECT_EQ(page.openSettingsEnabled, state == ServiceState::enabled);
        }
    }
}

// Default inputs leave step 3 pending, and connecting a single assistant, codex, is enough to mark
// it done.
TEST(SetupChecklist, TheAssistantStepIsDoneOnceOneAssistantIsConnected) {
    SetupInputs inputs;
    auto page = app::setupPage(inputs);
    // Compares the whole SetupStep, so the number, title, detail and status must all match.
    EXPECT_EQ(page.steps[2],
              (app::SetupStep{.number = 3,
                              .title = "Connect AI assistants",
                              .detail = "Let Claude and Codex scan and clean your Mac through MCP.",
                              .status = StepStatus::pending}));
    inputs.connected = {app::AssistantClient::codex};
    page = app::setupPage(inputs);
    EXPECT_EQ(page.steps[2].status, StepStatus::done);
}

// With no report the footer names the product. With a report it describes the agent's version and
// process, and "development build" changes to the signing team once the agent info carries a team
// identifier.
TEST(SetupChecklist, TheFooterNamesTheAgentOrTheProduct) {
    EXPECT_EQ(app::setupPage({}).footer, "Tidora 0.1.0");
    SetupInputs inputs = withReport(ServiceState::enabled, PermissionState::granted);
    EXPECT_EQ(app::setupPage(inputs).footer, "Agent 0.1.0, process 4242, development build");
    inputs.report->agent = agentInfo("ABCDE12345");
    EXPECT_EQ(app::setupPage(inputs).footer,
              "Agent 0.1.0, process 4242, signed by team ABCDE12345");
}

// agentError shows at most one message, always with the warning tone. When both errors are set,
// the action error wins over the connection error.
TEST(SetupChecklist, MessagesShowTheAssistantOutcomeAndOneAgentError) {
    const struct {
        std::optional<std::string> action;
        std::optional<std::string> connection;
        std::optional<std::string> shown;
    } errors[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "The agent did not answer", "The agent did not answer"},
        {"Could not register the background agent: denied", std::nullopt,
         "Could not register the background agent: denied"},
        {"Could not register the background agent: denied", "The agent did not answer",
         "Could not register the background agent: denied"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.shown.value_or("none"));
        const auto page =
            app::setupPage({.actionError = e.action, .connectionError = e.connection});
        if (e.shown) {
            EXPECT_EQ(page.agentError, (SetupMessage{*e.shown, SetupMessage::Tone::warning}));
        } else {
            EXPECT_EQ(page.agentError, std::nullopt);
        }
    }

    EXPECT_EQ(app::setupPage({}).assistantMessage, std::nullopt);
    // A failed assistant outcome is shown as a warning; a message that did not fail is shown as a
    // confirmation.
    EXPECT_EQ(app::setupPage({.assistantMessage = "error: no claude", .assistantFailed = true})
                  .assistantMessage,
              (SetupMessage{"error: no claude", SetupMessage::Tone::warning}));
    // The empty text is still shown, so whether a message appears depends on its presence, not its
    // content.
    EXPECT_EQ(app::setupPage({.assistantMessage = "", .assistantFailed = false}).assistantMessage,
              (SetupMessage{"", SetupMessage::Tone::confirmation}));
    EXPECT_EQ(app::symbol(SetupMessage::Tone::warning), "exclamationmark.triangle.fill");
    EXPECT_EQ(app::symbol(SetupMessage::Tone::confirmation), "checkmark.circle");
}

TEST(SetupChecklist, ReCheckWaitsForARunningRefresh) {
    // recheckEnabled is simply the negation of isRefreshing.
    EXPECT_TRUE(app::setupPage({.isRefreshing = false}).recheckEnabled);
    EXPECT_FALSE(app::setupPage({.isRefreshing = true}).recheckEnabled);
}

}  // namespace
}  // namespace tidora::testing

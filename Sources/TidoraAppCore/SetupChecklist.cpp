/*
 * Builds the Setup page from a snapshot of the agent controller and the assistant connector.
 * SetupInputs::of copies each model value as it stands, and setupPage derives from that copy
 * alone: each step's detail and status come from helpers in the unnamed namespace, and the step-1
 * button comes from the service state. The page counts the agent as answering when a health report
 * is present. The name, symbol and label functions map each enum case to a fixed string, and the
 * last case of each falls through to the return after its switch.
 */
#include "TidoraAppCore/SetupChecklist.h"

#include <utility>

#include "BMProtocol/BMConstants.h"

namespace tidora::app {

namespace {

using State = AgentController::ServiceState;

struct StepText {
    std::string_view detail;
    StepStatus status;
};

// The answering check comes before the switch, so it also wins over notFound or requiresApproval.
// Example: an enabled agent without a report is an error ("not responding"), while a notRegistered
// one without a report needs action.
StepText agentStep(State state, bool answering) {
    // An agent started by hand answers without a registered login item.
    if (answering && state != State::enabled)
        return {"Development agent is answering (scripts/dev-agent.sh).", StepStatus::done};
    switch (state) {
    case State::unknown:
    case State::notRegistered:
        return {"Required. Runs only when needed and uses no resources when idle.",
                StepStatus::actionNeeded};
    case State::requiresApproval:
        return {"Allow Tidora in System Settings \u203A General \u203A Login Items.",
                StepStatus::actionNeeded};
    case State::notFound:
        return {"Agent not found in the app bundle. Rebuild with scripts/build-app.sh.",
                StepStatus::error};
    case State::enabled: break;
    }
    if (answering) return {"Running and responding.", StepStatus::done};
    return {"Registered, but not responding.", StepStatus::error};
}

StepText fullDiskAccessStep(const std::optional<DoctorReport>& report) {
    // Access is known only through the agent's report, so the step waits until there is one.
    if (!report) return {"Enable the background agent first.", StepStatus::pending};
    switch (report->permissions.fullDiskAccess) {
    case PermissionState::granted: return {"Granted.", StepStatus::done};
    case PermissionState::denied:
        return {"Enable Tidora in Privacy & Security \u203A Full Disk Access, then come back.",
                StepStatus::actionNeeded};
    case PermissionState::unknown: break;
    }
    // Reached for unknown and for any value outside the switch.
    return {"Could not verify. Make sure Tidora is enabled in Full Disk Access.",
            StepStatus::actionNeeded};
}

// Example: enabled offers Disable and requiresApproval opens Login Items; notFound, unknown and
// notRegistered all offer Enable.
AgentAction agentAction(State state) {
    switch (state) {
    case State::enabled: return AgentAction::disable;
    case State::requiresApproval: return AgentAction::openLoginItems;
    case State::unknown:
    case State::notRegistered:
    case State::notFound: break;
    }
    return AgentAction::enable;
}

// Example: version "1.2", pid 300 and no team identifier give "Agent 1.2, process 300, development
// build".
std::string footer(const std::optional<DoctorReport>& report) {
    if (!report) return "Tidora " + std::string(BMConstants::version);
    const AgentInfo& agent = report->agent;
    const std::string signer = agent.teamIdentifier ? "signed by team " + *agent.teamIdentifier
                                                    : std::string("development build");
    return "Agent " + agent.version + ", process " + std::to_string(agent.pid) + ", " + signer;
}

// Copies the title and detail out of their views, so the page owns its strings.
SetupStep step(int number, std::string_view title, StepText text) {
    return {.number = number,
            .title = std::string(title),
            .detail = std::string(text.detail),
            .status = text.status};
}

}  // namespace

std::string_view name(StepStatus status) {
    switch (status) {
    case StepStatus::done: return "done";
    case StepStatus::actionNeeded: return "actionNeeded";
    case StepStatus::pending: return "pending";
    case StepStatus::error: break;
    }
    return "error";
}

std::string_view symbol(StepStatus status) {
    switch (status) {
    case StepStatus::done: return "checkmark.circle.fill";
    case StepStatus::actionNeeded: return "exclamationmark.circle.fill";
    case StepStatus::pending: return "circle.dashed";
    case StepStatus::error: break;
    }
    return "xmark.octagon.fill";
}

std::string_view label(AgentAction action) {
    switch (action) {
    case AgentAction::enable: return "Enable";
    case AgentAction::disable: return "Disable";
    case AgentAction::openLoginItems: break;
    }
    return "Open Login Items";
}

std::string_view symbol(SetupMessage::Tone tone) {
    return tone == SetupMessage::Tone::warning ? "exclamationmark.triangle.fill"
                                               : "checkmark.circle";
}

SetupInputs SetupInputs::of(const AgentController& agent, const AssistantConnector& assistants) {
    // Each value is read once here; the inputs do not follow later changes, so a new page needs a
    // new snapshot.
    return {.serviceState = *agent.serviceState(),
            .report = *agent.report(),
            .actionError = *agent.actionError(),
            .connectionError = *agent.connectionError(),
            .isRefreshing = *agent.isRefreshing(),
            .connected = *assistants.connected(),
            .assistantMessage = *assistants.message(),
            .assistantFailed = *assistants.failed()};
}

SetupPage setupPage(const SetupInputs& inputs) {
    // Without a report, access counts as not granted, so Open Settings shows.
    const bool granted =
        inputs.report && inputs.report->permissions.fullDiskAccess == PermissionState::granted;
    SetupPage page{
        .steps = {step(1, "Background agent",
                       agentStep(inputs.serviceState, inputs.report.has_value())),
                  step(2, "Full Disk Access", fullDiskAccessStep(inputs.report)),
                  step(3, "Connect AI assistants",
                       {"Let Claude and Codex scan and clean your Mac through MCP.",
                        inputs.connected.empty() ? StepStatus::pending : StepStatus::done})},
        .agentAction = agentAction(inputs.serviceState),
        .showsOpenSettings = !granted,
        .openSettingsEnabled = inputs.serviceState == State::enabled,
        .assistantMessage = std::nullopt,
        .agentError = std::nullopt,
        .footer = footer(inputs.report),
        .recheckEnabled = !inputs.isRefreshing,
    };
    // With no connector message, none is shown; a message that is there is a warning only when the
    // connector reports a failure.
    if (inputs.assistantMessage) {
        page.assistantMessage =
            SetupMessage{.text = *inputs.assistantMessage,
                         .tone = inputs.assistantFailed ? SetupMessage::Tone::warning
                                                        : SetupMessage::Tone::confirmation};
    }
    // The reference binds to the action error when there is one, so the health query's error shows
    // only when no register or unregister has failed.
    if (const auto& error = inputs.actionError ? inputs.actionError : inputs.connectionError) {
        page.agentError = SetupMessage{.text = *error, .tone = SetupMessage::Tone::warning};
    }
    return page;
}

}  // namespace tidora::app

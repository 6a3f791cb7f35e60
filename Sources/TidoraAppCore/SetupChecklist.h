#pragma once
// What the Setup screen shows, derived afresh from the agent's controller and the assistant
// connector whenever one of them changes: the three steps (the agent as a login item, Full Disk
// Access, AI assistants) with their state, detail and control, the messages under them and the
// footer. Values only; the Qt screen draws them and calls the models' operations.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "BMProtocol/Health.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/AssistantConnector.h"

namespace tidora::app {

enum class StepStatus { done, actionNeeded, pending, error };

// The case's name ("actionNeeded"), which is also what assistive technology reads for the symbol.
std::string_view name(StepStatus status);
// "checkmark.circle.fill", "exclamationmark.circle.fill", "circle.dashed", "xmark.octagon.fill".
std::string_view symbol(StepStatus status);

// The fixed texts of the screen.
namespace SetupTexts {
inline constexpr std::string_view title = "Set up Tidora";
inline constexpr std::string_view intro =
    "Tidora runs a small background agent that does the scanning and cleaning. "
    "It needs Full Disk Access to see caches and app leftovers.";
inline constexpr std::string_view settingsHint =
    "Cleaning options, the automatic clean and what AI assistants may do "
    "are in Settings (\u2318,).";
inline constexpr std::string_view openSettings = "Open Settings";
inline constexpr std::string_view connect = "Connect";
inline constexpr std::string_view recheck = "Re-check";
}  // namespace SetupTexts

struct SetupStep {
    int number = 0;
    std::string title{};
    std::string detail{};
    StepStatus status = StepStatus::pending;

    friend bool operator==(const SetupStep&, const SetupStep&) = default;
};

// What the button of step 1 does; its label follows.
enum class AgentAction { enable, disable, openLoginItems };
// "Enable", "Disable", "Open Login Items".
std::string_view label(AgentAction action);

// A message under the steps: a warning (orange triangle) or a quiet confirmation.
struct SetupMessage {
    enum class Tone { warning, confirmation };
    std::string text{};
    Tone tone = Tone::warning;

    friend bool operator==(const SetupMessage&, const SetupMessage&) = default;
};
// "exclamationmark.triangle.fill" for a warning, "checkmark.circle" for a confirmation.
std::string_view symbol(SetupMessage::Tone tone);

// Everything the page reads of its models.
struct SetupInputs {
    AgentController::ServiceState serviceState = AgentController::ServiceState::unknown;
    std::optional<DoctorReport> report{};
    std::optional<std::string> actionError{};
    std::optional<std::string> connectionError{};
    bool isRefreshing = false;
    std::set<AssistantClient> connected{};
    std::optional<std::string> assistantMessage{};
    bool assistantFailed = false;

    static SetupInputs of(const AgentController& agent, const AssistantConnector& assistants);
};

struct SetupPage {
    // Background agent, Full Disk Access, Connect AI assistants.
    std::array<SetupStep, 3> steps{};
    AgentAction agentAction = AgentAction::enable;
    // Step 2's "Open Settings": shown until access is granted, usable only while the login item
    // is enabled.
    bool showsOpenSettings = true;
    bool openSettingsEnabled = false;
    std::optional<SetupMessage> assistantMessage{};
    // The failed register or unregister, else the failed health query; at most one.
    std::optional<SetupMessage> agentError{};
    // "Agent 0.1.0, process 4242, development build", or "Tidora 0.1.0" without a report.
    std::string footer{};
    bool recheckEnabled = true;

    friend bool operator==(const SetupPage&, const SetupPage&) = default;
};

SetupPage setupPage(const SetupInputs& inputs);

}  // namespace tidora::app

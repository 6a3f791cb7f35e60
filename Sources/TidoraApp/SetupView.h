#pragma once
// The Setup screen: a checklist of three steps (the background agent, Full Disk Access, AI
// assistants), each with its state, a line of explanation and the control that moves it forward;
// under it the last error, the running agent's identity and "Re-check". What it shows is derived
// from the agent's controller and the screen's own assistant connector (SetupChecklist) whenever
// either changes. Shown, it refreshes both; while shown, it refreshes the agent each time the
// application becomes active. Main thread only.

#include <array>
#include <memory>
#include <vector>

#include <QWidget>

#include "TidoraApp/ScreenPages.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/AssistantConnector.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/SetupChecklist.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tidora::app {

// One step of the checklist: its state's symbol, "<number>. <title>" over the detail, and the
// step's controls at the trailing edge. The symbol's accessible name is the state's name.
class StepRow final : public QWidget {
public:
    StepRow(const SetupStep& step, QWidget* parent);

    void setStep(const SetupStep& step);
    // Adds a control at the row's trailing edge; the row takes it.
    void addControl(QWidget* control);

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();

    StepStatus m_status;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_detail;
    QHBoxLayout* m_controls;
};

// A message under the steps: its symbol and a text that can be selected and copied.
class SetupMessageRow final : public QWidget {
public:
    // The text label is named `textName`.
    SetupMessageRow(const char* textName, QWidget* parent);

    // Hidden without a message.
    void setMessage(const std::optional<SetupMessage>& message);

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();

    SetupMessage::Tone m_tone = SetupMessage::Tone::warning;
    QLabel* m_symbol;
    QLabel* m_text;
};

class SetupView final : public QWidget {
public:
    // `agent` and `executor` outlive the screen; the connector is the screen's own.
    SetupView(AgentController& agent, MainExecutor& executor,
              std::unique_ptr<AssistantConnector> assistants, QWidget* parent = nullptr);
    ~SetupView() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeScrollingContent();
    QVBoxLayout* makeHeader(QWidget* content);
    QWidget* makeSteps(QWidget* content, const SetupPage& page);
    void makeStepControls();
    QHBoxLayout* makeFooter(QWidget* content);
    void observeModel();

    void update();
    void pressAgentButton();

    AgentController& m_agent;
    MainExecutor& m_executor;
    std::unique_ptr<AssistantConnector> m_assistants;
    AgentAction m_agentAction = AgentAction::enable;
    std::array<StepRow*, 3> m_steps{};
    QPushButton* m_agentButton;
    QPushButton* m_openSettings;
    QToolButton* m_connect;
    SetupMessageRow* m_assistantMessage;
    SetupMessageRow* m_agentError;
    QLabel* m_footer;
    QPushButton* m_recheck;
    // The refresh the screen starts when shown: it lives as long as the screen.
    ScopedTask m_shownRefresh;
    std::vector<Subscription> m_subscriptions;
};

// The screen as the window makes it: its connector runs the tool in this program's own bundle.
QWidget* makeSetupScreen(const ScreenContext& context);

}  // namespace tidora::app

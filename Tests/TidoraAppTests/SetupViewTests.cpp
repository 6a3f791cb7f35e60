/*
 * Tests SetupView's three steps (background agent, Full Disk Access, assistants) by combining
 * three sources: a scripted command-line tool, the fake login item's state, and doctor replies or
 * failures from the recording agent. A ScriptedTool is shared between the test and the connector's
 * run function: each run takes the next queued answer and records its arguments. show builds the
 * connector and the view over the fixture's controller, and by default settles so the start tasks
 * reach their waits. The helpers answer or fail every pending doctor query in a loop, and read
 * each step's detail and status from the rows named setup.stepN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "ScreenFixture.h"
#include "TidoraApp/SetupView.h"

namespace tidora::testing {
namespace {

using app::AssistantClient;
using app::ToolRun;

// The tool in the bundle, as a test scripts it: the next answer for each run.
struct ScriptedTool {
    // Consumed front first, one per run.
    std::deque<ToolRun> answers;
    // Each run's arguments, in call order.
    std::vector<std::vector<std::string>> runs;
};

class SetupScreen : public ScreenFixture {
protected:
    ~SetupScreen() override { m_view.reset(); }

    // The screen, shown; its start tasks have run until they wait for the agent.
    app::SetupView* show(bool settleAfter = true) {
        // The lambda holds its own shared pointer, so the connector and the test see the same
        // script. Once the queue is empty, each run gets exit code 1 and "error: nothing
        // scripted".
        auto run = [tool = m_tool](const std::vector<std::string>& arguments) {
            tool->runs.push_back(arguments);
            ToolRun answer = tool->answers.empty() ? ToolRun{1, "error: nothing scripted"}
                                                   : tool->answers.front();
            if (!tool->answers.empty()) tool->answers.pop_front();
            return answer;
        };
        auto connector = std::make_unique<app::AssistantConnector>(
            executor, std::make_shared<InlineBackground>(), std::move(run));
        m_view = std::make_unique<app::SetupView>(controller, executor, std::move(connector));
        m_view->resize(900, 760);
        m_view->show();
        // show(false) lets a test look at the screen before its start tasks have run.
        if (settleAfter) settle();
        return m_view.get();
    }

    // Answers every health query waiting: the application's own activation, when the first window
    // of the test program appears, may have asked again beside the screen's start.
    void answerDoctor(const DoctorReport& report) {
        // The loop runs until no doctor query is pending, so a query raised while settling after a
        // reply is answered too.
        while (agent.pendingCount("doctor") > 0) {
            agent.reply<BMResult::Doctor>("doctor", report);
            settle();
        }
    }
    void failDoctor(const BMError& error) {
        while (agent.pendingCount("doctor") > 0) {
            agent.fail("doctor", error);
            settle();
        }
    }
    std::size_t doctorCalls() const {
        // The count covers every doctor request recorded so far, answered or not, so tests compare
        // it before and after an action.
        const auto methods = agent.methods();
        return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), "doctor"));
    }

    QString detail(int step) const { return find<QLabel>(stepRow(step), "stepDetail")->text(); }
    QString status(int step) const {
        return find<QLabel>(stepRow(step), "stepStatus")->accessibleName();
    }
    QWidget* stepRow(int step) const {
        // Step rows are named "setup.step1", "setup.step2" and so on.
        return find<QWidget>(m_view.get(), ("setup.step" + std::to_string(step)).c_str());
    }
    template <class Widget = QWidget>
    Widget* part(const char* name) const {
        return find<Widget>(m_view.get(), name);
    }
    // Whether the part would be seen while the screen is.
    bool shown(const char* name) const { return part(name)->isVisibleTo(m_view.get()); }

    ScriptedTool& tool() { return *m_tool; }

    std::shared_ptr<ScriptedTool> m_tool = std::make_shared<ScriptedTool>();
    std::unique_ptr<app::SetupView> m_view;
};

DoctorReport reportWith(PermissionState access, std::optional<std::string> team) {
    DoctorReport report = doctorReport(access);
    // A missing team makes the footer read "development build", as a later test shows.
    report.agent = agentInfo(std::move(team));
    return report;
}

TEST_F(SetupScreen, BeforeTheFirstRefreshEverythingWaitsForTheAgent) {
    // Nothing is settled yet, so every step shows its state before the first refresh.
    app::SetupView* view = show(false);
    EXPECT_EQ(view->objectName(), "screen.setup");
    EXPECT_EQ(view->windowTitle(), "Setup");
    EXPECT_EQ(part<QLabel>("setup.title")->text(), "Set up Tidora");
    EXPECT_EQ(find<QLabel>(stepRow(1), "stepTitle")->text(), "1. Background agent");
    EXPECT_EQ(detail(1), "Required. Runs only when needed and uses no resources when idle.");
    EXPECT_EQ(status(1), "actionNeeded");
    EXPECT_EQ(part<QPushButton>("setup.agentButton")->text(), "Enable");
    EXPECT_EQ(find<QLabel>(stepRow(2), "stepTitle")->text(), "2. Full Disk Access");
    EXPECT_EQ(detail(2), "Enable the background agent first.");
    EXPECT_EQ(status(2), "pending");
    EXPECT_TRUE(shown("setup.openSettings"));
    EXPECT_FALSE(part("setup.openSettings")->isEnabled());
    EXPECT_EQ(detail(3), "Let Claude and Codex scan and clean your Mac through MCP.");
    EXPECT_EQ(status(3), "pending");
    EXPECT_EQ(part<QLabel>("setup.footer")->text(), "Tidora 0.1.0");
    EXPECT_EQ(part<QLabel>("setup.settingsHint")->text(),
              "Cleaning options, the automatic clean and what AI assistants may do "
              "are in Settings (\u2318,).");
    EXPECT_FALSE(shown("setup.agentErrorRow"));
    EXPECT_FALSE(shown("setup.assistantMessageRow"));

    // Shown, the screen asks the tool and the agent; Re-check waits while the agent is asked.
    settle();
    // Once settled, the tool is asked exactly once, for the status as JSON.
    EXPECT_EQ(tool().runs, (std::vector<std::vector<std::string>>{{"mcp", "status", "--json"}}));
    EXPECT_GE(agent.pendingCount("doctor"), 1u);
    EXPECT_EQ(part<QPushButton>("setup.recheck")->text(), "Re-check");
    // Re-check stays disabled while the doctor query is unanswered.
    EXPECT_FALSE(part("setup.recheck")->isEnabled());
    snapshot(view, "setup-first-refresh");
    // The fake login item keeps its default state here. The failure re-enables Re-check and shows
    // no error row.
    failDoctor(BMError(BMErrorCode::agentUnavailable, "The agent is not running."));
    EXPECT_TRUE(part("setup.recheck")->isEnabled());
    // Not registered: the silence needs no error text.
    EXPECT_FALSE(shown("setup.agentErrorRow"));
}

TEST_F(SetupScreen, AnEnabledAgentWithAccessCompletesTheFirstTwoSteps) {
    loginItem->state = LoginItem::Status::enabled;
    app::SetupView* view = show();
    // A granted report with a team completes steps 1 and 2 and hides the button that opens
    // settings.
    answerDoctor(reportWith(PermissionState::granted, "ABCDE12345"));
    EXPECT_EQ(detail(1), "Running and responding.");
    EXPECT_EQ(status(1), "done");
    EXPECT_EQ(detail(2), "Granted.");
    EXPECT_EQ(status(2), "done");
    EXPECT_FALSE(shown("setup.openSettings"));
    EXPECT_EQ(part<QLabel>("setup.footer")->text(),
              "Agent 0.1.0, process 4242, signed by team ABCDE12345");
    auto* button = part<QPushButton>("setup.agentButton");
    EXPECT_EQ(button->text(), "Disable");
    snapshot(view, "setup-enabled-granted");

    // Disable unregisters the login item. The last login-item call is a status read.
    button->click();
    settle();
    EXPECT_EQ(loginItem->calls.back(), "status");
    EXPECT_NE(std::find(loginItem->calls.begin(), loginItem->calls.end(), "unregister"),
              loginItem->calls.end());
}

TEST_F(SetupScreen, AnEnabledAgentThatDoesNotAnswerShowsTheClientsMessage) {
    loginItem->state = LoginItem::Status::enabled;
    app::SetupView* view = show();
    // A timeout while the login item is enabled is shown as an error, with the client's message in
    // the error row.
    failDoctor(BMError(BMErrorCode::timeout, "The agent did not answer within 10s."));
    EXPECT_EQ(detail(1), "Registered, but not responding.");
    EXPECT_EQ(status(1), "error");
    EXPECT_EQ(part<QPushButton>("setup.agentButton")->text(), "Disable");
    EXPECT_TRUE(shown("setup.agentErrorRow"));
    EXPECT_EQ(part<QLabel>("setup.agentError")->text(), "The agent did not answer within 10s.");
    EXPECT_EQ(
        find<QLabel>(part("setup.agentErrorRow"), "messageSymbol")->property("symbol").toString(),
        "exclamationmark.triangle.fill");
    // The login item is enabled, so the settings can be opened although nothing answers.
    EXPECT_TRUE(part("setup.openSettings")->isEnabled());
    snapshot(view, "setup-enabled-silent");
}

TEST_F(SetupScreen, ApprovalRequiredSendsTheUserToLoginItems) {
    // With approval required, the agent button opens settings instead of registering.
    loginItem->state = LoginItem::Status::requiresApproval;
    app::SetupView* view = show();
    failDoctor(BMError(BMErrorCode::agentUnavailable, "The agent is not running."));
    EXPECT_EQ(detail(1), "Allow Tidora in System Settings \u203A General \u203A Login Items.");
    EXPECT_EQ(status(1), "actionNeeded");
    auto* button = part<QPushButton>("setup.agentButton");
    EXPECT_EQ(button->text(), "Open Login Items");
    EXPECT_FALSE(shown("setup.agentErrorRow"));
    snapshot(view, "setup-approval-required");
    // Earlier calls are cleared, so only the click's calls are checked.
    loginItem->calls.clear();
    button->click();
    settle();
    const auto& calls = loginItem->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "openSettings"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "register"), calls.end());
}

TEST_F(SetupScreen, AMissingAgentIsAnErrorThatEnableMayMend) {
    loginItem->state = LoginItem::Status::notFound;
    // Registering turns the missing login item into an enabled one. Enable is offered even though
    // the step shows an error.
    loginItem->afterRegister = LoginItem::Status::enabled;
    app::SetupView* view = show();
    failDoctor(BMError(BMErrorCode::agentUnavailable, "The agent is not running."));
    EXPECT_EQ(detail(1), "Agent not found in the app bundle. Rebuild with scripts/build-app.sh.");
    EXPECT_EQ(status(1), "error");
    auto* button = part<QPushButton>("setup.agentButton");
    EXPECT_EQ(button->text(), "Enable");
    snapshot(view, "setup-not-found");
    button->click();
    settle();
    // After the click, a successful doctor answer completes step 1 and flips the button to
    // Disable.
    answerDoctor(doctorReport(PermissionState::granted));
    EXPECT_EQ(detail(1), "Running and responding.");
    EXPECT_EQ(button->text(), "Disable");
}

TEST_F(SetupScreen, ADevelopmentAgentAnswersWithoutALoginItem) {
    // The login item keeps its default state, yet a doctor answer counts as a running development
    // agent.
    app::SetupView* view = show();
    // Denied access leaves step 2 needing action.
    answerDoctor(reportWith(PermissionState::denied, std::nullopt));
    EXPECT_EQ(detail(1), "Development agent is answering (scripts/dev-agent.sh).");
    EXPECT_EQ(status(1), "done");
    EXPECT_EQ(part<QPushButton>("setup.agentButton")->text(), "Enable");
    EXPECT_EQ(detail(2),
              "Enable Tidora in Privacy & Security \u203A Full Disk Access, then come back.");
    EXPECT_EQ(status(2), "actionNeeded");
    EXPECT_TRUE(shown("setup.openSettings"));
    EXPECT_FALSE(part("setup.openSettings")->isEnabled());
    EXPECT_EQ(part<QLabel>("setup.footer")->text(), "Agent 0.1.0, process 4242, development build");
    snapshot(view, "setup-development-agent");
}

TEST_F(SetupScreen, OnlyTheActionErrorShowsWhenBothAreSet) {
    loginItem->state = LoginItem::Status::enabled;
    // The unregister error's text contains markup, so the label's plain-text rendering is checked.
    loginItem->unregisterError = LoginItem::Error("Unit <b>busy</b>", "systemd", 1);
    show();
    failDoctor(BMError(BMErrorCode::timeout, "The agent did not answer within 10s."));
    part<QPushButton>("setup.agentButton")->click();
    settle();
    // Both the doctor failure and the unregister error are present. The label shows only the
    // unregister error.
    failDoctor(BMError(BMErrorCode::timeout, "The agent did not answer within 10s."));
    ASSERT_TRUE(controller.connectionError()->has_value());
    auto* error = part<QLabel>("setup.agentError");
    EXPECT_EQ(error->text(), "Could not unregister the background agent: Unit <b>busy</b>");
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_TRUE(error->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    snapshot(m_view.get(), "setup-both-errors");
}

TEST_F(SetupScreen, TheConnectMenuRunsTheToolAndShowsWhatItSaid) {
    // The first scripted answer serves the status run that show sets off.
    tool().answers.push_back(
        {0, R"([{"client": "claude-code", "configured": false, "location": "x"}])"});
    app::SetupView* view = show();
    auto* connect = part<QToolButton>("setup.connect");
    EXPECT_EQ(connect->text(), "Connect");
    EXPECT_TRUE(connect->isEnabled());
    QStringList entries;
    for (QAction* entry : connect->menu()->actions()) entries << entry->text();
    EXPECT_EQ(entries, (QStringList{"Claude Code", "Claude Desktop", "Codex"}));
    EXPECT_EQ(status(3), "pending");

    // The install fails with exit code 1. The status run that follows consumes "[]".
    tool().answers.push_back({1, "error: Claude Desktop's file is not <b>JSON</b>\n"});
    tool().answers.push_back({0, "[]"});
    find<QAction>(connect->menu(), "connect.claude-desktop")->trigger();
    settle();
    // runs[0] was the status run, so runs[1] is the install for the chosen client.
    EXPECT_EQ(tool().runs[1], (std::vector<std::string>{"mcp", "install", "--client",
                                                        "claude-desktop", "--human"}));
    auto* message = part<QLabel>("setup.assistantMessage");
    EXPECT_TRUE(shown("setup.assistantMessageRow"));
    // The trailing newline is dropped, and the markup appears as literal text.
    EXPECT_EQ(message->text(), "error: Claude Desktop's file is not <b>JSON</b>");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(find<QLabel>(part("setup.assistantMessageRow"), "messageSymbol")
                  ->property("symbol")
                  .toString(),
              "exclamationmark.triangle.fill");
    snapshot(view, "setup-connect-failed");

    tool().answers.push_back({0, "Registered tidora with Codex.\n"});
    // A successful install followed by a status that lists a configured client completes step 3.
    tool().answers.push_back({0, R"([{"client": "codex", "configured": true, "location": "x"}])"});
    find<QAction>(connect->menu(), "connect.codex")->trigger();
    settle();
    EXPECT_EQ(message->text(), "Registered tidora with Codex.");
    EXPECT_EQ(find<QLabel>(part("setup.assistantMessageRow"), "messageSymbol")
                  ->property("symbol")
                  .toString(),
              "checkmark.circle");
    EXPECT_EQ(status(3), "done");
    snapshot(view, "setup-connected");
}

TEST_F(SetupScreen, ReCheckAndEachActivationAskTheAgentAgainButNotTheTool) {
    show();
    const BMError silent(BMErrorCode::agentUnavailable, "The agent is not running.");
    failDoctor(silent);
    std::size_t asked = doctorCalls();
    part<QPushButton>("setup.recheck")->click();
    settle();
    // Re-check adds exactly one doctor call.
    EXPECT_EQ(doctorCalls(), asked + 1);
    failDoctor(silent);

    asked = doctorCalls();
    // Each activation of the application adds one doctor call. The tool is still run only once, at
    // show.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(doctorCalls(), asked + 1);
    failDoctor(silent);
    EXPECT_EQ(tool().runs.size(), 1u);

    // A screen no longer shown leaves the agent alone.
    m_view->hide();
    asked = doctorCalls();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    // Once the view is hidden, activation asks the agent nothing.
    EXPECT_EQ(doctorCalls(), asked);
}

}  // namespace
}  // namespace tidora::testing

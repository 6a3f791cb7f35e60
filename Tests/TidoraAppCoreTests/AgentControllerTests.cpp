/*
 * Drives the agent controller against a recording agent with a 10-second default time-out and a
 * fake login item. Each test starts an action, answers the doctor request it sends, and checks the
 * state the controller publishes. The cases cover which login-item states show a health failure,
 * overlapping refreshes, enabling and disabling with failing registration, and opening the Full
 * Disk Access settings.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ModelFixture.h"
#include "Support/FakeLoginItem.h"
#include "TidoraAppCore/AgentController.h"

namespace tidora::testing {
namespace {

using ServiceState = app::AgentController::ServiceState;

class AgentControllerTest : public ModelFixture {
protected:
    AgentControllerTest() : agent10(10) {}

    RecordingAgentApi agent10;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::vector<std::string> opened;
    // Declared after the agent, the login item and the list it uses, so those exist before the
    // controller is built; the callback only records the addresses it is asked to open.
    app::AgentController controller{
        agent10, background, loginItem,
        [this](const std::string& address) { opened.push_back(address); }};
};

TEST_F(AgentControllerTest, StartsUnknownWithNothingAndAsksNothing) {
    EXPECT_EQ(*controller.serviceState(), ServiceState::unknown);
    EXPECT_EQ(*controller.report(), std::nullopt);
    EXPECT_FALSE(*controller.isRefreshing());
    EXPECT_TRUE(loginItem->calls.empty());
    EXPECT_TRUE(agent10.requests().empty());
}

TEST_F(AgentControllerTest, AHealthFailureIsShownOnlyWhileTheLoginItemIsEnabled) {
    struct Case {
        LoginItem::Status status;
        ServiceState state;
        std::optional<std::string> shown;
    };
    // Only an enabled login item shows the doctor failure. In every other state the error stays
    // hidden, and the service state mirrors the login item's status.
    const Case cases[] = {
        {LoginItem::Status::enabled, ServiceState::enabled, "The agent did not answer within 10s"},
        {LoginItem::Status::notRegistered, ServiceState::notRegistered, std::nullopt},
        {LoginItem::Status::requiresApproval, ServiceState::requiresApproval, std::nullopt},
        {LoginItem::Status::notFound, ServiceState::notFound, std::nullopt},
        {LoginItem::Status::unknown, ServiceState::unknown, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        loginItem->state = c.status;
        start(controller.refresh());
        EXPECT_TRUE(*controller.isRefreshing());
        EXPECT_EQ(*controller.serviceState(), c.state);
        // Each pass answers its one doctor request below, so oldest always finds this pass's
        // request.
        EXPECT_EQ(agent10.oldest("doctor").timeout, 10);
        agent10.fail("doctor",
                     BMError(BMErrorCode::timeout, "The agent did not answer within 10s"));
        EXPECT_EQ(*controller.report(), std::nullopt);
        EXPECT_EQ(*controller.connectionError(), c.shown);
        EXPECT_FALSE(*controller.isRefreshing());
    }
}

TEST_F(AgentControllerTest, AnAgentStartedByHandAnswersWhileNotRegistered) {
    start(controller.refresh());
    agent10.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::granted));
    EXPECT_EQ(*controller.serviceState(), ServiceState::notRegistered);
    EXPECT_TRUE(controller.report()->has_value());
    EXPECT_EQ(*controller.connectionError(), std::nullopt);
}

TEST_F(AgentControllerTest, OverlappingRefreshesEndAsTheLastAnswerSetsThem) {
    loginItem->state = LoginItem::Status::enabled;
    start(controller.refresh());
    // Two doctor requests now wait, and reply and fail answer the oldest first. The denied report
    // goes to the first refresh and the failure to the second, which ends last and so sets the
    // report and the error.
    start(controller.refresh());
    agent10.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::denied));
    EXPECT_FALSE(*controller.isRefreshing()) << "the first to end clears the flag";
    agent10.fail("doctor", BMError(BMErrorCode::agentUnavailable, "gone"));
    EXPECT_EQ(*controller.report(), std::nullopt);
    EXPECT_EQ(*controller.connectionError(), "gone");
}

TEST_F(AgentControllerTest, EnablingThatNeedsApprovalOpensLoginItemsAfterTheRefresh) {
    loginItem->afterRegister = LoginItem::Status::requiresApproval;
    loginItem->registerError = LoginItem::Error("Access denied", "systemctl", 1);
    start(controller.enableAgent());
    EXPECT_EQ(*controller.actionError(), "Could not register the background agent: Access denied");
    agent10.fail("doctor", BMError(BMErrorCode::agentUnavailable, "gone"));
    // The login item's calls are checked only after settle; the expected list ends with opening
    // the settings after the status check that follows registration.
    settle();
    EXPECT_EQ(loginItem->calls, (std::vector<std::string>{"register", "status", "openSettings"}));

    // A later disable clears the old error first and never opens Login Items.
    loginItem->calls.clear();
    start(controller.disableAgent());
    EXPECT_EQ(*controller.actionError(), std::nullopt);
    agent10.fail("doctor", BMError(BMErrorCode::agentUnavailable, "gone"));
    EXPECT_EQ(loginItem->calls, (std::vector<std::string>{"unregister", "status"}));
}

TEST_F(AgentControllerTest, AFailedUnregisterIsShownAndStillRefreshes) {
    loginItem->unregisterError =
        LoginItem::Error("Cannot remove the unit: Permission denied", "errno", 13);
    start(controller.disableAgent());
    EXPECT_EQ(
        *controller.actionError(),
        "Could not unregister the background agent: Cannot remove the unit: Permission denied");
    // The unregister failure does not stop the refresh: one doctor request is still sent.
    EXPECT_EQ(agent10.pendingCount("doctor"), 1u);
}

TEST_F(AgentControllerTest, FullDiskAccessOpensTheSettingsAddressInTheBackground) {
    controller.openFullDiskAccess();
    // The opening is started once through the fixture's background, and by the time the call
    // returns the address has been recorded.
    EXPECT_EQ(background.started, 1);
    EXPECT_EQ(opened,
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"});
}

}  // namespace
}  // namespace tidora::testing

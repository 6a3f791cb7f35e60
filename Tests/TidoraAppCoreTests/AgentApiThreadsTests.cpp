/*
 * Checks the agent client the application uses: a call runs on the background thread, and its
 * answer, whether a result or an error, resumes the task through the executor's mailbox. A second
 * test checks the application's client settings and the time-out chosen for each method.
 */
#include <gtest/gtest.h>

#include "Support/FakeAgent.h"
#include "Support/Records.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/MainExecutor.h"

namespace tidora::testing {
namespace {

// The three calls run in order. Only the first must succeed; the errors of the other two are
// recorded as text, so the test compares all three outcomes in one vector.
app::Task<void> askTwice(app::AgentApi& api, std::vector<std::string>& seen) {
    const CleanPlan answer = co_await api.call<BMMethod::GetPlan>("p1");
    seen.push_back(answer.id);
    try {
        co_await api.call<BMMethod::Doctor>();
    } catch (const BMError& error) {
        seen.push_back(std::string(error.code.raw()) + ": " + error.message);
    }
    try {
        co_await api.call<BMMethod::PurgeStatus>();
    } catch (const BMError& error) {
        seen.push_back(error.message);
    }
}

TEST(AgentApiThreads, CallsRunOffTheMainThreadAndComeBackThroughTheMailbox) {
    FakeAgent fake;
    fake.reply("getPlan", BMResult::Plan{threeItemPlan()});
    fake.fail("doctor",
              BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    // An answer of the wrong kind is an invalid response.
    fake.reply("purgeStatus", BMResult::Plan{threeItemPlan()});
    app::RunLoopExecutor executor;
    app::ThreadBackground background;
    app::ClientAgentApi api(
        AgentClient("com.tidora.agent", ClientInfo{ClientKind::app, "Tidora.app", "0.1.0"}, 30,
                    fake.socket()),
        background, executor.mailbox());
    std::vector<std::string> seen;
    // Runs the executor's loop until the task ends, so each resumed continuation runs on this
    // thread.
    executor.runUntilDone(executor.spawn(askTwice(api, seen)));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "p1", "storage_unavailable: History database is unavailable",
                        "Agent returned an unexpected result type"}));
    ASSERT_EQ(fake.requests().size(), 3u);
    EXPECT_EQ(fake.requests()[0].client, (ClientInfo{ClientKind::app, "Tidora.app", "0.1.0"}));
}

TEST(AgentApiThreads, TheApplicationsClientAndItsTimeOuts) {
    const AgentClient client = app::ClientAgentApi::applicationClient(10);
    EXPECT_EQ(client.serviceName(), "com.tidora.agent");
    EXPECT_EQ(client.clientInfo(), (ClientInfo{ClientKind::app, "Tidora.app", "0.1.0"}));
    app::ManualExecutor executor;
    app::ThreadBackground background;
    app::ClientAgentApi api(client, background, executor.mailbox());
    EXPECT_EQ(api.timeoutOf(BMMethod::Doctor{}), 10);
    // Doctor uses the client's 10-second default, while resolving an approval waits 1800 seconds.
    EXPECT_EQ(api.timeoutOf(BMMethod::ResolveApproval{"x", true}), 1800);
}

}  // namespace
}  // namespace tidora::testing

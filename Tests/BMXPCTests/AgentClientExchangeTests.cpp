// The client's exchange with the agent: its errors, replies it accepts or drops, and the peers it
// refuses.
#include "BMXPC/AgentClient.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>

#include "Harness.h"

namespace tidora {
namespace {

using testing::answering;
using testing::Harness;

// The error a call fails with; a call that is answered fails the test.
template <class Method>
BMError failureOf(const AgentClient& client, const Method& method) {
    // Returns the caught error itself. If the call returns normally, the test is marked failed
    // instead.
    try {
        client.call(method);
    } catch (const BMError& e) {
        return e;
    }
    // The placeholder error lets the caller's checks still run after the recorded failure.
    ADD_FAILURE() << "answered";
    return BMError(BMErrorCode::internalError, "answered");
}

TEST(AgentClientThreads, HandsTheAgentsErrorOverUnchanged) {
    // The agent's failure outcome must reach the caller as a thrown BMError equal in both code and
    // message.
    Harness harness(answering([](const BMMethod&, const PeerIdentity&) {
        return BMOutcome::failure(
            BMError(BMErrorCode::planExpired, "The plan expired. Scan again."));
    }));
    const BMError e = failureOf(harness.client(), BMMethod::GetPlan{"P"});
    EXPECT_EQ(e, BMError(BMErrorCode::planExpired, "The plan expired. Scan again."));
}

TEST(AgentClientThreads, AcceptsAReplyWithAnotherIdOrVersion) {
    // Answers raw bytes instead of going through answering, so it can send a fresh random id and
    // protocol version 7 that do not match the request. The client must still return the Pong's
    // version.
    Harness harness([](const std::string&, const PeerIdentity&) {
        AgentInfo info;
        info.version = "9.9";
        return BMCoding::encoder(false).encode(
            BMResponse(UUID::random(), BMOutcome::success(BMResult::Pong{info}), 7));
    });
    EXPECT_EQ(harness.client().call(BMMethod::Ping{}).version, "9.9");
}

TEST(AgentClientThreads, ReportsWhatWentWrongWithTheExchange) {
    // An empty reply counts as an unreachable agent. Text that is not JSON and an error code
    // outside the known set are both undecodable replies. Only the message prefix is compared,
    // because the tail carries the underlying detail.
    const struct {
        const char* name;
        std::string reply;
        BMErrorCode code;
        const char* prefix;
    } cases[] = {
        {"nothing", "", BMErrorCode::agentUnavailable,
         "Cannot reach the Tidora agent (com.tidora.agent): "},
        {"not JSON", "garbage", BMErrorCode::invalidResponse, "Could not decode agent response: "},
        {"unknown code",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","outcome":{"failure":{"_0":{"code":"gone",)"
         R"("message":"m"}}},"protocolVersion":2})",
         BMErrorCode::invalidResponse, "Could not decode agent response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh harness that lives only for this iteration, so the case captured
        // by reference outlives it.
        Harness harness([&](const std::string&, const PeerIdentity&) { return c.reply; });
        const BMError e = failureOf(harness.client(), BMMethod::Ping{});
        EXPECT_EQ(e.code, c.code);
        EXPECT_TRUE(e.message.starts_with(c.prefix)) << e.message;
    }
}

TEST(AgentClientThreads, NoAgentIsUnavailable) {
    testing::TempDir dir;
    // Points the client at a socket path inside an empty temporary directory, so the connect fails
    // and the system's error text ends the message.
    const AgentClient client("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 5,
                             dir.path() / "none.sock");
    const BMError e = failureOf(client, BMMethod::Ping{});
    EXPECT_EQ(e.code, BMErrorCode::agentUnavailable);
    EXPECT_EQ(e.message,
              "Cannot reach the Tidora agent (com.tidora.agent): No such file or directory");
}

TEST(AgentClientThreads, AnAgentOfAnotherUserIsRefusedBeforeTheRequestIsSent) {
    // Switching to another user needs root, so other users skip this test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    testing::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::filesystem::path socket = dir.path() / "agent.sock";
    // The pipe tells the parent when the child is listening, so the client never connects before
    // the socket exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: listen as "nobody", then wait to be killed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        // Any setup failure exits before the ready byte is written. The parent's read then sees
        // end of file, and the final check fails on listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(11);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        // The child keeps serving the socket until the parent kills it with SIGKILL.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Anything other than exactly one byte means the child ended without listening.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // The client is tried only against a listening child. Otherwise the child is still reaped and
    // the last check records the failure.
    if (listening) {
        const AgentClient client("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 5,
                                 socket);
        // Expects agentUnavailable with a message that names the socket's owner as another user.
        const BMError e = failureOf(client, BMMethod::Ping{});
        EXPECT_EQ(e.code, BMErrorCode::agentUnavailable);
        EXPECT_EQ(e.message,
                  "Cannot reach the Tidora agent (com.tidora.agent): the agent's socket is "
                  "served by another user");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(listening);
}

TEST(AgentClientThreads, RefusesARequestThatCannotBeEncoded) {
    // The handler's answer plays no part: the path holds a 0xff byte, which is not valid UTF-8, so
    // encoding fails inside the client as invalidRequest.
    Harness harness(answering(
        [](const BMMethod&, const PeerIdentity&) { return BMOutcome::success(BMResult{}); }));
    const BMError e = failureOf(harness.client(), BMMethod::EvaluatePath{"bad\xff"});
    EXPECT_EQ(e.code, BMErrorCode::invalidRequest);
    EXPECT_TRUE(e.message.starts_with("Could not encode request: ")) << e.message;
}

TEST(AgentClientThreads, ALateReplyIsDroppedAfterTheTimeout) {
    // The agent answers only once the client has given up, however long that takes.
    std::promise<void> givenUp;
    // Shared so the handler can wait on it from the listener's thread.
    const std::shared_future<void> release = givenUp.get_future().share();
    std::atomic<bool> answered = false;
    Harness harness([&](const std::string& bytes, const PeerIdentity& peer) {
        release.wait();
        answered = true;
        return answering([](const BMMethod&, const PeerIdentity&) {
            return BMOutcome::success(BMResult::Pong{});
        })(bytes, peer);
    });
    // A half-second time-out, while the handler stays blocked until givenUp is set after the call
    // has failed.
    const BMError e = failureOf(harness.client(0.5), BMMethod::Ping{});
    EXPECT_EQ(e.code, BMErrorCode::timeout);
    EXPECT_EQ(e.message, "The agent did not answer within 0.5 s");
    EXPECT_FALSE(answered);  // the call ended before the agent's reply existed
    // The blocked handler is released only now, so its reply comes after the client has given up.
    givenUp.set_value();
}

}  // namespace
}  // namespace tidora

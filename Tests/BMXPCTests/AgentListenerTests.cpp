#include "BMXPC/AgentListener.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "Harness.h"

extern char** environ;

namespace tidora {
namespace {

using testing::answering;
using testing::Harness;
using testing::TempDir;

BMOutcome pong(const BMMethod&, const PeerIdentity&) {
    return BMOutcome::success(BMResult::Pong{});
}

// Runs program with arguments and waits for it; its exit status.
int run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AgentListenerThreads, IdentifiesTheBundlesApplicationAndNothingElse) {
    TempDir dir;
    const auto app = dir.mkdir("Tidora.app/Contents/MacOS") / "Tidora";
    std::filesystem::copy_file(TIDORA_TEST_PEER, app);
    const auto other = dir.mkdir("Other.app/Contents/MacOS") / "Tidora";
    std::filesystem::copy_file(TIDORA_TEST_PEER, other);

    std::mutex mutex;
    std::vector<PeerIdentity> peers;
    AgentListener::Options options;
    options.bundle = dir.path() / "Tidora.app";
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity& peer) {
                        std::lock_guard lock(mutex);
                        peers.push_back(peer);
                        return pong(method, peer);
                    }),
                    options);
    const std::string socket = harness.listener->socketPath().string();
    ASSERT_EQ(run(app, {socket}), 0);
    ASSERT_EQ(run(other, {socket}), 0);
    ASSERT_EQ(run(TIDORA_TEST_PEER, {socket}), 0);

    std::lock_guard lock(mutex);
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_EQ(peers[0].signingIdentifier, "com.tidora.app");
    EXPECT_TRUE(peers[0].isTidoraApp());
    EXPECT_FALSE(peers[0].teamID.has_value());  // an ad-hoc build has no team
    for (std::size_t i : {1, 2}) {
        EXPECT_GT(peers[i].pid, 0);
        EXPECT_FALSE(peers[i].signingIdentifier.has_value());
        EXPECT_FALSE(peers[i].isTidoraApp());
    }
}

TEST(AgentListenerThreads, ReplacesAStaleSocketButNotALiveAgent) {
    TempDir dir;
    const auto path = dir.path() / "agent.sock";
    {
        // A socket file nobody listens on, as an agent that crashed leaves behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    AgentListener::Options options;
    options.socket = path;
    AgentListener first("com.tidora.agent", answering(pong), options);
    first.resume();
    EXPECT_THROW(AgentListener("com.tidora.agent", answering(pong), options), std::runtime_error);
    const AgentClient client("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 5, path);
    EXPECT_NO_THROW(client.call(BMMethod::Ping{}));
}

TEST(AgentListenerThreads, AnotherUsersProcessIsRefusedBeforeAnyByteIsRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::atomic<int> handled = 0;
    AgentListener::Options options;
    options.socket = dir.path() / "agent.sock";
    Harness harness(
        [&](const std::string& bytes, const PeerIdentity& peer) {
            ++handled;
            return answering(pong)(bytes, peer);
        },
        options);
    // Let the other user reach the socket, so that the uid check itself is what turns it away.
    ::chmod(options.socket->c_str(), 0666);

    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, options.socket->c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        const char request[] =
            R"({"client":{"kind":"cli","name":"x","version":"1"},"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","method":{"ping":{}},"protocolVersion":2})";
        [[maybe_unused]] const ssize_t sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char reply[64];
        const ssize_t n = ::read(fd, reply, sizeof reply);
        ::_exit(n <= 0 ? 0 : 12);  // closed without a byte of reply
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(handled, 0);
    // And the agent goes on serving its own user.
    EXPECT_NO_THROW(harness.client().call(BMMethod::Ping{}));
    EXPECT_EQ(handled, 1);
}

TEST(AgentListenerThreads, ASlowCallDoesNotDelayAnother) {
    std::latch slowStarted(1);
    std::latch release(1);
    std::atomic<bool> slowFinished = false;
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity& peer) {
        if (method.get<BMMethod::Doctor>()) {
            slowStarted.count_down();
            release.wait();
            slowFinished = true;
            return BMOutcome::success(BMResult::Doctor{});
        }
        return pong(method, peer);
    }));
    const AgentClient client = harness.client();
    std::jthread slow([&] { client.call(BMMethod::Doctor{}); });
    slowStarted.wait();
    EXPECT_NO_THROW(client.call(BMMethod::Ping{}));
    EXPECT_FALSE(slowFinished);
    release.count_down();
}

TEST(AgentListenerThreads, QuickCallsNeverWaitBehindLongOnes) {
    std::latch longStarted(1);
    std::latch release(1);
    std::atomic<int> longCalls = 0;
    AgentListener::Options options;
    options.maxConcurrentCalls = 1;
    options.isQuick = [](std::string_view request) {
        return request.find("\"ping\"") != std::string_view::npos;
    };
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity& peer) {
                        if (method.get<BMMethod::Doctor>()) {
                            if (++longCalls == 1) longStarted.count_down();
                            release.wait();
                            return BMOutcome::success(BMResult::Doctor{});
                        }
                        return pong(method, peer);
                    }),
                    options);
    const AgentClient client = harness.client();
    // One long call takes the only slot, the next waits for it; a ping is answered meanwhile (it
    // would otherwise wait for the release that comes only after it).
    std::jthread first([&] { EXPECT_NO_THROW(client.call(BMMethod::Doctor{})); });
    longStarted.wait();
    std::jthread second([&] { EXPECT_NO_THROW(client.call(BMMethod::Doctor{})); });
    EXPECT_NO_THROW(client.call(BMMethod::Ping{}));
    EXPECT_EQ(longCalls, 1);
    release.count_down();
}

TEST(AgentListenerThreads, AQuickCallsThreadServesTheNextQuickCallAndEndsWithTheListener) {
    std::mutex mutex;
    std::vector<std::thread::id> servedBy;
    AgentListener::Options options;
    options.isQuick = [](std::string_view request) {
        return request.find("\"ping\"") != std::string_view::npos;
    };
    options.quickThreadLinger = std::chrono::hours(1);
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity& peer) {
                        const std::lock_guard lock(mutex);
                        servedBy.push_back(std::this_thread::get_id());
                        if (method.get<BMMethod::Doctor>())
                            return BMOutcome::success(BMResult::Doctor{});
                        return pong(method, peer);
                    }),
                    options);
    const AgentClient client = harness.client();
    client.call(BMMethod::Ping{});
    harness.listener->waitUntilLingering(1);
    client.call(BMMethod::Ping{});
    client.call(BMMethod::Doctor{});
    ASSERT_EQ(servedBy.size(), 3u);
    EXPECT_EQ(servedBy[1], servedBy[0]);
    // Long calls keep threads of their own.
    EXPECT_NE(servedBy[2], servedBy[0]);
    // The lingering thread ends with the listener, not an hour later.
    harness.listener.reset();
}

TEST(AgentListenerThreads, IdleAfterLongCallsItSaysSoOnce) {
    std::atomic<int> idle = 0;
    AgentListener::Options options;
    options.isQuick = [](std::string_view request) {
        return request.find("\"ping\"") != std::string_view::npos;
    };
    options.whenIdle = [&] { ++idle; };
    {
        Harness harness(answering([](const BMMethod& method, const PeerIdentity& peer) {
                            if (method.get<BMMethod::Doctor>())
                                return BMOutcome::success(BMResult::Doctor{});
                            return pong(method, peer);
                        }),
                        options);
        EXPECT_NO_THROW(harness.client().call(BMMethod::Ping{}));
        EXPECT_NO_THROW(harness.client().call(BMMethod::Doctor{}));
    }
    // Once for the long call; the ping alone gave no reason.
    EXPECT_EQ(idle, 1);
}

TEST(AgentListenerThreads, IdleConnectionsHoldNoCallSlot) {
    Harness harness(answering(pong));
    // More silent clients than there are call slots; each would be dropped only after 30 s.
    std::vector<LocalConnection> idle;
    for (int i = 0; i < 500; ++i) idle.push_back(connectLocal(harness.listener->socketPath()));
    // Before a slot went to a connection as it was accepted: this ping then waited out the idle
    // clients and failed on its own time-out.
    EXPECT_NO_THROW(harness.client(10).call(BMMethod::Ping{}));
}

TEST(AgentListenerThreads, TheBytesOfAllPendingRequestsAreBounded) {
    std::latch heldStarted(1);
    std::latch release(1);
    AgentListener::Options options;
    options.maxBufferedBytes = std::size_t{2} << 20;
    Harness harness(answering([&](const BMMethod& method, const PeerIdentity& peer) {
                        const auto* evaluate = method.get<BMMethod::EvaluatePath>();
                        if (evaluate == nullptr) return pong(method, peer);
                        if (evaluate->path.starts_with('x')) {
                            heldStarted.count_down();
                            release.wait();
                        }
                        return BMOutcome::success(BMResult::PathVerdict{PathVerdict{}});
                    }),
                    options);
    const AgentClient client = harness.client();
    // A large request whose call is running keeps its bytes until the handler is done with them.
    std::jthread held(
        [&] { EXPECT_NO_THROW(client.call(BMMethod::EvaluatePath{std::string(800'000, 'x')})); });
    heldStarted.wait();

    // Together they would pass the bound: the second is dropped as an oversized one is, unread.
    try {
        client.call(BMMethod::EvaluatePath{std::string(1'400'000, 'y')});
        ADD_FAILURE() << "a request beyond the bound was served";
    } catch (const BMError& e) {
        EXPECT_EQ(e.code, BMErrorCode::agentUnavailable) << e.message;
    }
    EXPECT_NO_THROW(client.call(BMMethod::Ping{}));
    release.count_down();
    held.join();
    // Once the first call has let go of its bytes, a request as large as the dropped one fits.
    EXPECT_NO_THROW(client.call(BMMethod::EvaluatePath{std::string(1'400'000, 'y')}));
}

TEST(AgentListenerThreads, DropsOversizedAndSilentClients) {
    std::atomic<int> handled = 0;
    AgentListener::Options options;
    options.maxRequestBytes = 1024;
    options.sendLimit = std::chrono::milliseconds(200);
    Harness harness(
        [&](const std::string& bytes, const PeerIdentity& peer) {
            ++handled;
            return answering(pong)(bytes, peer);
        },
        options);

    // A request over the limit: dropped, the handler never sees it.
    try {
        harness.client().call(BMMethod::EvaluatePath{std::string(4096, 'x')});
        ADD_FAILURE();
    } catch (const BMError& e) {
        EXPECT_EQ(e.code, BMErrorCode::agentUnavailable) << e.message;
    }

    // A client that connects and sends nothing is disconnected after the send limit.
    LocalConnection silent = connectLocal(harness.listener->socketPath());
    const auto reply =
        silent.readToEnd(1024, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(reply.status, LocalConnection::ReadResult::Status::complete);
    EXPECT_TRUE(reply.bytes.empty());
    EXPECT_EQ(handled, 0);
}

}  // namespace
}  // namespace tidora

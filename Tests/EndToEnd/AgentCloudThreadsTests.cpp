// The agent's cloud service as its start-up makes it, in this process: the service address from
// BM_CLOUD_URL, the session store of a signed and of an ad-hoc build, and the cloud timer's polls.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BMEngine/Cloud/CloudService.h"
#include "BMProtocol/CloudConstants.h"
#include "FakeCloud/FakeCloud.h"
#include "SafetyGuard/SafetyPolicy.h"
#include "Support/ManualTimerClock.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "TidoraAgent/AgentProcess.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agent::AgentProcess;
using testing::FakeCloud;
using testing::ManualTimerClock;
using testing::ScopedEnv;
using testing::TempDir;

// Discards every log line so the tests print nothing.
const Logger::Sink quiet = [](std::string_view) {};

TEST(AgentCloudThreads, TheServiceAddressIsTakenFromTheEnvironmentOnlyWhenItIsSafe) {
    const TempDir dir;
    const SafetyGuard safety(SafetyPolicy::standard(dir.str()));
    const std::string builtIn(CloudConstants::defaultServiceURL);
    const struct {
        const char* value;
        std::string used;
    } cases[] = {
        {nullptr, builtIn},
        {"https://drive.example.org", "https://drive.example.org"},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        {"http://localhost:8123", "http://localhost:8123"},
        {"http://drive.example.org", builtIn},
        {"ftp://127.0.0.1", builtIn},
        {"not an address", builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const ScopedEnv env("BM_CLOUD_URL", c.value);
        // The false here is the flag the next test passes as signedBuild, so this builds the
        // ad-hoc service.
        EXPECT_EQ(AgentProcess::makeCloudService(safety, dir.str(), false, {}, quiet)->serviceURL(),
                  c.used);
    }
}

TEST(AgentCloudThreads, ASignedBuildKeepsTheSessionInTheKeychainAnAdHocOneInTheDevelopmentFile) {
    FakeCloud fake;
    // The code set here is the one the sign-in below verifies with.
    fake.setDevCode("123456");
    const ScopedEnv env("BM_CLOUD_URL", fake.baseURL().c_str());
    for (const bool signedBuild : {true, false}) {
        SCOPED_TRACE(signedBuild ? "signed" : "ad-hoc");
        // Each pass gets a fresh folder, so a store written by one build cannot satisfy the other
        // build's checks.
        const TempDir dir;
        const SafetyGuard safety(SafetyPolicy::standard(dir.str()));
        const std::string support = dir.str() + "/Library/Application Support/Tidora";
        fs::create_directories(support);
        AgentProcess::makeCloudService(safety, support, signedBuild, {}, quiet)
            ->verifySignIn("me@example.com", "123456");
        // Exactly one store is written: the signed build's keychain entry or the ad-hoc build's
        // development file, never both.
        EXPECT_EQ(fs::exists(support + "/Keychain/com.tidora.cloud@session"), signedBuild);
        EXPECT_EQ(fs::exists(support + "/cloud-session.dev.json"), !signedBuild);
        // The next start finds the session.
        EXPECT_TRUE(
            AgentProcess::makeCloudService(safety, support, signedBuild, {}, quiet)->isSignedIn());
    }
}

TEST(AgentCloudThreads, TheCloudTimerPollsAfterThirtySecondsThenEveryTwoMinutes) {
    FakeCloud fake;
    const ScopedEnv env("BM_CLOUD_URL", fake.baseURL().c_str());
    const TempDir dir;
    const fs::path home = dir.mkdir("home");
    const fs::path support = home / "Library/Application Support/Tidora";
    fs::create_directories(support);
    // The session is saved before start-up, in the development file the previous test shows an
    // ad-hoc build using, so the agent starts signed in.
    CloudCredentials session{fake.issueToken(), "me@example.com", "user-1",
                             "device-1",        "Test Mac",       fake.baseURL()};
    FileCredentialStore(support.string() + "/cloud-session.dev.json").save(session);

    ManualTimerClock clock;
    AgentProcess::Options options;
    options.home = home.string();
    options.socket = dir.path() / "agent.sock";
    // With the manual clock, timers fire only when the test advances it.
    options.clock = &clock;
    options.logSink = quiet;
    AgentProcess agent(options);
    const auto polls = [&] { return fake.requests("GET /v1/account").size(); };
    const auto waitForPolls = [&](std::size_t count) {
        return fake.waitForRequests("GET /v1/account", count, std::chrono::seconds(20));
    };

    // One millisecond short of 30 s there is no poll yet; the last millisecond brings the first.
    clock.advance(30s - 1ms);
    EXPECT_EQ(polls(), 0u);
    clock.advance(1ms);
    // The poll's request may arrive after advance returns, so the count is awaited for up to 20 s
    // instead of being read at once.
    EXPECT_EQ(waitForPolls(1), 1u);
    // The two-minute interval counts from the first poll, 30 s + 120 s, with the same
    // one-millisecond boundary check.
    clock.advance(120s - 1ms);
    EXPECT_EQ(polls(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(waitForPolls(2), 2u);
    // The issued token stays valid, so the polls leave the session signed in.
    EXPECT_TRUE(agent.cloud().isSignedIn());
}

}  // namespace
}  // namespace tidora

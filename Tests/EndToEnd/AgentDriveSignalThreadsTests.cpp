// The agent's drive signal: the drive's domain found through the File Provider manager in the
// agent's home, and the signal delivered to a host that serves the domain in this process (its
// control socket in a runtime folder of the test's, over a scripted extension).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "BMEngine/Cloud/CloudService.h"
#include "FakeCloud/FakeCloud.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/HostSetup.h"
#include "FileProvider/Manager.h"
#include "FileProviderTests/Support/HostHarness.h"
#include "Support/ManualTimerClock.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "TidoraAgent/AgentProcess.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agent::AgentProcess;
using FileProvider::Manager;
using testing::ScopedEnv;
using testing::TempDir;

class AgentDriveSignalThreads : public ::testing::Test {
protected:
    AgentDriveSignalThreads() { ::chmod(runtime.c_str(), 0700); }

    // The lines logged on the "cloud" category.
    std::vector<std::string> lines() {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    Logger::Sink sink() {
        return [this](std::string_view line) {
            const std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        };
    }
    void recordDrive() {
        FileProvider::HostSetup::recordDomain(home, FileProvider::Domain{"tddrive", "tdDrive"});
    }

    TempDir dir;
    fs::path home = dir.mkdir("home");
    fs::path runtime = dir.mkdir("run");
    ScopedEnv runtimeFolder{"TIDORA_RUNTIME_DIR", runtime.c_str()};
    Manager::Environment environment{.home = home, .application = dir.path() / "Tidora.app"};

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(AgentDriveSignalThreads, WithoutTheDomainNothingIsSignalledAndNothingLogged) {
    AgentProcess::signalCloudDrive(environment, Logger("com.tidora", "cloud", sink()));
    // A record of the domains that cannot be read gives no domain either.
    fs::create_directories(Manager::stateFolder(home));
    std::ofstream(Manager::stateFolder(home) / "domains.json") << "not json";
    AgentProcess::signalCloudDrive(environment, Logger("com.tidora", "cloud", sink()));
    EXPECT_TRUE(lines().empty());
}

TEST_F(AgentDriveSignalThreads, ASignalNoHostAnswersIsADebugLine) {
    recordDrive();
    AgentProcess::signalCloudDrive(environment, Logger("com.tidora", "cloud", sink()));
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("com.tidora[cloud] debug: drive not signalled: "))
        << logged[0];
}

TEST_F(AgentDriveSignalThreads, AMovedChangeCursorReachesTheDrivesWorkingSet) {
    testing::FakeCloud fake;
    const ScopedEnv cloudURL("BM_CLOUD_URL", fake.baseURL().c_str());
    const fs::path support = home / "Library/Application Support/Tidora";
    fs::create_directories(support);
    FileCredentialStore(support.string() + "/cloud-session.dev.json")
        .save(CloudCredentials{fake.issueToken(), "me@example.com", "user-1", "device-1",
                               "Test Mac", fake.baseURL()});

    // The drive's host, serving the domain recorded in the agent's home.
    recordDrive();
    FileProvider::testing::HostHarness host(0s);
    FileProvider::ControlSocket control(*host.host, FileProvider::ControlSocket::path("tddrive"),
                                        nullptr);
    ASSERT_TRUE(host.settle());
    ASSERT_TRUE(host.names(FileProvider::rootNode).empty());
    const long readsBefore = host.count("changes");
    host.backing.putFile(std::nullopt, "new.txt", "n");

    testing::ManualTimerClock clock;
    AgentProcess::Options options;
    options.home = home.string();
    options.socket = dir.path() / "agent.sock";
    options.clock = &clock;
    options.logSink = sink();
    AgentProcess agent(options);
    // The first poll learns an older cursor than the service's; the second finds it moved and
    // signals the drive. The polls are made here, one after the other; the timers never fire.
    fake.addFolder(std::nullopt, "Moved the cursor");
    fake.queue("GET /v1/account",
               testing::FakeAnswer{.body = R"({"user":{"id":"user-1","email":"me@example.com"},)"
                                           R"("device":{"id":"device-1","name":"Test Mac"},)"
                                           R"("quotaBytes":1000000,"usedBytes":0,"cursor":0})"});
    agent.cloud().poll();
    agent.cloud().poll();
    ASSERT_EQ(fake.requests("GET /v1/account").size(), 2u);
    EXPECT_TRUE(host.extension.waitForCalls("changes", readsBefore + 1));
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(host.names(FileProvider::rootNode), std::vector<std::string>{"new.txt"});
    for (const std::string& line : lines())
        EXPECT_EQ(line.find("drive not signalled"), std::string::npos) << line;
}

}  // namespace
}  // namespace tidora

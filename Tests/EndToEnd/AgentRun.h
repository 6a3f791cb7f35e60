#pragma once
// A real TidoraAgent process with a temporary home and runtime folder (mode 0700), its log in a
// file, and the ways tests talk to it: the agent client, raw bytes, other programs.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/ClientInfo.h"
#include "Support/Processes.h"
#include "Support/TempDir.h"
#include "Support/TestBundle.h"

namespace tidora {
class AgentClient;
}

namespace tidora::testing {

class AgentRun {
public:
    // The agent program to start; by default the build's own.
    explicit AgentRun(std::string agent = TIDORA_AGENT);
    ~AgentRun();
    AgentRun(const AgentRun&) = delete;
    AgentRun& operator=(const AgentRun&) = delete;

    std::filesystem::path home() const { return m_dir.path() / "home"; }
    std::filesystem::path socket() const { return m_runtime.path() / "com.tidora.agent"; }
    std::filesystem::path log() const { return m_dir.path() / "agent.log"; }
    const TempDir& dir() const { return m_dir; }
    // The cloud service is pointed at a closed loopback port unless a test sets BM_CLOUD_URL.
    std::map<std::string, std::string> env() const;
    void setEnv(const std::string& name, const std::string& value) { m_extraEnv[name] = value; }

    // Starts an agent process and returns its pid, without waiting for it to serve.
    pid_t launch();
    // Starts the agent and waits until it says it has started: it serves calls from then on.
    pid_t start();
    // Sends SIGTERM and returns the exit status (nothing when it did not end within the limit).
    std::optional<int> terminate(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30));
    std::optional<int> reap(pid_t pid, std::chrono::seconds limit);

    AgentClient client(ClientInfo info = {ClientKind::cli, "tidora", "0.1.0"}) const;

    // The reply to raw request bytes, sent from this process.
    std::string exchange(std::string_view bytes) const;

    // Puts a desktop opener on the agent's PATH that writes down each address it is asked to open.
    void recordOpenedAddresses();
    // What the recording opener was asked to open, one address a line, once it has written the
    // first one.
    std::string openedAddresses() const;

    // Runs a program to its end with this agent's environment; its standard output and error.
    ProgramResult run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input = {});

private:
    std::filesystem::path opened() const { return m_dir.path() / "opened"; }

    std::string m_agent;
    TempDir m_dir;
    TempDir m_runtime;
    std::map<std::string, std::string> m_extraEnv;
    std::vector<pid_t> m_pids;
    int m_runs = 0;
};

// A copy of the build's bundle in a temporary folder holding the agent and, as the application
// (Contents/MacOS/Tidora), a program of the test's (by default the raw client): the agent
// recognises the application only inside its own bundle. Given a drive extension program, the copy
// carries it as its File Provider plug-in tdDrive.appex.
class BundleCopy {
public:
    explicit BundleCopy(const std::filesystem::path& application = TIDORA_RAW_CLIENT,
                        const std::optional<std::filesystem::path>& drive = std::nullopt);
    std::string agent() const { return (m_bundle.root() / "Contents/MacOS/TidoraAgent").string(); }
    std::string application() const { return (m_bundle.root() / "Contents/MacOS/Tidora").string(); }
    // The drive extension's program, when the copy carries one.
    std::string drive() const {
        return (m_bundle.root() / "Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive").string();
    }

private:
    TempDir m_dir;
    TestBundle m_bundle;
};

}  // namespace tidora::testing

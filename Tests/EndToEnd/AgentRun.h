#pragma once
// A real TidoraAgent process with a temporary home and runtime folder (mode 0700), its log in a
// file, and the ways tests talk to it: the agent client, raw bytes, other programs.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/LocalSocket.h"
#include "BMProtocol/Envelope.h"
#include "BMXPC/AgentClient.h"
#include "Support/ProcessWait.h"
#include "Support/Processes.h"
#include "Support/TempDir.h"
#include "Support/TestBundle.h"

namespace tidora::testing {

class AgentRun {
public:
    // The agent program to start; by default the build's own.
    explicit AgentRun(std::string agent = TIDORA_AGENT) : m_agent(std::move(agent)) {
        ::chmod(m_runtime.path().c_str(), 0700);
        m_dir.mkdir("home");
    }
    ~AgentRun() {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    AgentRun(const AgentRun&) = delete;
    AgentRun& operator=(const AgentRun&) = delete;

    std::filesystem::path home() const { return m_dir.path() / "home"; }
    std::filesystem::path socket() const { return m_runtime.path() / "com.tidora.agent"; }
    std::filesystem::path log() const { return m_dir.path() / "agent.log"; }
    const TempDir& dir() const { return m_dir; }
    // The cloud service is pointed at a closed loopback port unless a test sets BM_CLOUD_URL.
    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> env{{"HOME", home().string()},
                                               {"TIDORA_RUNTIME_DIR", m_runtime.str()},
                                               {"BM_CLOUD_URL", "http://127.0.0.1:9"}};
        for (const auto& [name, value] : m_extraEnv) env[name] = value;
        return env;
    }
    void setEnv(const std::string& name, const std::string& value) { m_extraEnv[name] = value; }

    // Starts an agent process and returns its pid, without waiting for it to serve.
    pid_t launch() {
        const pid_t pid = spawn(m_agent, {}, env(), log());
        m_pids.push_back(pid);
        return pid;
    }
    // Starts the agent and waits until it says it has started: it serves calls from then on.
    pid_t start() {
        const pid_t pid = launch();
        const std::string started = " started, pid " + std::to_string(pid) + ",";
        const bool serving = waitForFiles(
            m_dir.path(), [&] { return readFile(log()).find(started) != std::string::npos; },
            std::chrono::seconds(60), pid);
        if (!serving) throw std::runtime_error("the agent did not start: " + readFile(log()));
        return pid;
    }
    // Sends SIGTERM and returns the exit status (nothing when it did not end within the limit).
    std::optional<int> terminate(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
        ::kill(pid, SIGTERM);
        const auto status = waitFor(pid, limit);
        if (status) std::erase(m_pids, pid);
        return status;
    }
    std::optional<int> reap(pid_t pid, std::chrono::seconds limit) {
        const auto status = waitFor(pid, limit);
        if (status) std::erase(m_pids, pid);
        return status;
    }

    AgentClient client(ClientInfo info = {ClientKind::cli, "tidora", "0.1.0"}) const {
        return AgentClient("com.tidora.agent", std::move(info), 30, socket());
    }

    // The reply to raw request bytes, sent from this process.
    std::string exchange(std::string_view bytes) const {
        LocalConnection connection = connectLocal(socket());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int error = 0;
        if (!connection.writeAll(bytes, deadline, error))
            throw std::runtime_error("could not send");
        connection.shutdownWrite();
        return connection.readToEnd(std::size_t{64} << 20, deadline).bytes;
    }

    // Puts a desktop opener on the agent's PATH that writes down each address it is asked to open.
    void recordOpenedAddresses() {
        const std::filesystem::path bin = m_dir.mkdir("bin");
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        setEnv("PATH", bin.string() + ":/usr/bin:/bin");
    }
    // What the recording opener was asked to open, one address a line, once it has written the
    // first one.
    std::string openedAddresses() const {
        waitForFiles(
            m_dir.path(), [&] { return readFile(opened()).ends_with("\n"); },
            std::chrono::seconds(60));
        return readFile(opened());
    }

    // Runs a program to its end with this agent's environment; its standard output and error.
    ProgramResult run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input = {}) {
        const auto in = m_dir.path() / ("input-" + std::to_string(m_runs));
        const auto out = m_dir.path() / ("output-" + std::to_string(m_runs));
        ++m_runs;
        std::ofstream(in) << input;
        const pid_t pid = spawn(program, arguments, env(), out, in);
        ProgramResult result;
        const auto status = waitFor(pid, std::chrono::seconds(60));
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        result.status = status.value_or(-1);
        result.out = readFile(out);
        return result;
    }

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
                        const std::optional<std::filesystem::path>& drive = std::nullopt)
        : m_bundle(m_dir.path()) {
        m_bundle.program("TidoraAgent", TIDORA_AGENT);
        m_bundle.program("Tidora", application);
        if (drive) m_bundle.plugIn("tdDrive", *drive, "TdDriveExtension");
    }
    std::string agent() const { return (m_bundle.root() / "Contents/MacOS/TidoraAgent").string(); }
    std::string application() const { return (m_bundle.root() / "Contents/MacOS/Tidora").string(); }

private:
    TempDir m_dir;
    TestBundle m_bundle;
};

}  // namespace tidora::testing

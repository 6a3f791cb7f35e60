#pragma once
// A real TidoraAgent process with a temporary home and runtime folder (mode 0700), its log in a
// file, and the ways tests talk to it: the agent client, raw bytes, other programs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <thread>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/LocalSocket.h"
#include "BMProtocol/Envelope.h"
#include "BMXPC/AgentClient.h"
#include "Support/TempDir.h"
#include "Support/TestBundle.h"

extern char** environ;

namespace tidora::testing {

struct ProgramResult {
    int status = -1;
    std::string out;
};

// This process's environment without the variables that point at a home or an agent, plus `extra`.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name == "HOME" || name == "TIDORA_RUNTIME_DIR" || name == "TIDORA_OUTPUT" || extra.contains(name)) continue;
        env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// Starts program with arguments; standard input from `input` (a file), standard output and error
// appended to `output`. Returns the pid.
inline pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& output,
                   const std::optional<std::filesystem::path>& input = std::nullopt) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = environmentWith(env);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input ? input->c_str() : "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("could not start " + program);
    return pid;
}

// The exit status of pid, or nothing when it has not ended within `limit`.
inline std::optional<int> waitFor(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    // Starts the agent and waits until it answers ping.
    pid_t start() {
        const pid_t pid = launch();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            try {
                client().ping();
                return pid;
            } catch (const BMError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        throw std::runtime_error("the agent did not answer: " + readFile(log()));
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
        if (!connection.writeAll(bytes, deadline, error)) throw std::runtime_error("could not send");
        connection.shutdownWrite();
        return connection.readToEnd(std::size_t{64} << 20, deadline).bytes;
    }

    // Puts a desktop opener on the agent's PATH that writes down each address it is asked to open.
    void recordOpenedAddresses() {
        const std::filesystem::path bin = m_dir.mkdir("bin");
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        setEnv("PATH", bin.string() + ":/usr/bin:/bin");
    }
    // What the recording opener was asked to open, one address a line; waits up to 20 s for the first.
    std::string openedAddresses() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readFile(opened()).empty() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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
// (Contents/MacOS/Tidora), the raw client: the agent recognises the application only inside its
// own bundle.
class BundleCopy {
public:
    BundleCopy() : m_bundle(m_dir.path()) {
        m_bundle.program("TidoraAgent", TIDORA_AGENT);
        m_bundle.program("Tidora", TIDORA_RAW_CLIENT);
    }
    std::string agent() const { return (m_bundle.root() / "Contents/MacOS/TidoraAgent").string(); }
    std::string application() const { return (m_bundle.root() / "Contents/MacOS/Tidora").string(); }

private:
    TempDir m_dir;
    TestBundle m_bundle;
};

}  // namespace tidora::testing

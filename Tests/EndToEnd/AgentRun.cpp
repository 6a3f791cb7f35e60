/*
 * Runs the agent under test as a child process with a temporary home and runtime folder, and gives
 * tests ways to reach it. Each pid from launch goes into m_pids, and terminate or reap remove it
 * only once it has been waited for, so the destructor kills and reaps whatever is left. Every
 * child, whether the agent or another program, gets its environment from env(), which setEnv
 * extends before a spawn. The start method waits on the agent's log for its start line; exchange
 * and client reach the agent through the socket in the runtime folder.
 */
#include "AgentRun.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "BMPlatform/LocalSocket.h"
#include "BMXPC/AgentClient.h"
#include "Support/ProcessWait.h"

namespace tidora::testing {

AgentRun::AgentRun(std::string agent) : m_agent(std::move(agent)) {
    ::chmod(m_runtime.path().c_str(), 0700);
    m_dir.mkdir("home");
}

AgentRun::~AgentRun() {
    // Every agent still tracked is killed and then waited for, so none outlives the test or stays
    // a zombie.
    for (const pid_t pid : m_pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

std::map<std::string, std::string> AgentRun::env() const {
    std::map<std::string, std::string> env{{"HOME", home().string()},
                                           {"TIDORA_RUNTIME_DIR", m_runtime.str()},
                                           {"BM_CLOUD_URL", "http://127.0.0.1:9"}};
    // Values set with setEnv override the defaults, so a test can replace BM_CLOUD_URL or PATH.
    for (const auto& [name, value] : m_extraEnv) env[name] = value;
    return env;
}

pid_t AgentRun::launch() {
    const pid_t pid = spawn(m_agent, {}, env(), log());
    m_pids.push_back(pid);
    return pid;
}

pid_t AgentRun::start() {
    const pid_t pid = launch();
    // The pid and the trailing comma are part of the match, so a start line that an earlier agent
    // with another pid left in the same log does not count; for pid 4321 the fragment is "
    // started, pid 4321,".
    const std::string started = " started, pid " + std::to_string(pid) + ",";
    const bool serving = waitForFiles(
        m_dir.path(), [&] { return readFile(log()).find(started) != std::string::npos; },
        std::chrono::seconds(60), pid);
    // The log goes into the message so that a failed start shows what the agent wrote.
    if (!serving) throw std::runtime_error("the agent did not start: " + readFile(log()));
    return pid;
}

std::optional<int> AgentRun::terminate(pid_t pid, std::chrono::seconds limit) {
    ::kill(pid, SIGTERM);
    const auto status = waitFor(pid, limit);
    // Only an agent that has ended leaves the list; one still running stays there for the
    // destructor to kill.
    if (status) std::erase(m_pids, pid);
    return status;
}

std::optional<int> AgentRun::reap(pid_t pid, std::chrono::seconds limit) {
    // No signal is sent, so this is for an agent that is expected to exit by itself within the
    // limit.
    const auto status = waitFor(pid, limit);
    if (status) std::erase(m_pids, pid);
    return status;
}

AgentClient AgentRun::client(ClientInfo info) const {
    return AgentClient("com.tidora.agent", std::move(info), 30, socket());
}

std::string AgentRun::exchange(std::string_view bytes) const {
    LocalConnection connection = connectLocal(socket());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int error = 0;
    if (!connection.writeAll(bytes, deadline, error)) throw std::runtime_error("could not send");
    // Shutting down the write side marks the end of the request, and the reply is then read until
    // the agent closes the connection, capped at 64 MiB (64 << 20 bytes) and sharing the 30-second
    // deadline with the send.
    connection.shutdownWrite();
    return connection.readToEnd(std::size_t{64} << 20, deadline).bytes;
}

void AgentRun::recordOpenedAddresses() {
    const std::filesystem::path bin = m_dir.mkdir("bin");
    // The script appends its first argument to the opened file, one per line; it must be set up
    // before launch, since PATH reaches a child only through env() at spawn time.
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // The recording folder comes first on PATH, so its xdg-open shadows any system one.
    setEnv("PATH", bin.string() + ":/usr/bin:/bin");
}

std::string AgentRun::openedAddresses() const {
    waitForFiles(
        m_dir.path(), [&] { return readFile(opened()).ends_with("\n"); }, std::chrono::seconds(60));
    return readFile(opened());
}

ProgramResult AgentRun::run(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input) {
    // The run counter gives each run its own input and output files in the shared folder.
    const auto in = m_dir.path() / ("input-" + std::to_string(m_runs));
    const auto out = m_dir.path() / ("output-" + std::to_string(m_runs));
    ++m_runs;
    std::ofstream(in) << input;
    const pid_t pid = spawn(program, arguments, env(), out, in);
    ProgramResult result;
    const auto status = waitFor(pid, std::chrono::seconds(60));
    // A program still running after 60 seconds is killed and reaped here, because run does not add
    // it to m_pids, and its status becomes -1.
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    result.status = status.value_or(-1);
    result.out = readFile(out);
    return result;
}

BundleCopy::BundleCopy(const std::filesystem::path& application,
                       const std::optional<std::filesystem::path>& drive)
    : m_bundle(m_dir.path()) {
    // The bundle gets the build's agent and the given application program; the drive plug-in is
    // added only when a path is given.
    m_bundle.program("TidoraAgent", TIDORA_AGENT);
    m_bundle.program("Tidora", application);
    if (drive) m_bundle.plugIn("tdDrive", *drive, "TdDriveExtension");
}

}  // namespace tidora::testing

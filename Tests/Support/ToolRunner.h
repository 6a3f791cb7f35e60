#pragma once
// Runs the real tidora binary the way a script or a person would: with its standard streams on
// pipes, or with standard input and output on a pseudo-terminal of a given width. Shared by the
// tool's tests and the end-to-end tests; the including target defines TIDORA_TOOL.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ProcessWait.h"

extern char** environ;

namespace tidora::testing {

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

struct ToolRun {
    std::vector<std::string> args;
    // Set on top of this process's environment, from which the tool's own variables are removed.
    std::map<std::string, std::string> env;
    // Written to standard input, which is then closed.
    std::string input;
    // Standard input and output on a pseudo-terminal of this many columns.
    std::optional<unsigned short> terminalColumns;
    // The copy of the tool to run.
    std::string program = TIDORA_TOOL;
};

namespace detail {

inline std::vector<std::string> environmentFor(const std::map<std::string, std::string>& extra) {
    static const char* const removed[] = {
        "TIDORA_OUTPUT", "TIDORA_RUNTIME_DIR", "HOME", "XDG_DATA_HOME", "LANG", "LC_ALL",
        "LC_TIME"};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool keep = extra.find(name) == extra.end();
        for (const char* r : removed) keep = keep && name != r;
        if (keep) env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// Reads both descriptors to their end (EIO counts as the end of a terminal); gives up after a
// minute.
inline void drain(int outFd, int errFd, ToolResult& result) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < limit) {
        std::vector<pollfd> fds;
        if (outOpen) fds.push_back({outFd, POLLIN, 0});
        if (errOpen) fds.push_back({errFd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                (p.fd == outFd ? result.out : result.err)
                    .append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (p.fd == outFd ? outOpen : errOpen) = false;
            }
        }
    }
}

// Small inputs fit the pipe or terminal buffer whole, so they are written before the tool runs.
inline void writeAll(int fd, const std::string& input) {
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
        if (n <= 0) throw std::runtime_error("could not write the tool's input");
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace detail

// Runs the tool and waits for it (killed after a minute).
inline ToolResult runTool(const ToolRun& run) {
    std::vector<std::string> arguments{run.program};
    arguments.insert(arguments.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = detail::environmentFor(run.env);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (run.terminalColumns) {
        termios mode{};
        ::cfmakeraw(&mode);
        winsize size{};
        size.ws_col = *run.terminalColumns;
        size.ws_row = 40;
        if (::openpty(&master, &slave, nullptr, &mode, &size) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        ::posix_spawn_file_actions_adddup2(&actions, slave, STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    } else {
        if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        ::posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    }
    ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(errPipe[1]);
    if (spawned != 0)
        throw std::runtime_error(std::string("spawn failed: ") + std::strerror(spawned));

    ToolResult result;
    if (run.terminalColumns) {
        // Written while this process still holds the other end, so the write cannot fail.
        detail::writeAll(master, run.input);
        ::close(slave);
        detail::drain(master, errPipe[0], result);
        ::close(master);
    } else {
        detail::writeAll(inPipe[1], run.input);
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        ::close(inPipe[1]);
        detail::drain(outPipe[0], errPipe[0], result);
        ::close(outPipe[0]);
    }
    ::close(errPipe[0]);

    std::optional<int> status = waitForExit(pid, std::chrono::seconds(60));
    if (!status) {
        ::kill(pid, SIGKILL);
        status = waitForExit(pid, std::chrono::seconds(60));
    }
    result.status = status.value_or(-1);
    return result;
}

}  // namespace tidora::testing

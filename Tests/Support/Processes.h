#pragma once
// Programs a test starts and leaves running: started with an environment of its own and their
// output in a file, waited for with a limit, and their files read back. The end-to-end tests run
// the agent this way, the screen tests the application.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ProcessWait.h"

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
        if (name == "HOME" || name == "XDG_DATA_HOME" || name == "TIDORA_RUNTIME_DIR" ||
            name == "TIDORA_OUTPUT" || extra.contains(name)) {
            continue;
        }
        env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// Starts program with arguments; standard input from `input` (a file), standard output and error
// appended to `output`. Returns the pid.
inline pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& env,
                   const std::filesystem::path& output,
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
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input ? input->c_str() : "/dev/null",
                                       O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("could not start " + program);
    return pid;
}

// The exit status of pid, or nothing when it has not ended within `limit`.
inline std::optional<int> waitFor(pid_t pid, std::chrono::seconds limit) {
    return waitForExit(pid, limit);
}

}  // namespace tidora::testing

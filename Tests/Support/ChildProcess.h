#pragma once
// Runs a piece of a test in a forked child that first changes how it runs (its user, its root
// folder), for what the test process itself cannot or must not become; the piece's text comes back
// through a pipe.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace tidora::testing {

// Forks; the child runs `enter` and then `step`, and returns what `step` returned. Nothing when
// the child could not be started, `enter` failed, `step` threw or the child died.
inline std::optional<std::string> runInChild(const std::function<bool()>& enter,
                                             const std::function<std::string()>& step) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!enter()) ::_exit(2);
        std::string result;
        try {
            result = step();
        } catch (...) {
            ::_exit(4);
        }
        const bool written = ::write(pipeFds[1], result.data(), result.size()) ==
                             static_cast<ssize_t>(result.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

}  // namespace tidora::testing

#pragma once
// Runs a piece of a test in a child process under another user id, for the paths that root would
// walk straight through (root ignores permission bits). The child hands back one line of text.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace tidora::testing {

// Ids that no account here uses; 65534 is "nobody".
constexpr uid_t otherUser = 65533;
constexpr uid_t nobodyUser = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Forks, drops to uid/gid `user` and returns what `body` returned there; nothing when the child
// could not change user or died.
inline std::optional<std::string> runAs(uid_t user, const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(3);
        const std::string answer = body();
        for (std::size_t written = 0; written < answer.size();) {
            const ssize_t step = ::write(pipeFds[1], answer.data() + written, answer.size() - written);
            if (step <= 0) ::_exit(4);
            written += static_cast<std::size_t>(step);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, count);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

}  // namespace tidora::testing

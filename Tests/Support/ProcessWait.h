#pragma once
// Waits on a child process or on files without polling: a process descriptor (pidfd) becomes
// readable when the process ends, and inotify tells when a file in a folder is written. Each wait
// gives up after a limit, so that a fault fails the test instead of hanging it; the limit is never
// what a test measures.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tidora::testing {

namespace detail {

// A descriptor closed with the object.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

inline int processDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Polls the descriptors until one is ready or the deadline passes; false at the deadline.
inline bool pollUntil(std::vector<pollfd>& fds, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const int ready = ::poll(fds.data(), fds.size(),
                                 static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace detail

// The exit status of the child `pid` (128 + the signal for a killed one), once it has ended; nothing
// when it has not ended within `limit` (it is then left as it is).
inline std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const detail::OwnedFd process(detail::processDescriptor(pid));
    if (process.get() >= 0) {
        std::vector<pollfd> fds{{process.get(), POLLIN, 0}};
        if (!detail::pollUntil(fds, std::chrono::steady_clock::now() + limit)) return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether `ready()` holds within `limit`: it is asked at once and again each time a file in
// `folder` is created, written or moved there. With `watched`, it is asked a last time as soon as
// that process has ended (without reaping it), and the answer then is final.
inline bool waitForFiles(const std::filesystem::path& folder, const std::function<bool()>& ready,
                         std::chrono::milliseconds limit,
                         std::optional<pid_t> watched = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const detail::OwnedFd changes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (changes.get() < 0 ||
        ::inotify_add_watch(changes.get(), folder.c_str(),
                            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        return ready();
    }
    const detail::OwnedFd process(watched ? detail::processDescriptor(*watched) : -1);
    for (;;) {
        if (ready()) return true;
        std::vector<pollfd> fds{{changes.get(), POLLIN, 0}};
        if (process.get() >= 0) fds.push_back({process.get(), POLLIN, 0});
        if (!detail::pollUntil(fds, deadline)) return ready();
        if (fds.size() > 1 && fds[1].revents != 0) return ready();
        char events[4096];
        while (::read(changes.get(), events, sizeof events) > 0) {
        }
    }
}

// The processes that run `program` (a path, compared as the kernel names it once links are
// resolved), whoever started them; ended ones not yet reaped are not listed.
inline std::vector<pid_t> processesRunning(const std::filesystem::path& program) {
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(program, error);
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::error_code unreadable;
        const std::filesystem::path exe =
            std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe == wanted) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

}  // namespace tidora::testing

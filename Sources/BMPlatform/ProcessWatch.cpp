/*
 * Holds one process by a pidfd opened from its pid, then signals it and waits on it through that
 * descriptor, so that a reused pid cannot redirect either. Each holder owns its descriptor alone:
 * it is moved, never copied, and closed on destruction.
 */
#include "BMPlatform/ProcessWatch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "BMPlatform/StreamDescriptor.h"

namespace tidora {

std::optional<ProcessWatch> ProcessWatch::open(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // pidfd_open goes through syscall and fails once the process is gone.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return std::nullopt;
    return ProcessWatch(fd);
}

ProcessWatch::~ProcessWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

// The moved-from holder keeps -1, so its destructor closes nothing.
ProcessWatch::ProcessWatch(ProcessWatch&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool ProcessWatch::waitForEnd(std::chrono::steady_clock::time_point deadline) const {
    // A pidfd reads as ready once its process has ended.
    int error = 0;
    return StreamDescriptor::waitUntil(m_fd, POLLIN, deadline, error);
}

bool ProcessWatch::signal(int number) const {
    return ::syscall(SYS_pidfd_send_signal, m_fd, number, nullptr, 0) == 0;
}

}  // namespace tidora

#pragma once
// A running process held by a descriptor (a pidfd), to signal it and wait for its end: the number
// it was opened by cannot come to name another process while it is held.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace tidora {

class ProcessWatch {
public:
    // Nothing when the process has ended already or the kernel cannot hold it.
    static std::optional<ProcessWatch> open(pid_t pid);
    ~ProcessWatch();
    ProcessWatch(ProcessWatch&& other) noexcept;
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // Waits until the process has ended or the deadline has passed; whether it ended.
    bool waitForEnd(std::chrono::steady_clock::time_point deadline) const;
    // Sends the signal to the process held, never to another that took its number; whether it
    // was delivered (not once the process has ended).
    bool signal(int number) const;

private:
    explicit ProcessWatch(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace tidora

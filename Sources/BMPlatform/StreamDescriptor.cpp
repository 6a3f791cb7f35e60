/*
 * Poll and write helpers over raw descriptors that retry on EINTR and return an errno instead of
 * throwing, plus a self-pipe wake-up. writeAll loops until every byte is taken, waiting in poll
 * when a non-blocking descriptor is full. waitUntil works out poll's timeout again from the
 * deadline on every round, so a signal never stretches the wait. waitReadable polls the input and
 * the watched descriptor together.
 */
#include "BMPlatform/StreamDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "BMPlatform/SystemError.h"

namespace tidora::StreamDescriptor {

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            // A write that takes nothing would loop forever, so it is reported as EIO.
            return EIO;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

bool waitUntil(int fd, short events, std::chrono::steady_clock::time_point deadline, int& error) {
    for (;;) {
        // Milliseconds left, for poll: -1 waits without end, 0 means the deadline has passed.
        int timeout = -1;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0 and returning before
            // the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A deadline already passed gives 0 (one check without waiting); a very distant one is
            // capped at INT_MAX.
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready == 0) {
            error = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
}

Readiness waitReadable(int fd, int watched) {
    while (true) {
        // The watched descriptor asks for no events, yet poll still reports POLLERR, POLLHUP and
        // POLLNVAL for it; poll skips a negative descriptor.
        pollfd entries[2] = {{fd, POLLIN, 0}, {watched, 0, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Readiness{.error = errno};
        }
        const Readiness seen{
            .error = 0,
            .readable = entries[0].revents != 0,
            .watchedGone = (entries[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0};
        if (seen.readable || seen.watchedGone) return seen;
    }
}

Wakeup::Wakeup() {
    int ends[2];
    // Non-blocking ends let signal() and drain() return at once, even on a full or empty pipe.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw SystemError("pipe2", errno);
    m_read = Directory::UniqueFd(ends[0]);
    m_write = Directory::UniqueFd(ends[1]);
}

void Wakeup::signal() const noexcept {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_write.get(), &byte, 1);
}

void Wakeup::drain() const noexcept {
    char drained[64];
    // Reads until the non-blocking pipe is empty (read fails) or its write end is closed (read
    // returns 0).
    while (::read(m_read.get(), drained, sizeof drained) > 0) {
    }
}

}  // namespace tidora::StreamDescriptor

#pragma once
// Steps on descriptors that stream (pipes, a process's standard input and output): writing every
// byte, waiting for input while watching whether an output's reader is still there, waiting until a
// deadline for any descriptor to be ready, and a wake-up a poll loop can be signalled through from
// any thread. Small steps report the errno they met; only a set-up that cannot be made throws.

#include <chrono>
#include <string_view>

#include "BMPlatform/Directory.h"

namespace tidora::StreamDescriptor {

// Writes every byte of `bytes` to `fd`, retrying after a signal and, on a descriptor left
// non-blocking, waiting until it takes more. Returns 0, or the errno of the write that failed
// (EPIPE when the reader of a pipe is gone; EIO for a write that took nothing).
int writeAll(int fd, std::string_view bytes);

// What waitReadable saw.
struct Readiness {
    // The errno of a failed poll (a signal is not a failure: the wait goes on).
    int error = 0;
    // `fd` has bytes, or its end, or an error: a read will not block.
    bool readable = false;
    // `watched` reported an error or a hang-up: for an output pipe, its reader is gone.
    bool watchedGone = false;
};
// Waits, for as long as it takes, until `fd` is readable or `watched` (a descriptor asked for no
// event) reports that it can no longer be used. Either may be -1, and is then not looked at.
Readiness waitReadable(int fd, int watched);

// Waits until `fd` is ready for `events` (poll's), retrying after a signal; false when the deadline
// passed first (`error` ETIMEDOUT) or poll failed (its errno). time_point::max() never comes.
bool waitUntil(int fd, short events, std::chrono::steady_clock::time_point deadline, int& error);

// A self-pipe: signal() from any thread makes descriptor() readable until drain() is called.
class Wakeup {
public:
    // Throws SystemError when no pipe can be made.
    Wakeup();

    // Never blocks and never fails: a full pipe already holds a byte the poll has not seen.
    void signal() const noexcept;
    // Takes every byte signalled so far, without waiting.
    void drain() const noexcept;
    // For the caller's poll; the wake-up keeps owning it.
    int descriptor() const { return m_read.get(); }

private:
    Directory::UniqueFd m_read;
    Directory::UniqueFd m_write;
};

}  // namespace tidora::StreamDescriptor

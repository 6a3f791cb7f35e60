/*
 * Local stream sockets over a path. connectLocal and LocalListener::accept both hand out a
 * LocalConnection, which owns one descriptor that moves pass along and the destructor closes. The
 * listener clears a stale socket file, binds with mode 0600, listens without blocking, and accept
 * waits in poll on the socket and on a wake pipe that stop writes to. The destructor closes the
 * socket and the pipe and removes the path. Failures while setting up throw SystemError; reads and
 * writes return statuses instead, and their waits with a deadline go through
 * StreamDescriptor::waitUntil.
 */
#include "BMPlatform/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "BMPlatform/StreamDescriptor.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

sockaddr_un addressOf(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socket.string();
    // sun_path must also hold the terminating NUL, so a path as long as the field is refused.
    if (text.size() >= sizeof address.sun_path)
        throw SystemError("Socket path too long: " + text, ENAMETOOLONG);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int newSocket() {
    // SOCK_CLOEXEC keeps the descriptor out of processes started by exec.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SystemError("Cannot create a socket", errno);
    return fd;
}

}  // namespace

// A moved-from connection holds -1 and closes nothing.
LocalConnection::~LocalConnection() {
    if (m_fd >= 0) ::close(m_fd);
}

LocalConnection::LocalConnection(LocalConnection&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other one is taken over.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

PeerCredentials LocalConnection::peer() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the peer's process and user ids as they were when the connection was made.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        throw SystemError("Cannot read the peer's credentials", errno);
    }
    return PeerCredentials{credentials.pid, credentials.uid};
}

LocalConnection::ReadResult LocalConnection::readToEnd(std::size_t limit, Deadline deadline) {
    ReadResult result;
    // Bytes are read in chunks of up to 64 KiB, taken from the stack.
    char buffer[64 * 1024];
    for (;;) {
        // waitUntil fills result.error; only ETIMEDOUT counts as a timeout, any other failure as
        // failed.
        if (!StreamDescriptor::waitUntil(m_fd, POLLIN, deadline, result.error)) {
            result.status = result.error == ETIMEDOUT ? ReadResult::Status::timedOut
                                                      : ReadResult::Status::failed;
            return result;
        }
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            // EAGAIN after a readiness report is not an error: the loop waits again.
            if (errno == EINTR || errno == EAGAIN) continue;
            result.error = errno;
            result.status = ReadResult::Status::failed;
            return result;
        }
        // The peer has shut its writing side, so what has arrived is the whole message.
        if (n == 0) {
            result.status = ReadResult::Status::complete;
            return result;
        }
        // A chunk that would pass the limit is dropped, not cut: with limit 100, 90 bytes held and
        // 20 received, the status is tooLarge and `bytes` keeps the 90.
        if (result.bytes.size() + static_cast<std::size_t>(n) > limit) {
            result.status = ReadResult::Status::tooLarge;
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Never waits: takes whatever is queued, appending to the caller's `bytes`, so across repeated
// calls the limit counts everything gathered so far; `more` means nothing is queued yet.
LocalConnection::ReadStep LocalConnection::readAvailable(std::string& bytes, std::size_t limit) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReadStep::more : ReadStep::failed;
        }
        if (n == 0) return ReadStep::complete;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return ReadStep::tooLarge;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool LocalConnection::writeAll(std::string_view bytes, Deadline deadline, int& error) {
    while (!bytes.empty()) {
        if (!StreamDescriptor::waitUntil(m_fd, POLLOUT, deadline, error)) return false;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal;
        // MSG_DONTWAIT keeps send from blocking beyond the deadline that waitUntil watches.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errno;
            return false;
        }
        // A partial send leaves the rest for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Only the writing side is closed: the peer then reads an end of stream, and this side can still
// read the answer.
void LocalConnection::shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

LocalConnection connectLocal(const std::filesystem::path& socket) {
    const sockaddr_un address = addressOf(socket);
    const int fd = newSocket();
    // A connect on a Unix socket finds a listener or fails at once; it waits only while the
    // listener's backlog (thousands of connections) is full.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        throw SystemError("Cannot connect to " + socket.string(), error);
    }
    return LocalConnection(fd);
}

LocalListener::LocalListener(const std::filesystem::path& socket) : m_path(socket) {
    const sockaddr_un address = addressOf(socket);
    struct stat info {};
    // lstat, so a symbolic link at the path counts as "not a socket" and is refused.
    if (::lstat(socket.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            throw std::runtime_error("Cannot listen at " + socket.string() +
                                     ": something that is not a socket is there.");
        }
        try {
            // connectLocal throws SystemError when nobody answers; when it connects, the temporary
            // connection closes at once and the runtime_error, which is not a SystemError, escapes
            // the catch below.
            connectLocal(socket);
            throw std::runtime_error("Another agent is already listening at " + socket.string() +
                                     ".");
        } catch (const SystemError&) {
            // Nobody answers: a stale socket file left by an agent that ended.
            ::unlink(socket.c_str());
        }
    }
    m_fd = newSocket();
    // Created closed to others from the start; the folder is closed to others as well.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    // Each step runs only if the one before succeeded; the error reported is bind's saved errno
    // when bind failed, otherwise errno from the step that failed.
    if (bound != 0 || ::listen(m_fd, SOMAXCONN) != 0 || ::fcntl(m_fd, F_SETFL, O_NONBLOCK) != 0) {
        const int error = bound != 0 ? bindError : errno;
        ::close(m_fd);
        throw SystemError("Cannot listen at " + socket.string(), error);
    }
    // stop writes to this pipe to wake accept; O_NONBLOCK keeps that write from ever blocking.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(m_fd);
        ::unlink(socket.c_str());
        throw SystemError("Cannot create a wake-up pipe", error);
    }
}

LocalListener::~LocalListener() {
    ::close(m_fd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::unlink(m_path.c_str());
}

std::optional<LocalConnection> LocalListener::accept() {
    for (;;) {
        // Waits with no timeout for a client or for the wake pipe.
        pollfd entries[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The wake byte is never read, so once stop has been called, every later accept also
        // returns nothing at once.
        if (entries[1].revents != 0) return std::nullopt;
        if (auto connection = acceptWaiting()) return connection;
        // ECONNABORTED, EMFILE and the like concern one connection; keep serving the others.
        if (errno == EMFILE || errno == ENFILE) ::poll(nullptr, 0, 10);
    }
}

std::optional<LocalConnection> LocalListener::acceptWaiting() {
    // The listening socket does not block: a connection another caller took first is simply gone.
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return LocalConnection(fd);
}

void LocalListener::stop() {
    // A single byte is enough to wake every waiter; if the pipe is already full the write fails,
    // but the pipe stays readable, so the result is ignored.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
}

}  // namespace tidora

#pragma once
// Stand-in for the original platform's XPC service connections: Unix-domain stream sockets, one
// connection per call. The client writes its request, shuts down its write side and reads the
// reply to the end; the server reads to the end, writes the reply and closes. Both ends can ask the
// kernel who is at the other end (SO_PEERCRED), which is what every identity check rests on.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tidora {

// The process at the other end as the kernel saw it when the connection (or, for a listener,
// the listen call) was made.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

class LocalConnection {
public:
    // When a read or write gives up; time_point::max() never comes.
    using Deadline = std::chrono::steady_clock::time_point;

    struct ReadResult {
        enum class Status { complete, tooLarge, timedOut, failed };
        Status status = Status::failed;
        std::string bytes;
        int error = 0;  // errno when failed
    };

    explicit LocalConnection(int fd) : m_fd(fd) {}
    ~LocalConnection();
    LocalConnection(LocalConnection&& other) noexcept;
    LocalConnection& operator=(LocalConnection&& other) noexcept;
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;

    // Throws SystemError when the kernel cannot tell.
    PeerCredentials peer() const;

    // Reads until the other end shuts down its write side. Stops, without reading the rest, as
    // soon as more than `limit` bytes have come or the deadline has passed.
    ReadResult readToEnd(std::size_t limit, Deadline deadline);
    enum class ReadStep { more, complete, tooLarge, failed };
    // Appends what has arrived to `bytes` without waiting: `more` when the other end may still
    // send, `complete` once it has shut down its write side, `tooLarge` (stopping at once) when
    // `bytes` would grow beyond `limit`, `failed` on an error. For a caller's own poll loop.
    ReadStep readAvailable(std::string& bytes, std::size_t limit);
    // The socket, for a caller's own poll loop; the connection keeps owning it.
    int descriptor() const { return m_fd; }

    // Writes every byte before the deadline; false (errno in `error`) when that fails.
    bool writeAll(std::string_view bytes, Deadline deadline, int& error);
    // Tells the other end that nothing more will be written.
    void shutdownWrite();

private:
    int m_fd = -1;
};

// Connects to the socket at path. Throws SystemError with the system's text (a missing socket,
// a refused connection).
LocalConnection connectLocal(const std::filesystem::path& socket);

class LocalListener {
public:
    // Binds and listens at path (mode 0600). A socket file that no live listener answers on is
    // stale and is replaced; a live one makes this throw std::runtime_error, so two agents never
    // serve one socket.
    explicit LocalListener(const std::filesystem::path& socket);
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Waits for the next connection; nothing once stop() has been called. Failed accepts of single
    // connections are passed over.
    std::optional<LocalConnection> accept();
    // Makes accept() return nothing, now and from then on. Safe from any thread.
    void stop();

    // For a caller's own poll loop: the listening socket becomes readable when a connection waits,
    // the stop descriptor once stop() has been called.
    int descriptor() const { return m_fd; }
    int stopDescriptor() const { return m_wake[0]; }
    // The next waiting connection without waiting; nothing when none waits (or on a failure that
    // concerns one connection only).
    std::optional<LocalConnection> acceptWaiting();

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
};

}  // namespace tidora

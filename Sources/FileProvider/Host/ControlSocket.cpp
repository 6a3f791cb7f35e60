/*
 * Serves the host's control socket and also holds the client side that talks to it. A thread
 * accepts connections, and each accepted connection gets its own thread. That thread checks that
 * the peer is this user, reads one message within 5 s, acts on the host and writes one answer.
 * Connection records live in a list guarded by m_mutex; each thread marks its record finished, and
 * the accepting loop joins finished threads when the next connection arrives. closeListener may
 * run from the destructor or from a "stop" connection; its mutex and null check let only the first
 * call do the work.
 */
#include "FileProvider/Host/ControlSocket.h"

#include <unistd.h>

#include <stdexcept>

#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/ProcessWatch.h"
#include "BMPlatform/RuntimeFolder.h"
#include "FileProvider/Host/DomainHost.h"

namespace tidora::FileProvider {

namespace {

// Both sides read at most this many bytes of a message.
constexpr std::size_t messageLimit = 1024;
constexpr std::chrono::seconds requestTime{5};

}  // namespace

std::filesystem::path ControlSocket::path(std::string_view domainIdentifier) {
    return RuntimeFolder::socketPath("com.tidora.fileprovider." + std::string(domainIdentifier));
}

ControlSocket::ControlSocket(DomainHost& host, const std::filesystem::path& socket,
                             std::function<void()> onStop)
    : m_host(host),
      m_onStop(std::move(onStop)),
      m_listener(std::make_unique<LocalListener>(socket)) {
    // Started only after m_listener is set, since serve uses it at once.
    m_accepting = std::thread([this] { serve(); });
}

ControlSocket::~ControlSocket() {
    // Stopping the accept loop first keeps new records from being added while the list is taken
    // out below.
    closeListener();
    std::list<Connection> connections;
    {
        const std::lock_guard lock(m_mutex);
        // Taken out under the lock but joined outside it: each thread takes m_mutex in finish, so
        // joining under the lock would deadlock.
        connections.swap(m_connections);
    }
    for (auto& connection : connections) connection.thread.join();
}

void ControlSocket::closeListener() {
    const std::lock_guard lock(m_listenerMutex);
    if (!m_listener) return;
    m_listener->stop();
    m_accepting.join();
    // Closes the socket and removes its file.
    m_listener.reset();
}

std::size_t ControlSocket::connectionThreads() const {
    const std::lock_guard lock(m_mutex);
    return m_connections.size();
}

void ControlSocket::serve() {
    // The loop ends once the listener is stopped and accept returns nothing.
    while (auto accepted = m_listener->accept()) {
        std::list<Connection> done;
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                const auto next = std::next(it);
                // splice moves the node without invalidating other elements, so the iterators that
                // running threads hold stay valid.
                if (it->finished) done.splice(done.end(), m_connections, it);
                it = next;
            }
        }
        for (auto& connection : done) connection.thread.join();

        auto connection = std::make_shared<LocalConnection>(std::move(*accepted));
        const std::lock_guard lock(m_mutex);
        // Placed under the lock before the thread starts, so the thread's finish, which takes the
        // same lock, always finds its record in place.
        const auto self = m_connections.emplace(m_connections.end());
        self->thread = std::thread([this, connection, self] { answer(*connection, self); });
    }
}

void ControlSocket::answer(LocalConnection& connection, std::list<Connection>::iterator self) {
    const auto finish = [&] {
        const std::lock_guard lock(m_mutex);
        self->finished = true;
    };
    try {
        // Only this user's processes may steer the host.
        if (connection.peer().uid != ::getuid()) return finish();
    } catch (const std::exception&) {
        // A peer whose credentials cannot be read gets no answer.
        return finish();
    }
    const auto request =
        connection.readToEnd(messageLimit, std::chrono::steady_clock::now() + requestTime);
    if (request.status != LocalConnection::ReadResult::Status::complete) return finish();
    std::string answer = "ok";
    if (request.bytes == "signal") {
        m_host.signal();
    } else if (request.bytes == "idle") {
        m_host.waitUntilIdle();
    } else if (request.bytes == "stop") {
        if (m_onStop) m_onStop();
        // Gone before the answer: whoever asked may start another host at once.
        closeListener();
    } else {
        answer = "unknown";
    }
    // Marked before the write, so joining this thread waits at most for that write.
    finish();
    int error = 0;
    connection.writeAll(answer, std::chrono::steady_clock::now() + requestTime, error);
    connection.shutdownWrite();
}

namespace {

LocalConnection connectToHost(const std::filesystem::path& socket) {
    LocalConnection connection = connectLocal(socket);
    // The server's owner is checked too, so a socket another user placed at this path is refused.
    if (connection.peer().uid != ::getuid())
        throw std::runtime_error(socket.string() + " belongs to another user");
    return connection;
}

std::string exchange(LocalConnection& connection, const std::filesystem::path& socket,
                     std::string_view message, LocalConnection::Deadline deadline) {
    int error = 0;
    if (!connection.writeAll(message, deadline, error)) {
        throw std::runtime_error("Cannot write to " + socket.string() + ": " +
                                 std::to_string(error));
    }
    // Ends the stream the host's readToEnd waits on, so the host can answer.
    connection.shutdownWrite();
    const auto answer = connection.readToEnd(messageLimit, deadline);
    if (answer.status != LocalConnection::ReadResult::Status::complete) {
        throw std::runtime_error("No answer from the host at " + socket.string());
    }
    return answer.bytes;
}

}  // namespace

std::string ControlSocket::send(const std::filesystem::path& socket, std::string_view message,
                                std::chrono::milliseconds timeout) {
    // The one deadline covers both the write and the wait for the answer.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    LocalConnection connection = connectToHost(socket);
    return exchange(connection, socket, message, deadline);
}

void ControlSocket::stop(const std::filesystem::path& socket, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    LocalConnection connection = connectToHost(socket);
    // Held before asking, while the host still serves this connection: its number cannot name
    // another process by the time it is waited for.
    const auto host = ProcessWatch::open(connection.peer().pid);
    exchange(connection, socket, "stop", deadline);
    if (host) host->waitForEnd(deadline);
}

}  // namespace tidora::FileProvider

#include "FileProvider/Host/ControlSocket.h"

#include <unistd.h>

#include <stdexcept>

#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/RuntimeFolder.h"
#include "FileProvider/Host/DomainHost.h"

namespace tidora::FileProvider {

namespace {

constexpr std::size_t messageLimit = 1024;
constexpr std::chrono::seconds requestTime{5};

}  // namespace

std::filesystem::path ControlSocket::path(std::string_view domainIdentifier) {
    return RuntimeFolder::socketPath("com.tidora.fileprovider." + std::string(domainIdentifier));
}

ControlSocket::ControlSocket(DomainHost& host, const std::filesystem::path& socket, std::function<void()> onStop)
    : m_host(host), m_onStop(std::move(onStop)), m_listener(std::make_unique<LocalListener>(socket)) {
    m_accepting = std::thread([this] { serve(); });
}

ControlSocket::~ControlSocket() {
    closeListener();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& connection : connections) connection.join();
}

void ControlSocket::closeListener() {
    const std::lock_guard lock(m_listenerMutex);
    if (!m_listener) return;
    m_listener->stop();
    m_accepting.join();
    // Closes the socket and removes its file.
    m_listener.reset();
}

void ControlSocket::serve() {
    while (auto accepted = m_listener->accept()) {
        auto connection = std::make_shared<LocalConnection>(std::move(*accepted));
        const std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, connection] {
            try {
                // Only this user's processes may steer the host.
                if (connection->peer().uid != ::getuid()) return;
            } catch (const std::exception&) {
                return;
            }
            const auto request =
                connection->readToEnd(messageLimit, std::chrono::steady_clock::now() + requestTime);
            if (request.status != LocalConnection::ReadResult::Status::complete) return;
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
            int error = 0;
            connection->writeAll(answer, std::chrono::steady_clock::now() + requestTime, error);
            connection->shutdownWrite();
        });
    }
}

std::string ControlSocket::send(const std::filesystem::path& socket, std::string_view message,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    LocalConnection connection = connectLocal(socket);
    if (connection.peer().uid != ::getuid()) throw std::runtime_error(socket.string() + " belongs to another user");
    int error = 0;
    if (!connection.writeAll(message, deadline, error)) {
        throw std::runtime_error("Cannot write to " + socket.string() + ": " + std::to_string(error));
    }
    connection.shutdownWrite();
    const auto answer = connection.readToEnd(messageLimit, deadline);
    if (answer.status != LocalConnection::ReadResult::Status::complete) {
        throw std::runtime_error("No answer from the host at " + socket.string());
    }
    return answer.bytes;
}

}  // namespace tidora::FileProvider

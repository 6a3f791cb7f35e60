#include "BMXPC/AgentListener.h"

#include <unistd.h>

#include "BMPlatform/RuntimeFolder.h"
#include "BMXPC/CodeSigning.h"

namespace tidora {

namespace {

std::filesystem::path socketFor(const std::string& serviceName, const AgentListener::Options& options) {
    return options.socket ? *options.socket : RuntimeFolder::socketPath(serviceName);
}

std::optional<std::filesystem::path> canonicalBundle(const std::optional<std::filesystem::path>& given) {
    if (!given) return CodeSigning::ownBundle();
    std::error_code error;
    auto path = std::filesystem::canonical(*given, error);
    if (error) return std::nullopt;
    return path;
}

}  // namespace

AgentListener::AgentListener(std::string machServiceName, std::optional<std::string> peerRequirement,
                             Handler handler, Options options)
    : m_serviceName(std::move(machServiceName)),
      m_peerRequirement(std::move(peerRequirement)),
      m_handler(std::move(handler)),
      m_options(std::move(options)),
      m_teamIdentifier(CodeSigning::currentTeamIdentifier()),
      m_listener(socketFor(m_serviceName, m_options)) {
    m_options.bundle = canonicalBundle(m_options.bundle);
}

AgentListener::~AgentListener() {
    m_listener.stop();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_running == 0; });
}

void AgentListener::resume() {
    if (m_acceptThread.joinable()) return;
    m_acceptThread = std::jthread([this] { acceptLoop(); });
}

void AgentListener::acceptLoop() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_running < m_options.maxConcurrentCalls; });
        }
        std::optional<LocalConnection> connection = m_listener.accept();
        if (!connection) return;
        // Another user's process is turned away before a byte of it is read.
        pid_t pid = 0;
        try {
            const PeerCredentials peer = connection->peer();
            if (peer.uid != ::getuid()) continue;
            pid = peer.pid;
        } catch (const std::exception&) {
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_running;
        }
        try {
            std::thread([this, pid, call = std::move(*connection)]() mutable { serve(std::move(call), pid); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: drop this call; the client sees the connection close.
            std::lock_guard lock(m_mutex);
            --m_running;
            m_changed.notify_all();
        }
    }
}

void AgentListener::serve(LocalConnection connection, pid_t pid) {
    const PeerIdentity identity = CodeSigning::peerIdentity(pid, m_options.bundle, m_teamIdentifier);
    const LocalConnection::Deadline sendDeadline = std::chrono::steady_clock::now() + m_options.sendLimit;
    auto request = connection.readToEnd(m_options.maxRequestBytes, sendDeadline);
    if (request.status == LocalConnection::ReadResult::Status::complete) {
        std::string reply;
        try {
            reply = m_handler(request.bytes, identity);
        } catch (...) {
            // The handler answers every problem itself; should it fail anyway, the call is dropped.
        }
        if (!reply.empty()) {
            int error = 0;
            connection.writeAll(reply, std::chrono::steady_clock::now() + m_options.sendLimit, error);
        }
    }
    // Closing tells the client the reply is complete, or, with nothing written, that it was dropped.
    {
        LocalConnection closing = std::move(connection);
    }
    std::lock_guard lock(m_mutex);
    --m_running;
    m_changed.notify_all();
}

}  // namespace tidora

#pragma once
// The agent's end of the transport: it listens on the agent's socket, refuses every process of
// another user before reading a byte, identifies each caller once per connection from the kernel,
// and runs the request handler for each call on a thread of its own, so that a call of minutes
// never delays another. The listener adds nothing to the bytes: the handler decodes the request,
// checks the caller's rights and encodes the reply.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "BMPlatform/LocalSocket.h"
#include "BMProtocol/Approval.h"

namespace tidora {

class AgentListener {
public:
    // Takes the request bytes and the caller's identity, returns the reply bytes. Must not throw;
    // it is called for several calls at once.
    using Handler = std::function<std::string(const std::string& request, const PeerIdentity& peer)>;

    struct Options {
        // The socket; by default the service's socket in the runtime folder.
        std::optional<std::filesystem::path> socket;
        // The product bundle whose programs are recognised; by default the running agent's own.
        std::optional<std::filesystem::path> bundle;
        // A client that has not sent its whole request by then is disconnected.
        std::chrono::milliseconds sendLimit{30'000};
        // A larger request is dropped without being read whole.
        std::size_t maxRequestBytes = std::size_t{64} << 20;
        // Further connections wait in the listen backlog.
        std::size_t maxConcurrentCalls = 256;
    };

    // Binds the socket (a stale one is replaced; a live agent on it makes this throw
    // std::runtime_error). Connections are accepted only after resume().
    AgentListener(std::string machServiceName, std::optional<std::string> peerRequirement, Handler handler,
                  Options options);
    // Stops accepting and waits for the calls that are running.
    ~AgentListener();
    AgentListener(const AgentListener&) = delete;
    AgentListener& operator=(const AgentListener&) = delete;

    void resume();

    const std::filesystem::path& socketPath() const { return m_listener.path(); }

private:
    void acceptLoop();
    void serve(LocalConnection connection, pid_t pid);

    std::string m_serviceName;
    // Kept as the product's peers expect it; on this system the identity rule is the enforcement.
    std::optional<std::string> m_peerRequirement;
    Handler m_handler;
    Options m_options;
    std::optional<std::string> m_teamIdentifier;
    LocalListener m_listener;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_running = 0;
    std::jthread m_acceptThread;
};

}  // namespace tidora

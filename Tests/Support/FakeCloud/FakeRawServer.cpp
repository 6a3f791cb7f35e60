/*
 * Runs a bare TCP listener on a loopback port the kernel picks, and answers every connection with
 * the same fixed byte string. The constructor binds, listens and starts one thread that runs
 * State::serve. That loop polls with a 100 ms timeout, so it notices `stopping` and the
 * destructor's join returns. Each accepted connection is read up to the blank line that ends its
 * headers, recorded in `received` under the mutex, answered and closed. received() copies the
 * recorded requests out under the same mutex.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FakeCloud/FakeCloud.h"

namespace tidora::testing {

struct FakeRawServer::State {
    int listener = -1;
    int port = 0;
    std::string reply;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::thread thread;

    // Connections are served one at a time on this thread. A second client waits in the listen
    // backlog of 16 until the one before it is closed.
    void serve() {
        while (!stopping) {
            pollfd waiting{.fd = listener, .events = POLLIN, .revents = 0};
            // The timeout bounds how long a stop can go unnoticed when no client connects, because
            // accept is only reached once poll reports the listener readable.
            if (::poll(&waiting, 1, 100) <= 0) continue;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) continue;
            // Reads until the end of the request's headers, then answers and closes.
            std::string request;
            char buffer[4096];
            // A body after the headers is never read. A client that closes or errors early ends
            // the loop with whatever arrived, and that partial text is still recorded.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex);
                received.push_back(request);
            }
            (void)::write(connection, reply.data(), reply.size());
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        }
    }
};

FakeRawServer::FakeRawServer(std::string reply) : m_state(std::make_unique<State>()) {
    m_state->reply = std::move(reply);
    m_state->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is left at zero, so bind takes any free port. getsockname then reads
    // back the one chosen into the same struct.
    if (::bind(m_state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_state->listener, 16) != 0 ||
        ::getsockname(m_state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("FakeRawServer could not listen");
    }
    m_state->port = ntohs(address.sin_port);
    // The thread holds a raw pointer to State. It stays valid because the destructor joins the
    // thread before m_state is destroyed.
    m_state->thread = std::thread([state = m_state.get()] { state->serve(); });
}

FakeRawServer::~FakeRawServer() {
    // Once this is set, serve leaves within one poll timeout, plus the time for any connection it
    // is serving, so join returns.
    m_state->stopping = true;
    m_state->thread.join();
    ::close(m_state->listener);
}

std::vector<std::string> FakeRawServer::received() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->received;
}

std::string FakeRawServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(m_state->port);
}

}  // namespace tidora::testing

#pragma once
// The host's control socket, "<runtime folder>/com.tidora.fileprovider.<domain>", answering only
// processes of the same user. One message per connection, one answer:
//   "signal": read the changes again (the agent's signal); answered "ok" at once;
//   "idle":   answered "ok" once the host has nothing left to do (tests wait on it, never on time);
//   "stop":   the host's owner stops it and unmounts; answered "ok" once that is done.
// Anything else is answered "unknown".

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tidora {
class LocalConnection;
class LocalListener;
}  // namespace tidora

namespace tidora::FileProvider {

class DomainHost;

class ControlSocket {
public:
    // Listens at `socket`; throws std::runtime_error when it cannot (another host answers there).
    // `onStop` runs on a connection's thread for "stop", before the answer.
    ControlSocket(DomainHost& host, const std::filesystem::path& socket,
                  std::function<void()> onStop);
    // Stops listening and waits for the connections; the host must be stopped first, so that a
    // waiting "idle" ends.
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // The socket of a domain in this user's runtime folder.
    static std::filesystem::path path(std::string_view domainIdentifier);
    // The connection threads kept: those at work and those finished but not joined yet. Finished
    // ones are joined as the next connection comes, so a long-running host keeps few.
    std::size_t connectionThreads() const;

    // Sends one message and returns the answer. Throws std::runtime_error when no host answers
    // within `timeout`.
    static std::string send(const std::filesystem::path& socket, std::string_view message,
                            std::chrono::milliseconds timeout);
    // Sends "stop" and then waits, within the same `timeout`, for the host's process to end: only
    // then has it let go of its state folder. Throws std::runtime_error when no host answers.
    static void stop(const std::filesystem::path& socket, std::chrono::milliseconds timeout);

private:
    struct Connection {
        std::thread thread;
        // Set by the thread once it has nothing left but its answer: joining it then waits at most
        // for that write.
        bool finished = false;
    };

    void serve();
    void answer(LocalConnection& connection, std::list<Connection>::iterator self);
    void closeListener();

    DomainHost& m_host;
    std::function<void()> m_onStop;
    std::mutex m_listenerMutex;
    std::unique_ptr<LocalListener> m_listener;
    mutable std::mutex m_mutex;
    std::list<Connection> m_connections;
    std::thread m_accepting;
};

}  // namespace tidora::FileProvider

#pragma once
// The listening side of the one-instance rule: the first instance listens on its socket in the
// runtime folder, reads each later launch's message (at most InstanceRelay::maxMessageBytes, within
// a few seconds) and hands over the arguments that may be URLs. A message that is too large or too
// slow is dropped whole.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace tidora::app {

class InstanceServer {
public:
    using Received = std::function<void(std::vector<std::string> arguments)>;

    // Takes the socket over when no instance answers there (a stale file is removed).
    InstanceServer(const std::filesystem::path& socket, Received received);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    bool listening() const;

private:
    void accept();

    QLocalServer* m_server;
    Received m_received;
};

}  // namespace tidora::app

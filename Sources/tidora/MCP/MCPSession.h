#pragma once
// Who the assistant server is to the agent during one connection: the agent client every tool call
// uses, named after the assistant once it has introduced itself. Until then the client is
// "mcp-client" with the product's version, kind mcp, time-out 30 s.
//
// Thread-safe: identify() and client() may be called from any thread; a call keeps the client it
// took, so replacing it never touches calls in flight (the old one lives until the last of them
// ends).

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "BMProtocol/ClientInfo.h"
#include "BMXPC/AgentClient.h"

namespace tidora::mcp {

class MCPSession {
public:
    // Makes the agent client for a caller; tests aim it at a socket of their own.
    using ClientFactory = std::function<AgentClient(const ClientInfo& caller)>;

    // The agent's own service, time-out 30 s.
    static AgentClient agentClient(const ClientInfo& caller);
    // kind mcp, "mcp-client", the product's version.
    static ClientInfo defaultCaller();

    explicit MCPSession(ClientFactory makeClient = agentClient);

    // The client for the next call.
    std::shared_ptr<const AgentClient> client() const;

    // Names the caller after the assistant: its name cleaned and cut to 60 characters ("mcp-client"
    // when nothing is left), its version cleaned and cut to 30 (an empty one stays empty).
    void identify(std::string_view name, std::string_view version);

private:
    ClientFactory m_makeClient;
    mutable std::mutex m_mutex;
    std::shared_ptr<const AgentClient> m_client;
};

}  // namespace tidora::mcp

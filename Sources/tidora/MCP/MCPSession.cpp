/*
 * Holds the agent client for the current connection and replaces it once the assistant names
 * itself. Each replacement builds a new client outside the lock and swaps only the shared pointer.
 */
#include "tidora/MCP/MCPSession.h"

#include <string>

#include "BMProtocol/BMConstants.h"
#include "tidora/MCP/MCPFormat.h"

namespace tidora::mcp {

namespace {

constexpr std::string_view defaultName = "mcp-client";
constexpr double clientTimeout = 30;

}  // namespace

AgentClient MCPSession::agentClient(const ClientInfo& caller) {
    return AgentClient(std::string(BMConstants::agentMachServiceName), caller, clientTimeout);
}

ClientInfo MCPSession::defaultCaller() {
    return ClientInfo{ClientKind::mcp, std::string(defaultName), std::string(BMConstants::version)};
}

MCPSession::MCPSession(ClientFactory makeClient)
    : m_makeClient(std::move(makeClient)),
      m_client(std::make_shared<const AgentClient>(m_makeClient(defaultCaller()))) {}

std::shared_ptr<const AgentClient> MCPSession::client() const {
    std::lock_guard lock(m_mutex);
    return m_client;
}

void MCPSession::identify(std::string_view name, std::string_view version) {
    std::string shownName = MCPFormat::clean(name, 60);
    // A name made only of control or format characters cleans to empty and falls back to
    // "mcp-client".
    if (shownName.empty()) shownName = defaultName;
    // The client is made before the lock is taken, so client() callers are not held up while it is
    // built.
    auto made = std::make_shared<const AgentClient>(m_makeClient(
        ClientInfo{ClientKind::mcp, std::move(shownName), MCPFormat::clean(version, 30)}));
    std::lock_guard lock(m_mutex);
    m_client = std::move(made);
}

}  // namespace tidora::mcp

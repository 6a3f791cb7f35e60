#pragma once
// One tool call of the assistant server: the tool is found by its exact name and its handler asks
// the agent through the session's client, then turns the answer into a tool result. Every failure,
// an unknown tool included, comes back as an error result; nothing escapes call().
//
// A value holding only the client the session gave the call; calls run concurrently, each on its
// own MCPTools, and share nothing but that client (which opens a connection per request). Handlers
// block their thread on the agent, for up to the agent call's own time-out.

#include <memory>
#include <string_view>

#include "BMXPC/AgentClient.h"
#include "tidora/MCP/MCPArguments.h"
#include "tidora/MCP/MCPFormat.h"

namespace tidora::mcp {

class MCPTools {
public:
    explicit MCPTools(std::shared_ptr<const AgentClient> client) : m_client(std::move(client)) {}

    // Runs the tool named `name` (case-sensitive, untrimmed). A handler's BMError becomes its error
    // result; any other exception internal_error; a name that is no tool invalid_request
    // "Unknown tool <name>".
    ToolResult call(std::string_view name, const MCPArguments& arguments) const noexcept;

private:
    ToolResult status() const;
    ToolResult scan(const MCPArguments& arguments) const;
    ToolResult planItems(const MCPArguments& arguments) const;
    ToolResult usage(const MCPArguments& arguments) const;
    ToolResult explain(const MCPArguments& arguments) const;
    ToolResult apps(const MCPArguments& arguments) const;
    ToolResult history(const MCPArguments& arguments) const;
    ToolResult quarantine() const;

    const AgentClient& client() const { return *m_client; }

    std::shared_ptr<const AgentClient> m_client;
};

}  // namespace tidora::mcp

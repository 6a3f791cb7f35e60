#pragma once
// The assistant server as tidora configures it: the identity "tidora", its instructions and
// capabilities (tools and prompts, neither announcing changes), the four handlers (tools/list,
// tools/call, prompts/list, prompts/get) over MCPCatalog and MCPTools, and the initialize hook that
// names the session's caller after the assistant. Requests before initialize are served all the
// same, as "mcp-client".

#include <memory>
#include <string_view>

#include "tidora/MCP/MCPSession.h"

namespace tidora::mcp {

class TidoraMCPServer {
public:
    // The seven lines an assistant reads first, joined by line feeds.
    static const std::string_view instructions;

    explicit TidoraMCPServer(std::shared_ptr<MCPSession> session) : m_session(std::move(session)) {}

    // Serves the protocol on `input` and `output` (by default the process's standard input and
    // output) until the input ends and every running call is answered. Throws std::system_error
    // when the server cannot start. See MCPStdioServer for the end when the output is gone.
    void run(int input = 0, int output = 1) const;

private:
    std::shared_ptr<MCPSession> m_session;
};

}  // namespace tidora::mcp

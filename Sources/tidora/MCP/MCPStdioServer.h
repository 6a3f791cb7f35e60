#pragma once
// The Model Context Protocol's server side over a pair of descriptors (the process's standard input
// and output): JSON-RPC 2.0, one message per line. It frames and parses messages, answers
// initialize (version negotiation, the server's identity and capabilities) and ping itself, hands
// every other request to the handler registered for its method, and answers protocol faults as
// JSON-RPC prescribes. It knows nothing of the tools; TidoraMCPServer configures it.
//
// Threading: one reader (the thread that calls run) reads and checks every line and never waits
// for a call: the quick methods (initialize, ping and the handlers registered as quick) and
// cancellations are answered on the reader's thread as they are read, whatever runs meanwhile;
// every other request is a call that runs on a thread of its own, at most maxRunningCalls at once,
// the others waiting in order of arrival (at most maxWaitingCalls; one more is refused at once).
// Answers may therefore come out of order. Each answer is written as one compact line under a
// mutex. Call handlers run concurrently and must be safe to call from several threads at once.
//
// Ids: an answer carries the request's id as the client wrote it (a number keeps its own digits,
// however many). A request whose envelope could be read is answered under its id, also when a
// number in its params is beyond what a double holds (-32602 naming it).
//
// Lifetime: run() returns once the input has ended and every call read before its end has been
// answered. When the output's reader is gone (a write fails with EPIPE, or the output descriptor
// reports an error or a hang-up while the reader waits) the process ends at once with status 0:
// nobody is left to answer, and what was already sent to the agent is completed there.

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Json.h"

namespace tidora::mcp {

// A JSON-RPC error a handler answers with instead of a result.
class RpcError : public std::exception {
public:
    static constexpr int parseError = -32700;
    static constexpr int invalidRequest = -32600;
    static constexpr int methodNotFound = -32601;
    static constexpr int invalidParamsCode = -32602;
    static constexpr int internalError = -32603;
    // The server's own range: a call refused because too many wait.
    static constexpr int serverBusy = -32000;

    RpcError(int code, std::string message, std::optional<Json> data = std::nullopt)
        : m_code(code), m_message(std::move(message)), m_data(std::move(data)) {}

    // -32602 "Invalid params"; with a detail, "Invalid params: <detail>" and the data {"detail": …}.
    static RpcError invalidParams(std::optional<std::string> detail = std::nullopt);

    int code() const { return m_code; }
    const std::string& message() const { return m_message; }
    const std::optional<Json>& data() const { return m_data; }
    const char* what() const noexcept override { return m_message.c_str(); }

    // {"code", "message"} and "data" when there is some.
    Json toJson() const;

private:
    int m_code;
    std::string m_message;
    std::optional<Json> m_data;
};

class MCPStdioServer {
public:
    // What initialize announces.
    struct Identity {
        std::string name;
        std::string title;
        std::string version;
        std::string instructions;
        Json capabilities;
    };

    // Answers one request from its params, always an object (an empty one when the request had
    // none). Throws RpcError to answer with that error; any other exception answers -32603
    // "Internal error".
    using Handler = std::function<Json(const Json& params)>;
    // How a method is answered: at once on the reader's thread (it must not block: no agent, no
    // disk), or as a call on a thread of its own.
    enum class Kind { quick, call };
    // Called with the "clientInfo" member of an initialize request (null when it has none), on the
    // reader's thread before any later line is read, so that requests sent after initialize see
    // its effect. Must not throw.
    using InitializeHook = std::function<void(const Json& clientInfo)>;

    static constexpr std::size_t maxLineBytes = std::size_t{8} << 20;
    static constexpr std::size_t maxRunningCalls = 32;
    static constexpr std::size_t maxWaitingCalls = 1024;
    // The bytes of the requests waiting for a place, counted as their lines: beyond this a call is
    // refused even when fewer than maxWaitingCalls wait.
    static constexpr std::size_t maxWaitingBytes = std::size_t{64} << 20;
    // The protocol versions initialize accepts, newest first; any other is answered with the first.
    static const std::vector<std::string_view>& protocolVersions();

    MCPStdioServer(Identity identity, InitializeHook initialized);

    // Routes requests of `method` to `handler`; set up before run().
    void handle(std::string method, Handler handler, Kind kind = Kind::call);

    // Serves until `input` ends; returns once every running request is answered. Ignores SIGPIPE
    // for the process. Throws SystemError when it cannot start (no pipe for its own signalling) or
    // cannot wait for the running requests (poll fails).
    void run(int input, int output);

private:
    class Session;

    Identity m_identity;
    InitializeHook m_initialized;
    struct Route {
        Handler handler;
        Kind kind = Kind::call;
    };
    std::map<std::string, Route, std::less<>> m_handlers;
};

}  // namespace tidora::mcp

/*
 * Carries out the client's exchanges with the agent. send encodes the request, connects to the
 * agent's socket, refuses a socket served by another user, writes the whole request, closes its
 * write side and reads until the agent closes the connection. One deadline, taken just before
 * writing, bounds both the write and the read. Each failure becomes a BMError: invalidRequest,
 * agentUnavailable, timeout or invalidResponse. An error outcome sent by the agent is thrown as it
 * stands. operationTimeout gives each method case its own wait, and sendWithOwnTimeout passes that
 * wait to send.
 */
#include "BMXPC/AgentClient.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/RuntimeFolder.h"
#include "BMPlatform/SystemError.h"
#include "BMProtocol/Envelope.h"

namespace tidora {

namespace {

// Replies hold plans and histories; anything beyond this is not a reply of ours.
constexpr std::size_t maxReplyBytes = std::size_t{1} << 30;

// A JSON text that began an object or array, or a string, and stopped before closing it.
bool endsMidValue(std::string_view text) {
    // Tracks only brace and bracket nesting and whether a string is open. `{"a":"b` ends with
    // depth 1 and an open string, so it is cut; `{}}` drops to -1, so it is not.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                // A backslash hides the next character, so `\"` inside a string does not close it.
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // More closed than opened: damage, not a cut.
            if (--depth < 0) return false;
        }
    }
    return inString || depth > 0;
}

LocalConnection::Deadline deadlineAfter(double seconds) {
    // Beyond about 30 years a deadline means no deadline.
    if (!std::isfinite(seconds) || seconds > 1e9) return LocalConnection::Deadline::max();
    // A negative wait becomes zero, so the deadline is the present moment.
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    return std::chrono::steady_clock::now() + wait;
}

// The time-out as the message gives it: whole seconds as "30s", a fraction as "0.5 s" (a fraction
// cut to whole seconds would read "0s").
std::string timeoutText(double seconds) {
    // The 9e18 bound keeps the cast to int64 in range. A NaN, -inf or huge negative value reads
    // "0s"; +inf reads as the int64 maximum.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e18)
        return seconds > 0 ? "9223372036854775807s" : "0s";
    // 30.0 gives "30s". 2500000.7 is cut to "2500000s", since at a million seconds or more the
    // fraction is dropped.
    if (seconds == std::trunc(seconds) || std::fabs(seconds) >= 1e6) {
        return std::to_string(static_cast<std::int64_t>(seconds)) + "s";
    }
    char text[32];
    // Uses six significant digits: 0.5 gives "0.5 s" and 1234.5678 gives "1234.57 s".
    std::snprintf(text, sizeof text, "%.6g s", seconds);
    return text;
}

}  // namespace

AgentClient::AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout)
    : m_serviceName(std::move(serviceName)),
      m_clientInfo(std::move(clientInfo)),
      m_timeout(timeout) {}

AgentClient::AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout,
                         std::filesystem::path socket)
    : AgentClient(std::move(serviceName), std::move(clientInfo), timeout) {
    m_socket = std::move(socket);
}

std::filesystem::path AgentClient::socketPath() const {
    // An explicit path from the test constructor takes precedence over the runtime folder.
    return m_socket ? *m_socket : RuntimeFolder::socketPath(m_serviceName);
}

BMResult AgentClient::send(const BMMethod& method, std::optional<double> timeout) const {
    const double wait = timeout.value_or(m_timeout);
    const BMRequest request(method, m_clientInfo);
    std::string bytes;
    try {
        // Nothing has been sent yet, so a request that cannot be encoded is the caller's fault,
        // not the agent's.
        bytes = BMCoding::encoder(false).encode(request);
    } catch (const EncodingError& e) {
        throw BMError(BMErrorCode::invalidRequest,
                      std::string("Could not encode request: ") + e.what());
    }

    const auto unavailable = [&](const std::string& reason) {
        return BMError(BMErrorCode::agentUnavailable,
                       "Cannot reach the Tidora agent (" + m_serviceName + "): " + reason);
    };
    const auto timedOut = [&] {
        return BMError(BMErrorCode::timeout,
                       "The agent did not answer within " + timeoutText(wait));
    };

    std::optional<LocalConnection> connection;
    try {
        // A SystemError is reported by its errno text; any other runtime_error is reported by its
        // message.
        connection.emplace(connectLocal(socketPath()));
    } catch (const SystemError& e) {
        throw unavailable(errnoText(e.error()));
    } catch (const std::runtime_error& e) {
        throw unavailable(e.what());
    }
    try {
        // The check runs before a byte is written, so the request never reaches a process of
        // another user. Reading the peer's credentials can itself throw.
        if (connection->peer().uid != ::getuid())
            throw unavailable("the agent's socket is served by another user");
    } catch (const SystemError& e) {
        throw unavailable(errnoText(e.error()));
    }

    // The deadline is taken after connecting, so connecting does not count against the wait.
    const LocalConnection::Deadline deadline = deadlineAfter(wait);
    int error = 0;
    if (!connection->writeAll(bytes, deadline, error)) {
        if (error == ETIMEDOUT) throw timedOut();
        throw unavailable(errnoText(error));
    }
    // Marks the end of the request for the agent; the reply is then read until the agent closes
    // its side.
    connection->shutdownWrite();
    auto reply = connection->readToEnd(maxReplyBytes, deadline);
    // The descriptor is released before decoding, so it is not held while a large reply is parsed.
    connection.reset();
    switch (reply.status) {
    case LocalConnection::ReadResult::Status::complete: break;
    case LocalConnection::ReadResult::Status::timedOut: throw timedOut();
    // The limit is 1 GiB (maxReplyBytes).
    case LocalConnection::ReadResult::Status::tooLarge:
        throw BMError(BMErrorCode::invalidResponse,
                      "Could not decode agent response: the reply is too large.");
    case LocalConnection::ReadResult::Status::failed: throw unavailable(errnoText(reply.error));
    }
    // The agent always answers with something; nothing at all means it dropped the connection.
    if (reply.bytes.empty()) throw unavailable("the agent closed the connection without answering");

    BMResponse response;
    try {
        response = BMCoding::decoder().decode<BMResponse>(reply.bytes);
    } catch (const CodingError& e) {
        // The end of a reply is the end of the connection: an agent that died while writing leaves
        // a reply whose text stops mid-value, and it is the agent that failed, not its answer.
        if (endsMidValue(reply.bytes))
            throw unavailable("the agent closed the connection before its reply was complete");
        // A reply that is complete but of the wrong shape, such as `{"outcome":1}`, ends up here
        // rather than as agentUnavailable.
        throw BMError(BMErrorCode::invalidResponse,
                      std::string("Could not decode agent response: ") + e.what());
    }
    // The agent's own error keeps its code and message for the caller.
    if (const BMError* failure = response.outcome.error()) throw *failure;
    return *response.outcome.result();
}

double AgentClient::cleanTimeout(const CleanRequest& request) {
    // One override is enough. A clean whose mode is not cloud but which sends a single item to the
    // cloud still gets the long wait.
    bool toCloud = request.mode == CleanMode::cloud;
    if (request.actionOverrides) {
        for (const auto& [item, action] : *request.actionOverrides)
            toCloud = toCloud || action == ItemAction::cloud;
    }
    // 21,600 s is six hours; 1,800 s is thirty minutes.
    return toCloud ? 21'600.0 : 1'800.0;
}

double AgentClient::approvalTimeout(std::int64_t waitSeconds) {
    // A waitSeconds of 300 gives 900 s.
    return static_cast<double>(waitSeconds) + 600.0;
}

std::optional<double> AgentClient::operationTimeout(const BMMethod& method) {
    using M = BMMethod;
    // Each case returns at its first matching branch. A case that matches none of them falls
    // through to nullopt, which leaves the client's default.
    return std::visit(
        [](const auto& chosen) -> std::optional<double> {
            using Case = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Case, M::Clean>) return cleanTimeout(chosen.request);
            if constexpr (std::is_same_v<Case, M::GetApproval>)
                return approvalTimeout(chosen.waitSeconds);
            if constexpr (std::is_same_v<Case, M::Scan>) return 900.0;
            if constexpr (std::is_same_v<Case, M::Undo> ||
                          std::is_same_v<Case, M::CloudOffloadPlan>)
                return 600.0;
            if constexpr (std::is_same_v<Case, M::ListApps> ||
                          std::is_same_v<Case, M::UninstallPlan>)
                return 300.0;
            if constexpr (std::is_same_v<Case, M::ResolveApproval> ||
                          std::is_same_v<Case, M::DiskUsage> ||
                          std::is_same_v<Case, M::RestoreQuarantined> ||
                          std::is_same_v<Case, M::PurgeQuarantined>) {
                return 1'800.0;
            }
            if constexpr (std::is_same_v<Case, M::CloudList> ||
                          std::is_same_v<Case, M::CloudTrash> ||
                          std::is_same_v<Case, M::CloudDelete> ||
                          std::is_same_v<Case, M::CloudUndelete>) {
                return 120.0;
            }
            if constexpr (std::is_same_v<Case, M::CloudRestore>) return 21'600.0;
            return std::nullopt;
        },
        method.value);
}

BMResult AgentClient::sendWithOwnTimeout(const BMMethod& method) const {
    // When operationTimeout gives nothing, send falls back to m_timeout.
    return send(method, operationTimeout(method));
}

BMError AgentClient::unexpectedResult() {
    // Thrown by expect when the reply's result is of a kind other than the one asked for.
    return BMError(BMErrorCode::invalidResponse, "Agent returned an unexpected result type");
}

}  // namespace tidora

#include "tidora/MCP/MCPStdioServer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "BMCoding/CodingError.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/StreamDescriptor.h"
#include "BMPlatform/SystemError.h"
#include "BMProtocol/BMConstants.h"

namespace tidora::mcp {

namespace {

const Logger& log() {
    static const Logger logger(std::string(BMConstants::logSubsystem), "mcp");
    return logger;
}

// Nobody reads the answers any more: end without waiting for the running requests.
[[noreturn]] void endProcess() {
    log().notice("The assistant closed the server's output; ending.");
    std::_Exit(0);
}

// A request's id as its answer carries it.
struct RequestID {
    // The id's compact JSON text as the client wrote it; "null" answers what could not be read.
    std::string text = "null";
    // What a cancellation names it by (the id as read, written again); empty when none can.
    std::string key;
};

// What a request is answered with: a result, or an error.
using Answer = std::variant<Json, RpcError>;

// The client's own text of the id: the line's top-level "id" when it reads as the same value (a
// number beyond the double range reads as null, and is listed out of range at the top).
bool writtenAs(std::string_view text, const Json& id, bool outOfRange) {
    try {
        std::vector<JsonPath> beyond;
        const Json value = readJson(text, beyond);
        return outOfRange ? value.isNull() && beyond == std::vector<JsonPath>{JsonPath{}}
                          : value == id;
    } catch (const CodingError&) {
        return false;
    }
}

// The request's id when it is one (a text or a number; null is reserved for answers to what could
// not be read). A number keeps the digits it was written with, which a double may not hold.
std::optional<RequestID> requestID(const Json& id, bool outOfRange, std::string_view line) {
    if (id.isString()) {
        std::string text = writeJson(id, JsonLayout::compact);
        return RequestID{.text = text, .key = text};
    }
    if (!id.isNumber() && !outOfRange) return std::nullopt;
    const std::optional<std::string_view> written = topLevelMemberText(line, "id");
    if (written && writtenAs(*written, id, outOfRange)) {
        return RequestID{
            .text = std::string(*written),
            .key = outOfRange ? std::string(*written) : writeJson(id, JsonLayout::compact)};
    }
    // A key spelled with escapes hides the text; an id out of range then cannot be answered.
    if (outOfRange) return std::nullopt;
    std::string text = writeJson(id, JsonLayout::compact);
    return RequestID{.text = text, .key = text};
}

// Writes whole answers to the output, one line each, from any thread.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}

    // A result that cannot be encoded (text that is not UTF-8) is answered with the internal
    // error. Ends the process when the output is gone.
    void send(const RequestID& id, const Answer& answer) {
        const RpcError internal(RpcError::internalError, "Internal error");
        if (const Json* result = std::get_if<Json>(&answer)) {
            try {
                return line("{\"id\":" + id.text + ",\"jsonrpc\":\"2.0\",\"result\":" +
                            writeJson(*result, JsonLayout::compact) + "}");
            } catch (const EncodingError& error) {
                log().error(std::string("An answer could not be encoded: ") + error.what());
                return send(id, internal);
            }
        }
        std::string body;
        try {
            body = writeJson(std::get<RpcError>(answer).toJson(), JsonLayout::compact);
        } catch (const EncodingError&) {
            body = writeJson(internal.toJson(), JsonLayout::compact);
        }
        line("{\"error\":" + body + ",\"id\":" + id.text + ",\"jsonrpc\":\"2.0\"}");
    }

private:
    // An output left non-blocking by whoever started us is waited on until it takes more.
    void line(std::string text) {
        text.push_back('\n');
        std::lock_guard lock(m_mutex);
        if (StreamDescriptor::writeAll(m_fd, text) != 0) endProcess();
    }

    int m_fd;
    std::mutex m_mutex;
};

// Waits until `fd` is readable; ends the process when the output reports meanwhile that its
// reader is gone (a pipe whose reader has closed says so without anything being written to it).
// False when the wait failed, with its errno in `error`.
bool waitForInput(int fd, int output, int& error) {
    const StreamDescriptor::Readiness seen = StreamDescriptor::waitReadable(fd, output);
    if (seen.watchedGone) endProcess();
    error = seen.error;
    return seen.error == 0;
}

// The calls being answered: each on a thread of its own, at most maxRunningCalls at once; the
// others wait in order of arrival, and a thread that has answered one takes the next. Starting a
// call never waits. The reader's wait for the last of them also watches the output, so that the
// server ends at once when nobody reads its answers any more.
class Calls {
public:
    using Work = std::function<Answer()>;

    // Throws SystemError when there is no pipe for the workers' wake-ups.
    Calls(Writer& writer, int output) : m_writer(writer), m_output(output) {}
    // Only the reader adds workers, and it is the one destroying the list; a worker still running
    // needs the mutex to finish, so it is not held here.
    ~Calls() {
        for (Worker& worker : m_workers) worker.thread.join();
    }
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    // Runs `work` for the request on a thread of its own, or queues it behind the running calls;
    // `bytes` is what its request took. Too many waiting, or no thread to be had, answers at once
    // with an error.
    void start(RequestID id, Work work, std::size_t bytes) {
        auto call = std::make_shared<Call>(
            Call{.id = std::move(id), .work = std::move(work), .bytes = bytes});
        std::unique_lock lock(m_mutex);
        reapFinished();
        if (m_running.size() < MCPStdioServer::maxRunningCalls) {
            m_running.push_back(call);
            const auto worker = m_workers.emplace(m_workers.end());
            try {
                worker->thread = std::thread([this, worker, call] { serve(worker, call); });
            } catch (const std::system_error& error) {
                m_workers.erase(worker);
                m_running.pop_back();
                lock.unlock();
                log().error(std::string("No thread for a call: ") + error.what());
                m_writer.send(call->id, RpcError(RpcError::internalError, "Internal error"));
            }
            return;
        }
        if (m_waiting.size() >= MCPStdioServer::maxWaitingCalls ||
            m_waitingBytes + bytes > MCPStdioServer::maxWaitingBytes) {
            lock.unlock();
            m_writer.send(
                call->id,
                RpcError(RpcError::serverBusy,
                         "Server busy: " + std::to_string(MCPStdioServer::maxRunningCalls) +
                             " calls are running and too many wait; send this one again later"));
            return;
        }
        m_waitingBytes += bytes;
        m_waiting.push_back(std::move(call));
    }

    // A waiting call with that key never starts and is never answered; a running one's answer is
    // dropped.
    void cancel(const std::string& key) {
        if (key.empty()) return;
        std::lock_guard lock(m_mutex);
        std::erase_if(m_waiting, [&](const std::shared_ptr<Call>& call) {
            if (call->id.key != key) return false;
            m_waitingBytes -= call->bytes;
            return true;
        });
        for (const auto& call : m_running) {
            if (call->id.key == key) call->cancelled = true;
        }
    }

    // Returns once every call has been answered, the waiting ones included.
    void waitForAll() {
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (m_running.empty() && m_waiting.empty()) {
                    reapFinished();
                    return;
                }
            }
            int error = 0;
            if (!waitForInput(m_finished.descriptor(), m_output, error))
                throw SystemError("poll", error);
            m_finished.drain();
        }
    }

private:
    struct Call {
        RequestID id;
        Work work;
        std::size_t bytes = 0;
        bool cancelled = false;
    };
    struct Worker {
        std::thread thread;
        bool finished = false;
    };

    // A worker's life: its call, then each waiting one in turn until none is left.
    void serve(std::list<Worker>::iterator self, std::shared_ptr<Call> call) {
        while (call) {
            const Answer answer = call->work();
            bool cancelled = false;
            {
                std::lock_guard lock(m_mutex);
                cancelled = call->cancelled;
            }
            if (!cancelled) m_writer.send(call->id, answer);
            std::lock_guard lock(m_mutex);
            std::erase(m_running, call);
            call.reset();
            if (m_waiting.empty()) {
                self->finished = true;
            } else {
                call = std::move(m_waiting.front());
                m_waiting.pop_front();
                m_waitingBytes -= call->bytes;
                m_running.push_back(call);
            }
        }
        m_finished.signal();
    }

    // Joins the workers that are done; requires m_mutex. A finished worker needs the mutex no more.
    void reapFinished() {
        for (auto worker = m_workers.begin(); worker != m_workers.end();) {
            if (!worker->finished) {
                ++worker;
                continue;
            }
            worker->thread.join();
            worker = m_workers.erase(worker);
        }
    }

    Writer& m_writer;
    int m_output;
    // Signalled by each worker that ends, to wake the reader's wait.
    StreamDescriptor::Wakeup m_finished;
    std::mutex m_mutex;
    std::list<Worker> m_workers;
    std::vector<std::shared_ptr<Call>> m_running;
    std::deque<std::shared_ptr<Call>> m_waiting;
    std::size_t m_waitingBytes = 0;
};

// Runs a handler; what it throws becomes the error it answers with.
Answer answer(const MCPStdioServer::Handler& handler, const Json& params) {
    try {
        return handler(params);
    } catch (const RpcError& error) {
        return error;
    } catch (const std::exception& error) {
        log().error(std::string("A request failed: ") + error.what());
        return RpcError(RpcError::internalError, "Internal error");
    }
}

// The first number beyond the double range inside a request's params, named from inside them
// (and, for a tool call, from inside its arguments); nothing when there is none.
std::optional<std::string> numberOutOfRange(const std::vector<JsonPath>& outOfRange,
                                            std::string_view method) {
    for (const JsonPath& path : outOfRange) {
        const auto* first = path.empty() ? nullptr : std::get_if<std::string>(&path.front());
        if (first == nullptr || *first != "params") continue;
        auto from = path.begin() + 1;
        const auto* second = from == path.end() ? nullptr : std::get_if<std::string>(&*from);
        if (method == "tools/call" && second != nullptr && *second == "arguments" &&
            from + 1 != path.end())
            ++from;
        return pathText(JsonPath(from, path.end()));
    }
    return std::nullopt;
}

}  // namespace

RpcError RpcError::invalidParams(std::optional<std::string> detail) {
    if (!detail) return RpcError(invalidParamsCode, "Invalid params");
    return RpcError(invalidParamsCode, "Invalid params: " + *detail,
                    Json(Json::Object{{"detail", Json(*detail)}}));
}

Json RpcError::toJson() const {
    Json::Object error{{"code", Json(std::int64_t{m_code})}, {"message", Json(m_message)}};
    if (m_data) error.emplace("data", *m_data);
    return Json(std::move(error));
}

const std::vector<std::string_view>& MCPStdioServer::protocolVersions() {
    static const std::vector<std::string_view> versions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                        "2024-11-05"};
    return versions;
}

MCPStdioServer::MCPStdioServer(Identity identity, InitializeHook initialized)
    : m_identity(std::move(identity)), m_initialized(std::move(initialized)) {}

void MCPStdioServer::handle(std::string method, Handler handler, Kind kind) {
    m_handlers[std::move(method)] = Route{.handler = std::move(handler), .kind = kind};
}

// One run of the server over its two descriptors.
class MCPStdioServer::Session {
public:
    Session(const MCPStdioServer& server, int input, int output)
        : m_server(server),
          m_input(input),
          m_output(output),
          m_writer(output),
          m_calls(m_writer, output) {}

    void readToEnd() {
        std::string line;
        // Set while the bytes of a line beyond maxLineBytes are skipped up to its newline.
        bool skipping = false;
        char buffer[65536];
        while (true) {
            // Waiting for input is also when the output's reader may go.
            int error = 0;
            if (!waitForInput(m_input, m_output, error)) break;
            const ssize_t count = ::read(m_input, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) break;
            std::string_view chunk(buffer, static_cast<std::size_t>(count));
            while (!chunk.empty()) {
                const std::size_t newline = chunk.find('\n');
                const std::string_view part = chunk.substr(0, newline);
                if (!skipping) {
                    if (line.size() + part.size() > maxLineBytes) {
                        skipping = true;
                        std::string().swap(line);
                    } else {
                        line.append(part);
                    }
                }
                if (newline == std::string_view::npos) break;
                chunk.remove_prefix(newline + 1);
                if (skipping) {
                    reject(RpcError(RpcError::invalidRequest, "Invalid Request"));
                    skipping = false;
                } else {
                    onLine(line);
                }
                line.clear();
            }
        }
        // The last line may end without a line break.
        if (skipping) {
            reject(RpcError(RpcError::invalidRequest, "Invalid Request"));
        } else {
            onLine(line);
        }
        m_calls.waitForAll();
    }

private:
    // An answer with the id null: to what could not be read as a request.
    void reject(const RpcError& error, const RequestID& id = RequestID()) {
        m_writer.send(id, error);
    }

    void onLine(std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only JSON's white space: nothing to read.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
        const RpcError unreadable(RpcError::parseError, "Parse error");
        if (!Unicode::isValidUTF8(line)) return reject(unreadable);
        Json message;
        // Numbers beyond the double range still let the envelope be read, so that the request is
        // answered under its id.
        std::vector<JsonPath> outOfRange;
        try {
            message = readJson(line, outOfRange);
        } catch (const CodingError&) {
            return reject(unreadable);
        }
        onMessage(message, outOfRange, line);
    }

    void onMessage(const Json& message, const std::vector<JsonPath>& outOfRange,
                   std::string_view line) {
        const RpcError invalid(RpcError::invalidRequest, "Invalid Request");
        if (!message.isObject()) return reject(invalid);
        const Json* version = message.find("jsonrpc");
        const Json* id = message.find("id");
        const Json* method = message.find("method");
        const bool idOutOfRange =
            std::ranges::find(outOfRange, JsonPath{JsonStep(std::string("id"))}) !=
            outOfRange.end();
        const std::optional<RequestID> requestId =
            id != nullptr ? requestID(*id, idOutOfRange, line) : std::nullopt;
        const RequestID answerID = requestId.value_or(RequestID());
        if (version == nullptr || !version->isString() || version->string() != "2.0")
            return reject(invalid, answerID);
        // The client's answer to a request of ours; this server sends none, so it is dropped.
        if (method == nullptr &&
            (message.find("result") != nullptr || message.find("error") != nullptr))
            return;
        if (id != nullptr && !requestId) return reject(invalid);
        if (method == nullptr || !method->isString()) return reject(invalid, answerID);

        const Json* params = message.find("params");
        if (id == nullptr) return onNotification(method->string(), params);
        onRequest(*requestId, method->string(), params, outOfRange, line.size());
    }

    // Notifications are never answered, whatever they hold.
    void onNotification(const std::string& method, const Json* params) {
        if (method != "notifications/cancelled" || params == nullptr || !params->isObject()) return;
        const Json* request = params->find("requestId");
        if (request == nullptr) return;
        if (request->isString() || request->isNumber())
            m_calls.cancel(writeJson(*request, JsonLayout::compact));
    }

    void onRequest(const RequestID& id, const std::string& method, const Json* params,
                   const std::vector<JsonPath>& outOfRange, std::size_t bytes) {
        const bool builtIn = method == "initialize" || method == "ping";
        const auto route = m_server.m_handlers.find(method);
        if (!builtIn && route == m_server.m_handlers.end()) {
            return reject(RpcError(RpcError::methodNotFound, "Method not found"), id);
        }
        if (params != nullptr && !params->isObject()) return reject(RpcError::invalidParams(), id);
        if (const auto name = numberOutOfRange(outOfRange, method)) {
            return reject(RpcError::invalidParams("'" + *name + "' is a number out of range"), id);
        }
        const Json arguments = params != nullptr ? *params : Json(Json::Object{});

        // Answered here, before the next line is read: initialize's effect holds for every request
        // after it, and nothing a call waits for delays these.
        if (method == "initialize") {
            try {
                return m_writer.send(id, initialize(arguments));
            } catch (const RpcError& error) {
                return reject(error, id);
            }
        }
        if (method == "ping") return m_writer.send(id, Json(Json::Object{}));
        const Route& handler = route->second;
        if (handler.kind == Kind::quick)
            return m_writer.send(id, answer(handler.handler, arguments));
        m_calls.start(
            id, [&run = handler.handler, arguments] { return answer(run, arguments); }, bytes);
    }

    Json initialize(const Json& params) const {
        const Json* asked = params.find("protocolVersion");
        if (asked == nullptr || !asked->isString()) throw RpcError::invalidParams();
        const auto& known = protocolVersions();
        const bool isKnown = std::find(known.begin(), known.end(), asked->string()) != known.end();
        const std::string version = isKnown ? asked->string() : std::string(known.front());

        const Json* client = params.find("clientInfo");
        if (m_server.m_initialized)
            m_server.m_initialized(client != nullptr ? *client : Json(nullptr));

        const Identity& identity = m_server.m_identity;
        return Json(Json::Object{
            {"protocolVersion", Json(version)},
            {"capabilities", identity.capabilities},
            {"serverInfo", Json(Json::Object{{"name", Json(identity.name)},
                                             {"title", Json(identity.title)},
                                             {"version", Json(identity.version)}})},
            {"instructions", Json(identity.instructions)},
        });
    }

    const MCPStdioServer& m_server;
    int m_input;
    int m_output;
    Writer m_writer;
    Calls m_calls;
};

void MCPStdioServer::run(int input, int output) {
    // A write to a reader that is gone fails with EPIPE instead of ending the process unseen.
    std::signal(SIGPIPE, SIG_IGN);
    Session session(*this, input, output);
    session.readToEnd();
}

}  // namespace tidora::mcp

#include "tidora/MCP/McpStdioServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "BMCoding/CodingError.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/Logger.h"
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

Json response(const Json& id, Json result) {
    return Json(Json::Object{{"jsonrpc", Json("2.0")}, {"id", id}, {"result", std::move(result)}});
}

Json errorResponse(const Json& id, const RpcError& error) {
    return Json(Json::Object{{"jsonrpc", Json("2.0")}, {"id", id}, {"error", error.toJson()}});
}

// JSON-RPC ids are texts or numbers; null is reserved for answers to what could not be read.
bool isValidID(const Json& id) { return id.isString() || id.isNumber(); }

// Writes whole messages to the output, one line each, from any thread.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}

    // An answer that cannot be encoded (text that is not UTF-8) is replaced by the internal error
    // for its id. Ends the process when the output is gone.
    void send(const Json& message) {
        std::string line;
        try {
            line = writeJson(message, JsonLayout::compact);
        } catch (const EncodingError& error) {
            log().error(std::string("An answer could not be encoded: ") + error.what());
            const Json* id = message.isObject() ? message.find("id") : nullptr;
            line = writeJson(errorResponse(id ? *id : Json(nullptr),
                                           RpcError(RpcError::internalError, "Internal error")),
                             JsonLayout::compact);
        }
        line.push_back('\n');
        std::lock_guard lock(m_mutex);
        writeAll(line);
    }

private:
    void writeAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // An output left non-blocking by whoever started us: wait until it takes more.
                pollfd ready{m_fd, POLLOUT, 0};
                ::poll(&ready, 1, -1);
            } else {
                endProcess();
            }
        }
    }

    int m_fd;
    std::mutex m_mutex;
};

// Ends the process when the output reports, in a poll that asked it for no event, that its reader
// is gone: a pipe whose reader has closed says so without anything being written to it.
void endWhenGone(const pollfd& output) {
    if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) endProcess();
}

// The requests being answered: one thread each, a bound on how many run, and the ids whose answer
// the client no longer wants. The reader's waits for them also watch the output, so that the server
// ends at once when nobody reads its answers any more.
class Requests {
public:
    using Work = std::function<Json()>;

    Requests(Writer& writer, int output) : m_writer(writer), m_output(output) {
        int finished[2];
        if (::pipe2(finished, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        m_finishedRead = Directory::UniqueFd(finished[0]);
        m_finishedWrite = Directory::UniqueFd(finished[1]);
    }
    // Only the reader changes the list, and it is the one destroying it; a call still running
    // needs the mutex to finish, so it is not held here.
    ~Requests() {
        for (Call& call : m_calls) call.thread.join();
    }
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    // Runs `work` on a thread of its own once fewer than the limit are running, and sends the
    // answer it makes unless the request was cancelled meanwhile.
    void start(const Json& id, Work work) {
        const std::string key = writeJson(id, JsonLayout::compact);
        waitUntil([this] { return m_running < McpStdioServer::maxConcurrentRequests; });
        std::unique_lock lock(m_mutex);
        reapFinished();
        ++m_running;
        ++m_inFlight[key].count;
        const auto call = m_calls.emplace(m_calls.end());
        try {
            call->thread = std::thread(
                [this, call, key, work = std::move(work)] { runCall(call, key, work); });
        } catch (const std::system_error& error) {
            m_calls.erase(call);
            --m_running;
            release(key);
            lock.unlock();
            log().error(std::string("No thread for a request: ") + error.what());
            m_writer.send(errorResponse(id, RpcError(RpcError::internalError, "Internal error")));
        }
    }

    // The answer of a running request with that id is dropped.
    void cancel(const Json& id) {
        std::lock_guard lock(m_mutex);
        const auto found = m_inFlight.find(writeJson(id, JsonLayout::compact));
        if (found != m_inFlight.end()) found->second.cancelled = true;
    }

    // Returns once every request has been answered.
    void waitForAll() {
        waitUntil([this] { return m_running == 0; });
        std::lock_guard lock(m_mutex);
        reapFinished();
    }

private:
    struct Call {
        std::thread thread;
        bool finished = false;
    };
    struct InFlight {
        std::size_t count = 0;
        bool cancelled = false;
    };

    // Waits until `ready` (checked under the mutex) holds: for the next request to finish, or for
    // the output to be gone.
    template <class Ready>
    void waitUntil(Ready ready) {
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (ready()) return;
            }
            pollfd fds[2] = {{m_finishedRead.get(), POLLIN, 0}, {m_output, 0, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "poll");
            }
            endWhenGone(fds[1]);
            char drained[64];
            while (::read(m_finishedRead.get(), drained, sizeof drained) > 0) {
            }
        }
    }

    void runCall(std::list<Call>::iterator call, const std::string& key, const Work& work) {
        const Json answer = work();
        bool cancelled = false;
        {
            std::lock_guard lock(m_mutex);
            cancelled = m_inFlight[key].cancelled;
        }
        if (!cancelled) m_writer.send(answer);
        {
            std::lock_guard lock(m_mutex);
            release(key);
            call->finished = true;
            --m_running;
        }
        // A full pipe already holds a byte the reader has not seen: nothing is lost.
        const char done = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_finishedWrite.get(), &done, 1);
    }

    // Requires m_mutex.
    void release(const std::string& key) {
        const auto found = m_inFlight.find(key);
        if (found != m_inFlight.end() && --found->second.count == 0) m_inFlight.erase(found);
    }

    // Joins the threads that are done; requires m_mutex. A finished thread needs the mutex no more.
    void reapFinished() {
        for (auto call = m_calls.begin(); call != m_calls.end();) {
            if (!call->finished) {
                ++call;
                continue;
            }
            call->thread.join();
            call = m_calls.erase(call);
        }
    }

    Writer& m_writer;
    int m_output;
    // A byte for each request that finished, to wake the reader's waits.
    Directory::UniqueFd m_finishedRead;
    Directory::UniqueFd m_finishedWrite;
    std::mutex m_mutex;
    std::list<Call> m_calls;
    std::size_t m_running = 0;
    std::map<std::string, InFlight> m_inFlight;
};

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

const std::vector<std::string_view>& McpStdioServer::protocolVersions() {
    static const std::vector<std::string_view> versions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                        "2024-11-05"};
    return versions;
}

McpStdioServer::McpStdioServer(Identity identity, InitializeHook initialized)
    : m_identity(std::move(identity)), m_initialized(std::move(initialized)) {}

void McpStdioServer::handle(std::string method, Handler handler) {
    m_handlers[std::move(method)] = std::move(handler);
}

// One run of the server over its two descriptors.
class McpStdioServer::Session {
public:
    Session(const McpStdioServer& server, int input, int output)
        : m_server(server),
          m_input(input),
          m_output(output),
          m_writer(output),
          m_requests(m_writer, output) {}

    void readToEnd() {
        std::string line;
        // Set while the bytes of a line beyond maxLineBytes are skipped up to its newline.
        bool skipping = false;
        char buffer[65536];
        while (true) {
            // Waiting for input is also when the output's reader may go.
            pollfd fds[2] = {{m_input, POLLIN, 0}, {m_output, 0, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            endWhenGone(fds[1]);
            if (fds[0].revents == 0) continue;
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
        m_requests.waitForAll();
    }

private:
    // An answer with the id null: to what could not be read as a request.
    void reject(const RpcError& error, const Json& id = Json(nullptr)) {
        m_writer.send(errorResponse(id, error));
    }

    void onLine(std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only JSON's white space: nothing to read.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
        const RpcError unreadable(RpcError::parseError, "Parse error");
        if (!Unicode::isValidUTF8(line)) return reject(unreadable);
        Json message;
        try {
            message = readJson(line);
        } catch (const CodingError&) {
            return reject(unreadable);
        }
        onMessage(message);
    }

    void onMessage(const Json& message) {
        const RpcError invalid(RpcError::invalidRequest, "Invalid Request");
        if (!message.isObject()) return reject(invalid);
        const Json* version = message.find("jsonrpc");
        const Json* id = message.find("id");
        const Json* method = message.find("method");
        const Json answerID = id != nullptr && isValidID(*id) ? *id : Json(nullptr);
        if (version == nullptr || !version->isString() || version->string() != "2.0")
            return reject(invalid, answerID);
        // The client's answer to a request of ours; this server sends none, so it is dropped.
        if (method == nullptr &&
            (message.find("result") != nullptr || message.find("error") != nullptr))
            return;
        if (id != nullptr && !isValidID(*id)) return reject(invalid);
        if (method == nullptr || !method->isString()) return reject(invalid, answerID);

        const Json* params = message.find("params");
        if (id == nullptr) return onNotification(method->string(), params);
        onRequest(*id, method->string(), params);
    }

    // Notifications are never answered, whatever they hold.
    void onNotification(const std::string& method, const Json* params) {
        if (method != "notifications/cancelled" || params == nullptr || !params->isObject()) return;
        if (const Json* request = params->find("requestId");
            request != nullptr && isValidID(*request)) {
            m_requests.cancel(*request);
        }
    }

    void onRequest(const Json& id, const std::string& method, const Json* params) {
        const bool builtIn = method == "initialize" || method == "ping";
        const auto handler = m_server.m_handlers.find(method);
        if (!builtIn && handler == m_server.m_handlers.end()) {
            return reject(RpcError(RpcError::methodNotFound, "Method not found"), id);
        }
        if (params != nullptr && !params->isObject()) return reject(RpcError::invalidParams(), id);
        Json arguments = params != nullptr ? *params : Json(Json::Object{});

        if (method == "initialize") {
            // Answered from here, so that the client's identity holds for every request read after it.
            Json result;
            try {
                result = initialize(arguments);
            } catch (const RpcError& error) {
                return reject(error, id);
            }
            return m_requests.start(
                id, [id, result = std::move(result)] { return response(id, result); });
        }
        if (method == "ping") {
            return m_requests.start(id, [id] { return response(id, Json(Json::Object{})); });
        }
        m_requests.start(id, [id, &run = handler->second, arguments = std::move(arguments)] {
            try {
                return response(id, run(arguments));
            } catch (const RpcError& error) {
                return errorResponse(id, error);
            } catch (const std::exception& error) {
                log().error(std::string("A request failed: ") + error.what());
                return errorResponse(id, RpcError(RpcError::internalError, "Internal error"));
            }
        });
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

    const McpStdioServer& m_server;
    int m_input;
    int m_output;
    Writer m_writer;
    Requests m_requests;
};

void McpStdioServer::run(int input, int output) {
    // A write to a reader that is gone fails with EPIPE instead of ending the process unseen.
    std::signal(SIGPIPE, SIG_IGN);
    Session session(*this, input, output);
    session.readToEnd();
}

}  // namespace tidora::mcp

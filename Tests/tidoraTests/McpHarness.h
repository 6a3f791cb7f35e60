#pragma once
// The assistant server as its tests reach it: in this process over two pipes (the session aimed at
// a fake agent's socket), or as the real `tidora mcp serve` whose standard input and output the test
// holds open. Both speak JSON-RPC lines; reads wait for the next line (a hang turns into a failure
// after a minute).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"
#include "Support/FakeAgent.h"
#include "Support/ProcessWait.h"
#include "Support/ToolRunner.h"
#include "tidora/MCP/MCPSession.h"
#include "tidora/MCP/TidoraMCPServer.h"

namespace tidora::testing {

// Reads whole lines from a descriptor.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    // The next line without its line break; nothing at the end of the stream.
    std::optional<std::string> next() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (true) {
            const std::size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() > limit)
                throw std::runtime_error("no line within a minute");
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0) continue;
            char chunk[65536];
            const ssize_t count = ::read(m_fd, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

inline void writeLine(int fd, const std::string& line) {
    const std::string bytes = line + "\n";
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) throw std::runtime_error("could not write to the server");
        written += static_cast<std::size_t>(n);
    }
}

inline Json request(const Json& id, const std::string& method, Json params = Json(Json::Object{})) {
    return Json(Json::Object{{"jsonrpc", Json("2.0")},
                             {"id", id},
                             {"method", Json(method)},
                             {"params", std::move(params)}});
}

inline Json toolCall(std::int64_t id, const std::string& name,
                     Json arguments = Json(Json::Object{})) {
    return request(Json(id), "tools/call",
                   Json(Json::Object{{"name", Json(name)}, {"arguments", std::move(arguments)}}));
}

inline Json initializeRequest(std::int64_t id, const std::string& name,
                              const std::string& version) {
    return request(
        Json(id), "initialize",
        Json(Json::Object{
            {"protocolVersion", Json("2025-06-18")},
            {"capabilities", Json(Json::Object{})},
            {"clientInfo", Json(Json::Object{{"name", Json(name)}, {"version", Json(version)}})}}));
}

// The test's ends of the two pipes to a server: its input, written a line at a time, and its
// output, read a message at a time.
class ServerPipes {
public:
    // The server's ends: its input to read, its output to write; taken over by whoever runs it.
    int serverInput = -1;
    int serverOutput = -1;

    ServerPipes() {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        serverInput = in[0];
        m_toServer = in[1];
        m_fromServer = out[0];
        serverOutput = out[1];
        m_reader = std::make_unique<LineReader>(m_fromServer);
    }
    ~ServerPipes() {
        closeInput();
        closeOutput();
    }
    ServerPipes(const ServerPipes&) = delete;
    ServerPipes& operator=(const ServerPipes&) = delete;

    void send(const Json& message) {
        writeLine(m_toServer, writeJson(message, JsonLayout::compact));
    }
    // The next message the server writes.
    Json receive() {
        auto message = receiveOrEnd();
        if (!message) throw std::runtime_error("the server's output ended");
        return std::move(*message);
    }
    // The same, or nothing once the server's output has ended.
    std::optional<Json> receiveOrEnd() {
        const auto line = m_reader->next();
        if (!line) return std::nullopt;
        return readJson(*line);
    }
    // The end of the server's input.
    void closeInput() { close(m_toServer); }
    // The test stops reading: the server's output has no reader any more.
    void closeOutput() { close(m_fromServer); }

private:
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int m_toServer = -1;
    int m_fromServer = -1;
    std::unique_ptr<LineReader> m_reader;
};

// The server in this process, serving until it is destroyed (its input closed).
class InProcessServer : public ServerPipes {
public:
    explicit InProcessServer(const FakeAgent& agent) {
        auto session =
            std::make_shared<mcp::MCPSession>([socket = agent.socket()](const ClientInfo& caller) {
                return AgentClient("com.tidora.agent", caller, 30, socket);
            });
        m_thread = std::thread([session, input = serverInput, output = serverOutput] {
            mcp::TidoraMCPServer(session).run(input, output);
            ::close(input);
            ::close(output);
        });
    }
    ~InProcessServer() {
        closeInput();
        m_thread.join();
    }

    // Sends one request and returns its answer; only when no other request is outstanding.
    Json ask(const Json& message) {
        send(message);
        return receive();
    }
    // The result of a tool call: {"content": [...], "isError"?}.
    Json call(const std::string& name, Json arguments = Json(Json::Object{})) {
        return *ask(toolCall(++m_lastID, name, std::move(arguments))).find("result");
    }

private:
    std::thread m_thread;
    std::int64_t m_lastID = 1000;
};

// The texts of a tool result, in order.
inline std::vector<std::string> texts(const Json& result) {
    std::vector<std::string> out;
    for (const Json& item : result.find("content")->array())
        out.push_back(item.find("text")->string());
    return out;
}

inline bool isError(const Json& result) {
    const Json* flag = result.find("isError");
    return flag != nullptr && flag->boolean();
}

// The JSON text of a tool result (its last text), parsed.
inline Json payload(const Json& result) { return readJson(texts(result).back()); }

// The real `tidora mcp serve`, started with the fake agent's environment; the test holds its
// standard input and output, and its standard error goes to /dev/null.
class ServeProcess : public ServerPipes {
public:
    explicit ServeProcess(const FakeAgent& agent) {
        std::vector<std::string> arguments{TIDORA_TOOL, "mcp", "serve"};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = detail::environmentFor(agent.env());
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, serverInput, STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, serverOutput, STDOUT_FILENO);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int failed =
            ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        // Only the child keeps these ends, so that its exit ends the output and closing the
        // input is seen.
        ::close(serverInput);
        ::close(serverOutput);
        if (failed != 0) throw std::runtime_error("could not start the tool");
    }
    ~ServeProcess() {
        closeInput();
        closeOutput();
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit status once the process has ended within `limit`, else nothing.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        // Waits on the process itself, so the answer comes the moment it ends.
        if (!m_status) m_status = tidora::testing::waitForExit(m_pid, limit);
        return m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Opened once by one thread; waited for by others.
class Gate {
public:
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A fake agent that holds its answer to one method until the test lets it go: `arrived` opens
// when the request is in, and the answer leaves once `release` is open.
class HoldingAgent : public FakeAgent {
public:
    struct Gates {
        Gate arrived;
        Gate release;
    };

    HoldingAgent(const std::string& method, BMResult answer) {
        on(method, [gates = m_gates, answer](const BMMethod&) {
            gates->arrived.open();
            gates->release.wait();
            return BMOutcome::success(answer);
        });
    }
    // A held answer is let go, so that the listener can end.
    ~HoldingAgent() { m_gates->release.open(); }

    Gate& arrived() { return m_gates->arrived; }
    Gate& release() { return m_gates->release; }

private:
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};

}  // namespace tidora::testing

/*
 * Runs the assistant server for tests, either on a thread in this process or as a spawned `tidora
 * mcp serve`, both behind ServerPipes, which owns two close-on-exec pipes. Messages go out as
 * compact JSON lines through writeLine and come back through a LineReader that buffers partial
 * reads and throws after a minute without a whole line. request, toolCall and initializeRequest
 * build JSON-RPC messages, and texts, isError and payload take a tool result apart. Gate and
 * HoldingAgent let a test stop a fake agent mid-answer: its handler opens `arrived`, then blocks
 * until `release` opens, which the agent's destructor forces.
 */
#include "McpHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "Support/ProcessWait.h"
#include "Support/ToolRunner.h"
#include "tidora/MCP/MCPSession.h"
#include "tidora/MCP/TidoraMCPServer.h"

namespace tidora::testing {

// Lines already in the buffer are handed out first, so several lines that arrived in one read come
// back one per call; it reads more only when no whole line is held.
std::optional<std::string> LineReader::next() {
    // The deadline is set on each call, so every line gets its own minute.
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
        // Polls in one-second slices so the deadline is checked at least once a second while
        // nothing arrives; a poll timeout or error just goes round the loop again.
        if (::poll(&ready, 1, 1000) <= 0) continue;
        char chunk[65536];
        const ssize_t count = ::read(m_fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        // End of stream (0) or another read error gives nothing; bytes held without a trailing
        // newline are not returned as a line.
        if (count <= 0) return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

void writeLine(int fd, const std::string& line) {
    // The line break is added here, so callers pass a line without one; the loop carries on after
    // partial writes of large messages.
    const std::string bytes = line + "\n";
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) throw std::runtime_error("could not write to the server");
        written += static_cast<std::size_t>(n);
    }
}

// Params default to an empty object in the header.
Json request(const Json& id, const std::string& method, Json params) {
    return Json(Json::Object{{"jsonrpc", Json("2.0")},
                             {"id", id},
                             {"method", Json(method)},
                             {"params", std::move(params)}});
}

Json toolCall(std::int64_t id, const std::string& name, Json arguments) {
    return request(Json(id), "tools/call",
                   Json(Json::Object{{"name", Json(name)}, {"arguments", std::move(arguments)}}));
}

Json initializeRequest(std::int64_t id, const std::string& name, const std::string& version) {
    return request(
        Json(id), "initialize",
        Json(Json::Object{
            {"protocolVersion", Json("2025-06-18")},
            {"capabilities", Json(Json::Object{})},
            {"clientInfo", Json(Json::Object{{"name", Json(name)}, {"version", Json(version)}})}}));
}

ServerPipes::ServerPipes() {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // `in` carries test to server (the server reads in[0], the test writes in[1]); `out` carries
    // server to test.
    serverInput = in[0];
    m_toServer = in[1];
    m_fromServer = out[0];
    serverOutput = out[1];
    m_reader = std::make_unique<LineReader>(m_fromServer);
}

// Closes only the test's ends; the server's ends belong to whoever runs the server.
ServerPipes::~ServerPipes() {
    closeInput();
    closeOutput();
}

void ServerPipes::send(const Json& message) {
    writeLine(m_toServer, writeJson(message, JsonLayout::compact));
}

Json ServerPipes::receive() {
    auto message = receiveOrEnd();
    if (!message) throw std::runtime_error("the server's output ended");
    return std::move(*message);
}

std::optional<Json> ServerPipes::receiveOrEnd() {
    const auto line = m_reader->next();
    if (!line) return std::nullopt;
    // readJson parses exactly one line, which is why send writes compact JSON.
    return readJson(*line);
}

// Setting -1 makes a second close, such as closeInput followed by the destructor, do nothing.
void ServerPipes::close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// For each caller the session builds an AgentClient aimed at the fake agent's socket.
InProcessServer::InProcessServer(const FakeAgent& agent) {
    auto session =
        std::make_shared<mcp::MCPSession>([socket = agent.socket()](const ClientInfo& caller) {
            return AgentClient("com.tidora.agent", caller, 30, socket);
        });
    // The thread closes both server ends itself once run returns, so the test's reader sees the
    // output end after the server stops.
    m_thread = std::thread([session, input = serverInput, output = serverOutput] {
        mcp::TidoraMCPServer(session).run(input, output);
        ::close(input);
        ::close(output);
    });
}

// Closing the input is what makes run return; joining first would wait forever.
InProcessServer::~InProcessServer() {
    closeInput();
    m_thread.join();
}

Json InProcessServer::ask(const Json& message) {
    send(message);
    return receive();
}

Json InProcessServer::call(const std::string& name, Json arguments) {
    // Ids start at 1001 and go up by one per call; only the answer's "result" member is returned.
    return *ask(toolCall(++m_lastID, name, std::move(arguments))).find("result");
}

std::vector<std::string> texts(const Json& result) {
    std::vector<std::string> out;
    for (const Json& item : result.find("content")->array())
        out.push_back(item.find("text")->string());
    return out;
}

bool isError(const Json& result) {
    const Json* flag = result.find("isError");
    // A missing isError counts as false.
    return flag != nullptr && flag->boolean();
}

Json payload(const Json& result) { return readJson(texts(result).back()); }

ServeProcess::ServeProcess(const FakeAgent& agent) {
    // TIDORA_TOOL is both argv[0] and the path handed to posix_spawn, which does no PATH search.
    std::vector<std::string> arguments{TIDORA_TOOL, "mcp", "serve"};
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, so they must stay alive until the spawn.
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
    // posix_spawn returns an error number rather than setting errno.
    const int failed = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // Only the child keeps these ends, so that its exit ends the output and closing the
    // input is seen.
    ::close(serverInput);
    ::close(serverOutput);
    // The test's ends are still closed by the base destructor when this throws.
    if (failed != 0) throw std::runtime_error("could not start the tool");
}

ServeProcess::~ServeProcess() {
    closeInput();
    closeOutput();
    // The kill happens only if no status was collected, and waitpid reaps the child.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> ServeProcess::waitForExit(std::chrono::milliseconds limit) {
    // Waits on the process itself, so the answer comes the moment it ends.
    if (!m_status) m_status = tidora::testing::waitForExit(m_pid, limit);
    // A collected status is kept, so later calls return at once and the destructor skips the kill.
    return m_status;
}

void Gate::open() {
    // The flag is set under the mutex, so a waiter that arrives later still sees the gate open.
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups and a gate opened before wait is called.
    m_changed.wait(lock, [this] { return m_open; });
}

HoldingAgent::HoldingAgent(const std::string& method, BMResult answer) {
    // The handler shares ownership of the gates and blocks the thread answering the request until
    // `release` opens.
    on(method, [gates = m_gates, answer](const BMMethod&) {
        gates->arrived.open();
        gates->release.wait();
        return BMOutcome::success(answer);
    });
}

// Opening `release` here frees a handler still held.
HoldingAgent::~HoldingAgent() { m_gates->release.open(); }

}  // namespace tidora::testing

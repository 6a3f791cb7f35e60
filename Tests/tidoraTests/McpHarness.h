#pragma once
// The assistant server as its tests reach it: in this process over two pipes (the session aimed at
// a fake agent's socket), or as the real `tidora mcp serve` whose standard input and output the test
// holds open. Both speak JSON-RPC lines; reads wait for the next line (a hang turns into a failure
// after a minute).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BMCoding/Json.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"
#include "Support/FakeAgent.h"

namespace tidora::testing {

// Reads whole lines from a descriptor.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    // The next line without its line break; nothing at the end of the stream.
    std::optional<std::string> next();

private:
    int m_fd;
    std::string m_buffer;
};

void writeLine(int fd, const std::string& line);

Json request(const Json& id, const std::string& method, Json params = Json(Json::Object{}));

Json toolCall(std::int64_t id, const std::string& name, Json arguments = Json(Json::Object{}));

Json initializeRequest(std::int64_t id, const std::string& name, const std::string& version);

// The test's ends of the two pipes to a server: its input, written a line at a time, and its
// output, read a message at a time.
class ServerPipes {
public:
    // The server's ends: its input to read, its output to write; taken over by whoever runs it.
    int serverInput = -1;
    int serverOutput = -1;

    ServerPipes();
    ~ServerPipes();
    ServerPipes(const ServerPipes&) = delete;
    ServerPipes& operator=(const ServerPipes&) = delete;

    void send(const Json& message);
    // The next message the server writes.
    Json receive();
    // The same, or nothing once the server's output has ended.
    std::optional<Json> receiveOrEnd();
    // The end of the server's input.
    void closeInput() { close(m_toServer); }
    // The test stops reading: the server's output has no reader any more.
    void closeOutput() { close(m_fromServer); }

private:
    static void close(int& fd);

    int m_toServer = -1;
    int m_fromServer = -1;
    std::unique_ptr<LineReader> m_reader;
};

// The server in this process, serving until it is destroyed (its input closed).
class InProcessServer : public ServerPipes {
public:
    explicit InProcessServer(const FakeAgent& agent);
    ~InProcessServer();

    // Sends one request and returns its answer; only when no other request is outstanding.
    Json ask(const Json& message);
    // The result of a tool call: {"content": [...], "isError"?}.
    Json call(const std::string& name, Json arguments = Json(Json::Object{}));

private:
    std::thread m_thread;
    std::int64_t m_lastID = 1000;
};

// The texts of a tool result, in order.
std::vector<std::string> texts(const Json& result);

bool isError(const Json& result);

// The JSON text of a tool result (its last text), parsed.
Json payload(const Json& result);

// The real `tidora mcp serve`, started with the fake agent's environment; the test holds its
// standard input and output, and its standard error goes to /dev/null.
class ServeProcess : public ServerPipes {
public:
    explicit ServeProcess(const FakeAgent& agent);
    ~ServeProcess();

    // The exit status once the process has ended within `limit`, else nothing.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Opened once by one thread; waited for by others.
class Gate {
public:
    void open();
    void wait();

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

    HoldingAgent(const std::string& method, BMResult answer);
    // A held answer is let go, so that the listener can end.
    ~HoldingAgent();

    Gate& arrived() { return m_gates->arrived; }
    Gate& release() { return m_gates->release; }

private:
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};

}  // namespace tidora::testing

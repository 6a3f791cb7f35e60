#pragma once
// The agent's end of the transport: it listens on the agent's socket, refuses every process of
// another user before reading a byte, reads every connection's request in one poll loop, and runs
// the request handler for each complete request on a thread of its own, so that a call of minutes
// never delays another. The listener adds nothing to the bytes: the handler decodes the request,
// checks the caller's rights and encodes the reply.
//
// A connection takes a call slot only once its whole request has arrived: clients that connect and
// send nothing (or send slowly) never keep others waiting; they are dropped at the send limit.
// Quick calls (pings, progress and status queries, as the agent tells them apart) have slots of
// their own, so that they never wait behind long ones however many of those run. The
// bytes held for requests being read, waiting for a slot or being served are bounded together;
// a request that would pass the bound is dropped like an oversized one, so that memory, not the
// process, gives out first for the client that asks too much.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/ProcessMemory.h"
#include "BMProtocol/Approval.h"

namespace tidora {

class AgentListener {
public:
    // Takes the request bytes and the caller's identity, returns the reply bytes. Must not throw;
    // it is called for several calls at once.
    using Handler =
        std::function<std::string(const std::string& request, const PeerIdentity& peer)>;

    struct Options {
        // The socket; by default the service's socket in the runtime folder.
        std::optional<std::filesystem::path> socket;
        // The product bundle whose programs are recognised; by default the running agent's own.
        std::optional<std::filesystem::path> bundle;
        // A client that has not sent its whole request by then is disconnected.
        std::chrono::milliseconds sendLimit{30'000};
        // A larger request is dropped without being read whole.
        std::size_t maxRequestBytes = std::size_t{64} << 20;
        // The request bytes held for all requests at once (being read, waiting, served); the
        // memory they take stays within twice this.
        std::size_t maxBufferedBytes = std::size_t{256} << 20;
        // Complete requests beyond this many wait for a running call to end.
        std::size_t maxConcurrentCalls = 256;
        // Whether a complete request is a quick call; absent: none is. Called on the thread that
        // reads the connections, so it must be cheap; it must not throw.
        std::function<bool(std::string_view request)> isQuick;
        // Quick calls beyond this many wait for a running quick call to end; they count apart
        // from maxConcurrentCalls.
        std::size_t maxQuickCalls = 32;
        // How long a quick call's thread waits for the next quick call before it ends. Under a
        // stream of pings, a waiting thread answers at once where a new one would first have to
        // be made and then queue behind every busy thread for a processor.
        std::chrono::milliseconds quickThreadLinger{10'000};
        // Called once no call runs or waits any more after a long call ran, on the thread of the
        // call that ended last: the agent hands back the memory its work freed. Must not throw.
        std::function<void()> whenIdle = ProcessMemory::returnFreedMemory;
    };

    // Binds the socket (a stale one is replaced; a live agent on it makes this throw
    // std::runtime_error). Connections are accepted only after resume().
    AgentListener(std::string machServiceName, Handler handler, Options options);
    // Stops accepting, drops the requests not yet started and waits for the calls that are running.
    ~AgentListener();
    AgentListener(const AgentListener&) = delete;
    AgentListener& operator=(const AgentListener&) = delete;

    void resume();

    const std::filesystem::path& socketPath() const { return m_listener.path(); }

    // Blocks until `threads` quick-call threads, or more, wait for the next quick call. For tests.
    void waitUntilLingering(std::size_t threads);

private:
    struct Slots;
    // A complete request and the connection to answer on.
    struct Call {
        LocalConnection connection;
        pid_t pid = 0;
        std::string request;
        // The bytes this call holds of the bound.
        std::size_t held = 0;
        // The slots it takes: quick or long calls.
        Slots* slots = nullptr;
    };
    // Call slots of one kind: the calls running and those waiting for a slot, and the threads
    // kept for the next call (counted as running: each holds a slot).
    struct Slots {
        std::size_t limit = 0;
        std::size_t running = 0;
        std::deque<Call> waiting;
        // How long a thread waits for the next call; zero: it ends at once.
        std::chrono::milliseconds linger{0};
        std::size_t parked = 0;
        // Wakes the parked threads when a call arrives or the listener stops.
        std::condition_variable arrived;
    };
    struct Reading;

    void readLoop();
    // Reads what a connection has sent; false when it is done with (complete, dropped or failed).
    bool readFrom(Reading& reading);
    // Starts the call on a thread of its own, or queues it while every slot is taken.
    void start(Call call);
    // A call thread: serves its call, then the waiting ones, then those that arrive while it
    // lingers, until none comes.
    void runCalls(Call call);
    // The next call for a thread of `slots` that has served one, waiting up to the slots' linger;
    // absent when the thread is to end. Called with the lock held.
    std::optional<Call> nextCall(Slots& slots, std::unique_lock<std::mutex>& lock);
    // Hands the freed memory back when the call that just ended was the last. Called with the
    // lock held, released while the work runs.
    void afterLastCall(std::unique_lock<std::mutex>& lock);
    void serve(Call& call);
    void release(std::size_t bytes);

    std::string m_serviceName;
    Handler m_handler;
    Options m_options;
    std::optional<std::string> m_teamIdentifier;
    LocalListener m_listener;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Slots m_longCalls;
    Slots m_quickCalls;
    std::size_t m_buffered = 0;
    bool m_stopping = false;
    // A long call started since the listener was last idle.
    bool m_longCallStarted = false;
    std::jthread m_readThread;
};

}  // namespace tidora

#include "BMXPC/AgentListener.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <vector>

#include "BMPlatform/RuntimeFolder.h"
#include "BMXPC/CodeSigning.h"

namespace tidora {

namespace {

using Clock = std::chrono::steady_clock;

// Connections accepted in one round of the loop, so that reading keeps pace with a flood.
constexpr int acceptsPerRound = 64;

std::filesystem::path socketFor(const std::string& serviceName,
                                const AgentListener::Options& options) {
    return options.socket ? *options.socket : RuntimeFolder::socketPath(serviceName);
}

std::optional<std::filesystem::path> canonicalBundle(
    const std::optional<std::filesystem::path>& given) {
    if (!given) return CodeSigning::ownBundle();
    std::error_code error;
    auto path = std::filesystem::canonical(*given, error);
    if (error) return std::nullopt;
    return path;
}

int millisecondsUntil(Clock::time_point deadline, Clock::time_point now) {
    if (deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

}  // namespace

// A connection whose request is still arriving.
struct AgentListener::Reading {
    LocalConnection connection;
    pid_t pid = 0;
    Clock::time_point deadline;
    std::string bytes;
    std::size_t held = 0;
};

AgentListener::AgentListener(std::string machServiceName, Handler handler, Options options)
    : m_serviceName(std::move(machServiceName)),
      m_handler(std::move(handler)),
      m_options(std::move(options)),
      m_teamIdentifier(CodeSigning::currentTeamIdentifier()),
      m_listener(socketFor(m_serviceName, m_options)) {
    m_options.bundle = canonicalBundle(m_options.bundle);
    m_longCalls.limit = m_options.maxConcurrentCalls;
    m_quickCalls.limit = m_options.maxQuickCalls;
    m_quickCalls.linger = m_options.quickThreadLinger;
}

AgentListener::~AgentListener() {
    m_listener.stop();
    if (m_readThread.joinable()) m_readThread.join();
    std::deque<Call> dropped;
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    for (Slots* slots : {&m_longCalls, &m_quickCalls}) {
        for (Call& call : slots->waiting) {
            m_buffered -= call.held;
            dropped.push_back(std::move(call));
        }
        slots->waiting.clear();
        slots->arrived.notify_all();
    }
    m_changed.wait(lock, [&] { return m_longCalls.running == 0 && m_quickCalls.running == 0; });
}

void AgentListener::resume() {
    if (m_readThread.joinable()) return;
    m_readThread = std::jthread([this] { readLoop(); });
}

void AgentListener::waitUntilLingering(std::size_t threads) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_quickCalls.parked >= threads; });
}

void AgentListener::release(std::size_t bytes) {
    const std::lock_guard lock(m_mutex);
    m_buffered -= bytes;
}

void AgentListener::readLoop() {
    std::vector<Reading> reading;
    std::vector<pollfd> watched;
    for (;;) {
        watched.clear();
        watched.push_back({m_listener.descriptor(), POLLIN, 0});
        watched.push_back({m_listener.stopDescriptor(), POLLIN, 0});
        Clock::time_point next = Clock::time_point::max();
        for (const Reading& r : reading) {
            watched.push_back({r.connection.descriptor(), POLLIN, 0});
            next = std::min(next, r.deadline);
        }
        const int timeout =
            next == Clock::time_point::max() ? -1 : millisecondsUntil(next, Clock::now());
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            // No descriptors to be had for poll itself: try again shortly rather than spin.
            ::poll(nullptr, 0, 10);
            continue;
        }
        if (watched[1].revents != 0) break;

        const Clock::time_point now = Clock::now();
        std::vector<Reading> kept;
        kept.reserve(reading.size());
        for (std::size_t i = 0; i < reading.size(); ++i) {
            Reading& r = reading[i];
            const bool ready = watched[i + 2].revents != 0;
            if (ready && !readFrom(r)) continue;
            if (!ready && now >= r.deadline) {
                // Too slow: the connection closes without an answer.
                release(r.held);
                continue;
            }
            kept.push_back(std::move(r));
        }
        reading = std::move(kept);

        if ((watched[0].revents & POLLIN) == 0) continue;
        for (int i = 0; i < acceptsPerRound; ++i) {
            std::optional<LocalConnection> connection = m_listener.acceptWaiting();
            if (!connection) {
                // Out of descriptors: the waiting connection stays in the backlog; give the calls
                // a moment to hand theirs back instead of spinning on it.
                if (errno == EMFILE || errno == ENFILE) ::poll(nullptr, 0, 10);
                break;
            }
            // Another user's process is turned away before a byte of it is read.
            try {
                const PeerCredentials peer = connection->peer();
                if (peer.uid != ::getuid()) continue;
                Reading fresh{std::move(*connection), peer.pid, now + m_options.sendLimit, {}, 0};
                // A client writes its request as soon as it has connected: most are complete
                // already, and start without waiting for another round of the loop.
                if (readFrom(fresh)) reading.push_back(std::move(fresh));
            } catch (const std::exception&) {
                // The kernel cannot tell who it is (or memory ran out): the connection closes.
            }
        }
    }
    for (const Reading& r : reading) release(r.held);
}

bool AgentListener::readFrom(Reading& reading) {
    LocalConnection::ReadStep step = LocalConnection::ReadStep::failed;
    try {
        std::size_t room = 0;
        {
            const std::lock_guard lock(m_mutex);
            room = m_options.maxBufferedBytes > m_buffered ? m_options.maxBufferedBytes - m_buffered
                                                           : 0;
        }
        const std::size_t limit = std::min(m_options.maxRequestBytes, reading.bytes.size() + room);
        step = reading.connection.readAvailable(reading.bytes, limit);
        const std::lock_guard lock(m_mutex);
        m_buffered += reading.bytes.size() - reading.held;
        reading.held = reading.bytes.size();
    } catch (const std::bad_alloc&) {
        step = LocalConnection::ReadStep::failed;
    }
    if (step == LocalConnection::ReadStep::more) return true;
    if (step == LocalConnection::ReadStep::complete) {
        start(Call{std::move(reading.connection), reading.pid, std::move(reading.bytes),
                   reading.held});
        return false;
    }
    // Too large, or broken: dropped; the client sees the connection close without a reply.
    release(reading.held);
    return false;
}

void AgentListener::start(Call call) {
    call.slots =
        m_options.isQuick && m_options.isQuick(call.request) ? &m_quickCalls : &m_longCalls;
    Slots& slots = *call.slots;
    {
        const std::lock_guard lock(m_mutex);
        if (&slots == &m_longCalls) m_longCallStarted = true;
        // A parked thread not yet claimed by an earlier call takes it; without one, a new thread,
        // while a slot is free.
        if (slots.parked > slots.waiting.size() || slots.running >= slots.limit) {
            slots.waiting.push_back(std::move(call));
            slots.arrived.notify_one();
            return;
        }
        ++slots.running;
    }
    const std::size_t held = call.held;
    try {
        std::thread([this, first = std::move(call)]() mutable {
            runCalls(std::move(first));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: drop this call; the client sees the connection close.
        const std::lock_guard lock(m_mutex);
        m_buffered -= held;
        --slots.running;
        m_changed.notify_all();
    }
}

void AgentListener::runCalls(Call call) {
    Slots& slots = *call.slots;
    for (;;) {
        serve(call);
        std::unique_lock lock(m_mutex);
        std::optional<Call> next = nextCall(slots, lock);
        if (!next) {
            --slots.running;
            m_changed.notify_all();
            return;
        }
        call = std::move(*next);
    }
}

std::optional<AgentListener::Call> AgentListener::nextCall(Slots& slots,
                                                           std::unique_lock<std::mutex>& lock) {
    const auto takeWaiting = [&]() -> std::optional<Call> {
        if (slots.waiting.empty() || m_stopping) return std::nullopt;
        Call next = std::move(slots.waiting.front());
        slots.waiting.pop_front();
        return next;
    };
    if (std::optional<Call> next = takeWaiting()) return next;
    afterLastCall(lock);
    if (slots.linger.count() <= 0) return std::nullopt;
    ++slots.parked;
    m_changed.notify_all();
    slots.arrived.wait_for(lock, slots.linger,
                           [&] { return m_stopping || !slots.waiting.empty(); });
    --slots.parked;
    return takeWaiting();
}

void AgentListener::afterLastCall(std::unique_lock<std::mutex>& lock) {
    // This thread still counts as running, so that the listener outlives the work.
    const std::size_t busy =
        m_longCalls.running - m_longCalls.parked + m_quickCalls.running - m_quickCalls.parked;
    const bool idle = m_longCallStarted && busy == 1 && m_longCalls.waiting.empty() &&
                      m_quickCalls.waiting.empty();
    if (!idle || !m_options.whenIdle) return;
    m_longCallStarted = false;
    lock.unlock();
    m_options.whenIdle();
    lock.lock();
}

void AgentListener::serve(Call& call) {
    std::string reply;
    try {
        const PeerIdentity identity =
            CodeSigning::peerIdentity(call.pid, m_options.bundle, m_teamIdentifier);
        reply = m_handler(call.request, identity);
    } catch (...) {
        // The handler answers every problem itself; should it fail anyway (memory), the call is
        // dropped and the agent goes on.
    }
    std::string().swap(call.request);
    release(std::exchange(call.held, 0));
    if (!reply.empty()) {
        int error = 0;
        call.connection.writeAll(reply, Clock::now() + m_options.sendLimit, error);
    }
    // Closing tells the client the reply is complete, or, with nothing written, that it was dropped.
    LocalConnection closing = std::move(call.connection);
}

}  // namespace tidora

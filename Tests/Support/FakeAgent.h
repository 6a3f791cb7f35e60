#pragma once
// A stand-in for the agent: a listener on the socket of a service name inside a temporary runtime
// folder, which records every request and answers each method with what the test gave it.
// Tests reach it by running the tool with env() (TIDORA_RUNTIME_DIR and a temporary HOME), or
// in-process through client(). Its answers run on the listener's threads.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/Envelope.h"
#include "BMProtocol/BMConstants.h"
#include "BMXPC/AgentClient.h"
#include "BMXPC/AgentListener.h"
#include "Support/TempDir.h"

namespace tidora::testing {

class FakeAgent {
public:
    using Answer = std::function<BMOutcome(const BMMethod&)>;

    explicit FakeAgent(std::string service = "com.tidora.agent") : m_service(std::move(service)) {
        AgentListener::Options options;
        options.socket = socket();
        m_listener = std::make_unique<AgentListener>(
            service,
            [this](const std::string& bytes, const PeerIdentity&) {
                const auto request = BMCoding::decoder().decode<BMRequest>(bytes);
                return BMCoding::encoder(false).encode(BMResponse(request.id, answer(request)));
            },
            options);
        m_listener->resume();
    }
    ~FakeAgent() { m_listener.reset(); }

    // Answers every later call of the method ("getPlan") with `answer`.
    void on(const std::string& method, Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answers[method] = std::move(answer);
    }
    void reply(const std::string& method, BMResult result) {
        on(method, [result](const BMMethod&) { return BMOutcome::success(result); });
    }
    void fail(const std::string& method, BMError error) {
        on(method, [error](const BMMethod&) { return BMOutcome::failure(error); });
    }

    // Whether `holds()` becomes true within `limit`: asked at once and again each time the fake
    // receives a request (it may read requests(), which takes the fake's lock).
    bool waitUntil(const std::function<bool()>& holds, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::size_t seen = 0;
            {
                std::lock_guard lock(m_mutex);
                seen = m_requests.size();
            }
            if (holds()) return true;
            std::unique_lock lock(m_mutex);
            if (!m_received.wait_until(lock, deadline, [&] { return m_requests.size() != seen; })) {
                lock.unlock();
                return holds();
            }
        }
    }

    std::vector<BMRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // The wait each read of an approval request asked for, in order.
    std::vector<std::int64_t> approvalWaits() const {
        std::vector<std::int64_t> waits;
        for (const auto& request : requests()) {
            if (const auto* read = request.method.get<BMMethod::GetApproval>())
                waits.push_back(read->waitSeconds);
        }
        return waits;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& request : requests()) names.emplace_back(request.method.caseName());
        return names;
    }

    // A client of this agent as the tool makes it: the tool's identity, a time-out of 30 s.
    AgentClient client() const {
        return AgentClient(m_service,
                           ClientInfo{ClientKind::cli, "tidora", std::string(BMConstants::version)},
                           30, socket());
    }
    std::filesystem::path socket() const { return m_runtime.path() / m_service; }

    // The environment that points the tool at this agent.
    std::map<std::string, std::string> env() const {
        return {{"TIDORA_RUNTIME_DIR", m_runtime.str()}, {"HOME", m_home.str()}};
    }
    const TempDir& home() const { return m_home; }

private:
    BMOutcome answer(const BMRequest& request) {
        Answer chosen;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            m_received.notify_all();
            const auto found = m_answers.find(std::string(request.method.caseName()));
            if (found != m_answers.end()) chosen = found->second;
        }
        if (!chosen) {
            return BMOutcome::failure(BMError(
                BMErrorCode::internalError,
                "The fake agent has no answer for " + std::string(request.method.caseName())));
        }
        return chosen(request.method);
    }

    std::string m_service;
    TempDir m_runtime;
    TempDir m_home;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<BMRequest> m_requests;
    mutable std::condition_variable m_received;
    std::unique_ptr<AgentListener> m_listener;
};

}  // namespace tidora::testing

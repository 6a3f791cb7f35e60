#pragma once
// A listener on a temporary socket with a handler the test supplies, and a client for it.

#include <atomic>
#include <functional>
#include <memory>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/Envelope.h"
#include "BMXPC/AgentClient.h"
#include "BMXPC/AgentListener.h"
#include "Support/TempDir.h"

namespace tidora::testing {

// Answers every request with whatever `answer` makes of its method.
inline AgentListener::Handler answering(
    std::function<BMOutcome(const BMMethod&, const PeerIdentity&)> answer) {
    return [answer = std::move(answer)](const std::string& bytes, const PeerIdentity& peer) {
        const auto request = BMCoding::decoder().decode<BMRequest>(bytes);
        return BMCoding::encoder(false).encode(
            BMResponse(request.id, answer(request.method, peer)));
    };
}

struct Harness {
    explicit Harness(AgentListener::Handler handler, AgentListener::Options options = {}) {
        if (!options.socket) options.socket = dir.path() / "agent.sock";
        listener = std::make_unique<AgentListener>("com.tidora.agent", std::move(handler), options);
        listener->resume();
    }
    AgentClient client(double timeout = 10) const {
        return AgentClient("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, timeout,
                           listener->socketPath());
    }

    TempDir dir;
    std::unique_ptr<AgentListener> listener;
};

}  // namespace tidora::testing

#pragma once
// A request handler over an engine of a temporary home folder, driven through the bytes a client
// sends, and the callers the handler tells apart.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/BMCoding.h"
#include "BMEngine/RequestHandler.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"

namespace tidora::testing {

const PeerIdentity appPeer{42, std::string("com.tidora.app"), std::nullopt};
const PeerIdentity cliPeer{43, std::string("com.tidora.cli"), std::nullopt};
const PeerIdentity strangerPeer{44, std::nullopt, std::nullopt};

inline AgentInfo testAgentInfo() {
    AgentInfo info;
    info.version = "0.1.0";
    info.protocolVersion = 2;
    info.pid = 7;
    info.executablePath = "/opt/Tidora.app/Contents/MacOS/TidoraAgent";
    info.bundlePath = "/opt/Tidora.app";
    return info;
}

// A handler over an engine of a temporary home folder.
struct HandlerHome : EngineHome {
    explicit HandlerHome(History history = History::memory,
                         std::optional<std::string> storageProblem = std::nullopt,
                         std::shared_ptr<CloudService> cloud = nullptr)
        : EngineHome(history),
          engineInstance((cloudService = std::move(cloud), engine())),
          handler(testAgentInfo(), SafetyGuard(SafetyPolicy::standard(home().string())),
                  PermissionInspector(home().string()), *engineInstance,
                  std::move(storageProblem)) {}

    // The reply to raw request bytes.
    BMResponse raw(std::string_view bytes, const PeerIdentity& peer) const {
        return BMCoding::decoder().decode<BMResponse>(handler.handle(bytes, peer));
    }
    // The outcome of a method sent through the bytes, as a client sends it.
    BMOutcome call(BMMethod method, const PeerIdentity& peer, ClientInfo client = cli) const {
        const BMRequest request(std::move(method), std::move(client));
        const BMResponse response = raw(BMCoding::encoder(false).encode(request), peer);
        EXPECT_EQ(response.id, request.id);
        EXPECT_EQ(response.protocolVersion, 2);
        return response.outcome;
    }
    BMError failure(BMMethod method, const PeerIdentity& peer) const {
        const BMOutcome outcome = call(std::move(method), peer);
        return outcome.error() ? *outcome.error()
                               : BMError(BMErrorCode::internalError, "succeeded");
    }
    void setAutomationLevel(AutomationLevel level) {
        AutomationSettings settings = AutomationSettings::default_;
        settings.level = level;
        engineInstance->settings().setAutomationSettings(settings);
    }

    std::unique_ptr<Engine> engineInstance;
    RequestHandler handler;
};

inline std::string methodName(const BMMethod& method) { return std::string(method.caseName()); }

}  // namespace tidora::testing

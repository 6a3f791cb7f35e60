// The cloud methods. The agent has no cloud service on this system yet (the engine's is always
// absent), so each of them is unavailable, before any caller rule; only the offload plan, which
// needs the engine alone, is served (to the application).

#include "BMEngine/RequestHandler.h"

namespace tidora {

namespace {

[[noreturn]] void unavailable() {
    throw BMError(BMErrorCode::cloudUnavailable, "tdDrive is not available in this agent");
}

}  // namespace

BMResult RequestHandler::cloud(const BMMethod::CloudStartSignIn&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudVerifySignIn&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudStatus&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudSignOut&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudSession&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudList&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudTrash&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudRestore&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudDelete&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudUndelete&, const PeerIdentity&) const { unavailable(); }

BMResult RequestHandler::cloud(const BMMethod::CloudOffloadPlan& method, const PeerIdentity& peer) const {
    appOnly(peer, "pick files to move to tdDrive");
    return BMResult::Plan{m_engine.cloudOffloadPlan(method.paths)};
}

}  // namespace tidora

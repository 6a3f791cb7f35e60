// The cloud methods. Only the offload plan, which needs the engine alone, is served without a cloud
// service; every other cloud method is then unavailable, before any caller rule. With a service,
// each method's caller rule runs first, then the service's operation.

#include "BMEngine/RequestHandler.h"

#include "BMEngine/Cloud/CloudService.h"

namespace tidora {

namespace {

// The upper bound on the ids one restore may name. With the empty check below, a request with 1 to
// 500 ids reaches the service, while 0 or 501 ids throw invalidRequest.
constexpr std::size_t maxRestoreIDs = 500;

// Looks up the engine's cloud service and throws cloudUnavailable when there is none. Each handler
// but the offload plan calls this first, so its own caller check never runs without a service.
CloudService& service(const Engine& engine) {
    if (!engine.cloud())
        throw BMError(BMErrorCode::cloudUnavailable, "tdDrive is not available in this agent");
    return *engine.cloud();
}

}  // namespace

BMResult RequestHandler::cloud(const BMMethod::CloudStartSignIn& method,
                               const PeerIdentity& peer) const {
    // Only the app may start a sign-in. The email goes to the service unchecked; the returned
    // value is wrapped as the sign-in-started result.
    CloudService& cloud = service(m_engine);
    appOnly(peer, "sign in to tdDrive");
    return BMResult::CloudSignInStarted{cloud.startSignIn(method.email)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudVerifySignIn& method,
                               const PeerIdentity& peer) const {
    // Same caller rule as starting the sign-in, so a client other than the app cannot finish one
    // either.
    CloudService& cloud = service(m_engine);
    appOnly(peer, "sign in to tdDrive");
    return BMResult::CloudStatus{cloud.verifySignIn(method.email, method.code)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudStatus&, const PeerIdentity&) const {
    // There is no caller rule here: any peer that reached the handler may read the status.
    return BMResult::CloudStatus{service(m_engine).status(true)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudSignOut&, const PeerIdentity& peer) const {
    CloudService& cloud = service(m_engine);
    appOnly(peer, "sign out of tdDrive");
    return BMResult::CloudStatus{cloud.signOut()};
}

BMResult RequestHandler::cloud(const BMMethod::CloudSession&, const PeerIdentity& peer) const {
    CloudService& cloud = service(m_engine);
    // With an agent team identifier, the peer needs the extension's signing identifier and the
    // same team. Without one (absent or empty), the signing identifier alone passes, as
    // isDriveExtension shows.
    if (!isDriveExtension(peer, m_agentInfo.teamIdentifier)) {
        throw BMError(BMErrorCode::notPermitted, "Only tdDrive can get the cloud session.");
    }
    return BMResult::CloudSession{cloud.driveSession()};
}

// Listing, trash and undelete carry no caller rule, unlike sign-in, sign-out and delete.
BMResult RequestHandler::cloud(const BMMethod::CloudList& method, const PeerIdentity&) const {
    return BMResult::CloudItems{service(m_engine).list(method.parentID)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudTrash&, const PeerIdentity&) const {
    return BMResult::CloudItems{service(m_engine).trash()};
}

BMResult RequestHandler::cloud(const BMMethod::CloudRestore& method, const PeerIdentity&) const {
    CloudService& cloud = service(m_engine);
    // The count check runs after the service lookup, so without a service even a malformed request
    // reports cloudUnavailable.
    if (method.itemIDs.empty() || method.itemIDs.size() > maxRestoreIDs) {
        throw BMError(BMErrorCode::invalidRequest, "Give between 1 and 500 item ids");
    }
    return BMResult::CloudRestored{cloud.restore(method.itemIDs, method.destination)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudDelete& method,
                               const PeerIdentity& peer) const {
    CloudService& cloud = service(m_engine);
    // Deleting is app-only, while undelete below accepts any peer.
    appOnly(peer, "delete files from tdDrive");
    return BMResult::CloudItems{cloud.delete_(method.itemIDs)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudUndelete& method, const PeerIdentity&) const {
    return BMResult::CloudItems{service(m_engine).undelete(method.itemIDs)};
}

BMResult RequestHandler::cloud(const BMMethod::CloudOffloadPlan& method,
                               const PeerIdentity& peer) const {
    // No service lookup: the plan comes from the engine's scans alone, so it is served with or
    // without a cloud service.
    appOnly(peer, "pick files to move to tdDrive");
    return BMResult::Plan{m_engine.scans().cloudOffloadPlan(method.paths)};
}

}  // namespace tidora

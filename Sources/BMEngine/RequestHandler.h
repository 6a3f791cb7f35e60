#pragma once
// The agent's single entry for client calls: the listener hands it the bytes of one request and the
// caller's identity as the kernel established it; it checks the protocol version, decodes the
// request, decides whether this caller may make this call, runs it on the engine, the safety guard
// or the health report, and returns the bytes of one reply. It never fails: every problem becomes
// a failure reply.
//
// Rights come only from the peer identity: the application is the caller whose signing identifier
// is "com.tidora.app" (inside the agent's own bundle); the request's `client` field grants nothing
// and only names the actor the engine records for cleans and approval requests.
//
// Threading: fixed at construction, no changing state, no lock of its own; handle() is called from
// many threads at once. The engine serialises its own state.

#include <optional>
#include <string>
#include <string_view>

#include "BMEngine/Engine.h"
#include "BMPlatform/PermissionInspector.h"
#include "BMProtocol/Envelope.h"
#include "BMProtocol/Health.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

class RequestHandler {
public:
    // `engine` must outlive the handler. `storageProblem` says why the history database failed to
    // open at start-up; absent when it opened.
    RequestHandler(AgentInfo agentInfo, SafetyGuard safety, PermissionInspector permissions, Engine& engine,
                   std::optional<std::string> storageProblem);

    // The reply bytes to the request bytes. Never throws. The reply is empty only when not even a
    // failure reply can be encoded.
    std::string handle(std::string_view data, const PeerIdentity& peer) const;
    // The reply to a decoded request: the request's id, protocol version 2, and the dispatch's
    // result or the BMError it raised.
    BMResponse respond(const BMRequest& request, const PeerIdentity& peer) const;

    // The health report: the Full Disk Access probe (run each time), the machine, and the issues
    // found. Never fails.
    DoctorReport makeDoctorReport() const;
    // Whether the peer is the cloud drive's extension: its signing identifier, a non-empty team,
    // and that team equal to the agent's own when the agent has one.
    static bool isDriveExtension(const PeerIdentity& peer, const std::optional<std::string>& agentTeam);

    const AgentInfo& agentInfo() const { return m_agentInfo; }

private:
    struct Dispatch;

    // Raises only BMError.
    BMResult result(const BMRequest& request, const PeerIdentity& peer) const;

    // The cloud methods (RequestHandlerCloud.cpp); each raises only BMError.
    BMResult cloud(const BMMethod::CloudStartSignIn& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudVerifySignIn& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudStatus& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudSignOut& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudSession& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudList& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudTrash& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudRestore& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudDelete& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudUndelete& method, const PeerIdentity& peer) const;
    BMResult cloud(const BMMethod::CloudOffloadPlan& method, const PeerIdentity& peer) const;

    // not_permitted "Only Tidora.app can <action>." for any caller but the application.
    static void appOnly(const PeerIdentity& peer, std::string_view action);
    // For any caller but the application: refused at automation level read_only.
    void writable(const PeerIdentity& peer, const std::string& action) const;
    // Another client may not overrule the user's "never clean" rule for a path.
    void guardNeverRule(const std::string& path, PreferenceAction action) const;

    const AgentInfo m_agentInfo;
    const SafetyGuard m_safety;
    const PermissionInspector m_permissions;
    Engine& m_engine;
    const std::optional<std::string> m_storageProblem;
};

}  // namespace tidora

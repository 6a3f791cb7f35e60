#pragma once
// The agent's single entry for client calls: the listener hands it the bytes of one request and the
// caller's identity as the kernel established it; it checks the protocol version, decodes the
// request, decides whether this caller may make this call, hands it to the engine's component that
// owns its topic (or the safety guard, or the health report), and returns the bytes of one reply.
// It never fails: every problem becomes a failure reply.
//
// Rights come only from the peer identity: the application is the caller whose signing identifier
// is "com.tidora.app" (inside the agent's own bundle); the request's `client` field grants nothing
// and only names the actor the engine records for cleans and approval requests.
//
// Threading: fixed at construction; handle() is called from many threads at once. Its one changing
// state is a count of places for replies that carry a plan: a plan and its JSON take megabytes, so
// they are made a few at a time (a scan takes its place once its walk is over, so that the scans
// sharing a walk wait for it together). The engine's components serialise their own state.

#include <cstddef>
#include <optional>
#include <semaphore>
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
    RequestHandler(AgentInfo agentInfo, SafetyGuard safety, PermissionInspector permissions,
                   Engine& engine, std::optional<std::string> storageProblem);

    // The reply bytes to the request bytes. Never throws. The reply is empty only when not even a
    // failure reply can be encoded.
    std::string handle(std::string_view data, const PeerIdentity& peer) const;
    // Whether the request bytes ask for a call that is answered at once from what the agent holds
    // (ping and the progress and status queries), so that the listener never lets it wait behind
    // long calls. Cheap; never throws: anything it cannot read is no quick call.
    static bool isQuickCall(std::string_view data);
    // The reply to a decoded request: the request's id, protocol version 2, and the dispatch's
    // result or the BMError it raised.
    BMResponse respond(const BMRequest& request, const PeerIdentity& peer) const;

    // The health report: the Full Disk Access probe (run each time), the machine, and the issues
    // found. Never fails.
    DoctorReport makeDoctorReport() const;
    // Whether the peer is the cloud drive's extension. Its signing identifier is the proof: the
    // kernel's identity gives it only to the extension's program inside the agent's own bundle.
    // Teams are compared only when the agent has one (a signed build): the peer's must then be
    // equal. An ad-hoc agent (no or an empty team) serves its own bundle's extension.
    static bool isDriveExtension(const PeerIdentity& peer,
                                 const std::optional<std::string>& agentTeam);

    const AgentInfo& agentInfo() const { return m_agentInfo; }

private:
    struct Dispatch;
    class ReplySlot;

    // Plan replies made and encoded at once.
    static constexpr std::ptrdiff_t planRepliesAtOnce = 4;

    // As the public respond(); a call whose reply carries a plan takes a place in `slot`, which it
    // keeps until the slot goes.
    BMResponse respond(const BMRequest& request, const PeerIdentity& peer, ReplySlot& slot) const;
    // Raises only BMError.
    BMResult result(const BMRequest& request, const PeerIdentity& peer, ReplySlot& slot) const;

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
    mutable std::counting_semaphore<planRepliesAtOnce> m_planReplies{planRepliesAtOnce};
};

}  // namespace tidora

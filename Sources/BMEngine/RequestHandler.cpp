// Decoding, the caller rules and the dispatch of every method. The health report is in
// RequestHandlerHealth.cpp.

#include "BMEngine/RequestHandler.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <variant>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/BMConstants.h"

namespace tidora {

namespace {

// What is read of a request before anything else; a missing or null key is an absent field.
struct Header {
    // Used only to pick the reply's id when the full request cannot be decoded; when the id is
    // missing or is no UUID, the reply gets a random one (see below).
    std::optional<UUID> id;
    // Absent means no version check at all: the request is then decoded as if it spoke the agent's
    // protocol.
    std::optional<std::int64_t> protocolVersion;

    static constexpr auto codingFields() {
        return FieldList{field("id", &Header::id),
                         field("protocolVersion", &Header::protocolVersion)};
    }
};

// The methods answered at once, from memory or (the schedule) one short read of the database.
constexpr std::array<std::string_view, 6> quickMethods{
    BMMethod::Ping::caseName,           BMMethod::ScanProgress::caseName,
    BMMethod::CleanProgress::caseName,  BMMethod::PurgeStatus::caseName,
    BMMethod::ScheduleStatus::caseName, BMMethod::CloudStatus::caseName};
// A quick call's request is a few hundred bytes; a larger one is not read to find out.
constexpr std::size_t quickRequestBytes = 4'096;

// A BMError passes through as it is, so its code and message reach the client unchanged; any other
// exception becomes internalError carrying its what() text.
BMError failureOf(const std::exception& error) {
    if (const auto* known = dynamic_cast<const BMError*>(&error)) return *known;
    // The engine raises only BMError; anything else is a fault of the agent, reported as one.
    return BMError(BMErrorCode::internalError, error.what());
}

}  // namespace

// A place among the plan replies being made: taken at most once, given back when the slot goes
// (once the reply has been encoded).
class RequestHandler::ReplySlot {
public:
    // Constructing a slot takes nothing: only take() waits for a place, so calls that carry no
    // plan never touch the semaphore.
    explicit ReplySlot(std::counting_semaphore<planRepliesAtOnce>& places) : m_places(places) {}
    // Gives a place back only if this slot took one, so each acquire is matched by exactly one
    // release.
    ~ReplySlot() {
        if (m_taken) m_places.release();
    }
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    // Calling it again is harmless, because a slot holds at most one place. When all
    // planRepliesAtOnce (4) places are held, a fifth plan reply blocks in acquire() until one of
    // those four slots is destroyed.
    void take() {
        if (m_taken) return;
        m_places.acquire();
        m_taken = true;
    }

private:
    // Owned by the handler, which outlives every slot made within one of its calls.
    std::counting_semaphore<planRepliesAtOnce>& m_places;
    bool m_taken = false;
};

// Only moves its arguments into place; the engine is held by reference and must outlive the
// handler.
RequestHandler::RequestHandler(AgentInfo agentInfo, SafetyGuard safety,
                               PermissionInspector permissions, Engine& engine,
                               std::optional<std::string> storageProblem)
    : m_agentInfo(std::move(agentInfo)),
      m_safety(std::move(safety)),
      m_permissions(std::move(permissions)),
      m_engine(engine),
      m_storageProblem(std::move(storageProblem)) {}

// Parses once, reads the header for the id and version, rejects a version mismatch, and otherwise
// decodes and dispatches the full request. Every branch ends in one encoded BMResponse, so no
// exception leaves this call.
std::string RequestHandler::handle(std::string_view data, const PeerIdentity& peer) const {
    const JSONDecoder decoder = BMCoding::decoder();

    // The document is read once; the header and the whole request are both taken from it.
    std::optional<Json> document;
    // Kept so that a body that is not JSON at all is still reported as "Malformed request: <parse
    // error>".
    std::string readFailure;
    try {
        document = readJson(data);
    } catch (const std::exception& error) {
        readFailure = error.what();
    }
    std::optional<Header> header;
    // Header decoding runs only on a parsed document; a failure here leaves the header absent
    // instead of ending the call.
    if (document) {
        try {
            header = decoder.fromJson<Header>(*document);
        } catch (const std::exception&) {
            // Not an object, an id that is no UUID, a version that is no integer: no header.
        }
    }
    // Without a readable id the client cannot match the reply to its request; the random id only
    // gives the reply a valid shape.
    const UUID replyID = header && header->id ? *header->id : UUID::random();

    // Declared before the response, so that a plan's place is given back once it is encoded.
    ReplySlot slot(m_planReplies);
    BMResponse response;
    // A version is checked only when one is sent. For example, a client sending 99 gets "Client
    // speaks protocol 99, agent speaks <agent's version>. Update Tidora." and its request is never
    // decoded.
    if (header && header->protocolVersion &&
        *header->protocolVersion != BMConstants::protocolVersion) {
        response = BMResponse(
            replyID, BMOutcome::failure(BMError(
                         BMErrorCode::unsupportedProtocolVersion,
                         "Client speaks protocol " + std::to_string(*header->protocolVersion) +
                             ", agent speaks " + std::to_string(BMConstants::protocolVersion) +
                             ". Update Tidora.")));
    } else {
        std::optional<BMRequest> request;
        // Starts as the parse error; if the JSON parsed but is no valid request, the decoder's
        // error replaces it.
        std::string failure = readFailure;
        if (document) {
            try {
                request = decoder.fromJson<BMRequest>(*document);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        // A decoded request is answered under its own id (request.id), not under replyID.
        if (request) {
            response = respond(*request, peer, slot);
        } else {
            response =
                BMResponse(replyID, BMOutcome::failure(BMError(BMErrorCode::invalidRequest,
                                                               "Malformed request: " + failure)));
        }
    }

    const JSONEncoder encoder = BMCoding::encoder(false);
    // The first attempt encodes the real reply; the fallback keeps the same id so the client can
    // still match it.
    try {
        return encoder.encode(response);
    } catch (const std::exception& error) {
        // A result JSON cannot hold (a path that is not UTF-8) is reported as a failure of the
        // call, so that the client does not take the agent for gone.
        try {
            return encoder.encode(BMResponse(
                response.id, BMOutcome::failure(BMError(
                                 BMErrorCode::internalError,
                                 std::string("Could not encode the reply: ") + error.what()))));
        } catch (const std::exception&) {
            // The only path that returns an empty reply, as the header promises.
            return {};
        }
    }
}

// The size check comes before any parsing, so a large request costs nothing here.
bool RequestHandler::isQuickCall(std::string_view data) {
    if (data.size() > quickRequestBytes) return false;
    try {
        const Json document = readJson(data);
        if (!document.isObject()) return false;
        const Json* method = document.find("method");
        // The method must be an object with exactly one key, and that key names the method. An
        // object with two keys, or a method given as a string, is not a quick call.
        if (method == nullptr || !method->isObject() || method->object().size() != 1) return false;
        const std::string& name = method->object().begin()->first;
        // Compares the key against the six case names in quickMethods.
        return std::find(quickMethods.begin(), quickMethods.end(), name) != quickMethods.end();
    } catch (const std::exception&) {
        return false;
    }
}

// The place taken through this slot is given back as soon as this function returns, when the local
// slot is destroyed.
BMResponse RequestHandler::respond(const BMRequest& request, const PeerIdentity& peer) const {
    ReplySlot slot(m_planReplies);
    return respond(request, peer, slot);
}

BMResponse RequestHandler::respond(const BMRequest& request, const PeerIdentity& peer,
                                   ReplySlot& slot) const {
    // Catches every std::exception; failureOf keeps BMErrors as they are and turns anything else
    // into internalError, so this overload never throws.
    try {
        return BMResponse(request.id, BMOutcome::success(result(request, peer, slot)));
    } catch (const std::exception& error) {
        return BMResponse(request.id, BMOutcome::failure(failureOf(error)));
    }
}

// Only the peer identity decides; the request's client field is never consulted.
void RequestHandler::appOnly(const PeerIdentity& peer, std::string_view action) {
    if (peer.isTidoraApp()) return;
    throw BMError(BMErrorCode::notPermitted, "Only Tidora.app can " + std::string(action) + ".");
}

// The application is never limited by the automation level; other callers are checked by the
// settings, which may refuse.
void RequestHandler::writable(const PeerIdentity& peer, const std::string& action) const {
    if (peer.isTidoraApp()) return;
    m_engine.settings().requireWritable(action);
}

// Setting a never rule is always allowed, since it only restricts cleaning; every other action is
// checked against the rule that currently decides for the path.
void RequestHandler::guardNeverRule(const std::string& path, PreferenceAction action) const {
    if (action == PreferenceAction::never) return;
    const PathVerdict verdict = m_safety.evaluate(path);
    // The guard's canonical form is used when it gives one, so a second spelling of the same
    // location finds the same rules.
    const std::string target = verdict.canonicalPath.value_or(path);
    // The rule that decides for the path: its own, or the nearest one above it. A client may not
    // lift a never rule, neither on its path nor by a rule below it that would outrank it.
    const std::optional<UserPreference> deciding =
        PlanLearning::preference(target, m_engine.rules().preferences());
    // Example: with "never" on a folder, a request to allow a file inside it finds that folder's
    // rule as the deciding one and is refused.
    if (deciding && deciding->action == PreferenceAction::never) {
        throw BMError(BMErrorCode::notPermitted,
                      "Only Tidora.app can lift a \"never clean\" rule.");
    }
}

// One call per method; each applies its caller rule, then hands the call to the engine's component
// that owns its topic.
struct RequestHandler::Dispatch {
    const RequestHandler& handler;
    const BMRequest& request;
    const PeerIdentity& peer;
    ReplySlot& slot;

    // Every handler reaches the engine through the RequestHandler that built this Dispatch.
    Engine& engine() const { return handler.m_engine; }
    void appOnly(std::string_view action) const { RequestHandler::appOnly(peer, action); }

    // No caller rule applies here: evaluating a path changes nothing.
    BMResult operator()(const BMMethod::EvaluatePath& m) const {
        return BMResult::PathVerdict{handler.m_safety.evaluate(m.path)};
    }
    // Options are validated before any walk starts. The callback takes a plan place only once the
    // walk is over, so scans sharing one walk do not hold places while waiting for it.
    BMResult operator()(const BMMethod::Scan& m) const {
        Scans& scans = engine().scans();
        scans.validate(m.options);
        return BMResult::Plan{scans.scan(m.options, nullptr, [this] { slot.take(); })};
    }
    BMResult operator()(const BMMethod::GetPlan& m) const {
        // Taken before the plan is read, so the copy and its encoding both count against the
        // limit.
        slot.take();
        return BMResult::Plan{engine().plans().plan(m.planID)};
    }
    BMResult operator()(const BMMethod::Clean& m) const {
        Cleaning& cleaning = engine().cleaning();
        // The application's cleans go through clean(); every other caller goes through
        // cleanForClient().
        if (peer.isTidoraApp())
            return BMResult::Operation{cleaning.clean(m.request, request.client)};
        return BMResult::Operation{cleaning.cleanForClient(m.request, request.client)};
    }
    BMResult operator()(const BMMethod::History& m) const {
        return BMResult::History{engine().cleaning().history(m.limit)};
    }
    BMResult operator()(const BMMethod::GetOperation& m) const {
        return BMResult::Operation{engine().cleaning().operation(m.operationID)};
    }
    BMResult operator()(const BMMethod::Undo& m) const {
        // Undo is open to any caller unless the automation level is read_only.
        handler.writable(peer, "undo");
        return BMResult::Operation{engine().cleaning().undo(m.operationID)};
    }
    BMResult operator()(const BMMethod::ListApps& m) const {
        return BMResult::Apps{engine().apps().listApps(m.options)};
    }
    BMResult operator()(const BMMethod::UninstallPlan& m) const {
        return BMResult::Plan{engine().apps().uninstallPlan(m.app)};
    }
    BMResult operator()(const BMMethod::SetPreference& m) const {
        // The application skips both checks, so it alone may lift a never rule.
        if (!peer.isTidoraApp()) {
            handler.writable(peer, "changing rules");
            handler.guardNeverRule(m.path, m.action);
        }
        return BMResult::Preference{engine().rules().setPreference(m.path, m.action, m.note)};
    }
    BMResult operator()(const BMMethod::RemovePreference& m) const {
        appOnly("remove rules");
        return BMResult::Preferences{engine().rules().removePreference(m.id)};
    }
    BMResult operator()(const BMMethod::LearnedPatterns& m) const {
        return BMResult::Learning{engine().rules().learnedPatterns(m.limit)};
    }
    BMResult operator()(const BMMethod::ForgetPattern& m) const {
        appOnly("forget learned patterns");
        return BMResult::Learning{engine().rules().forget(m.key)};
    }
    BMResult operator()(const BMMethod::SetAutomationSettings& m) const {
        appOnly("change automation permissions");
        return BMResult::AutomationSettings{engine().settings().setAutomationSettings(m.value)};
    }
    BMResult operator()(const BMMethod::RequestApproval& m) const {
        return BMResult::Approval{
            engine().approvals().requestApproval(m.request, m.title, m.note, request.client)};
    }
    BMResult operator()(const BMMethod::GetApproval& m) const {
        return BMResult::Approval{engine().approvals().approval(m.id, m.waitSeconds)};
    }
    BMResult operator()(const BMMethod::ResolveApproval& m) const {
        appOnly("approve or deny requests");
        return BMResult::Approval{engine().approvals().resolveApproval(m.id, m.approve)};
    }
    BMResult operator()(const BMMethod::DiskUsage& m) const {
        return BMResult::Usage{engine().diskUsage().usage(m.path)};
    }
    BMResult operator()(const BMMethod::StartScan& m) const {
        return BMResult::ScanProgress{engine().scans().startScan(m.options)};
    }
    BMResult operator()(const BMMethod::ScanProgress& m) const {
        return BMResult::ScanProgress{engine().scans().scanProgress(m.scanID)};
    }
    BMResult operator()(const BMMethod::RestoreQuarantined& m) const {
        // Restoring is subject to the automation level, while purging below is for the application
        // only.
        handler.writable(peer, "restoring");
        return BMResult::Quarantine{engine().quarantine().restore(m.items)};
    }
    BMResult operator()(const BMMethod::PurgeQuarantined& m) const {
        appOnly("delete quarantined items before their retention period is up");
        return BMResult::Quarantine{engine().quarantine().purge(m.items)};
    }
    BMResult operator()(const BMMethod::CleanProgress& m) const {
        return BMResult::CleanProgress{engine().cleaning().cleanProgress(m.planID)};
    }
    BMResult operator()(const BMMethod::SetCleaningSettings& m) const {
        appOnly("change cleaning settings");
        return BMResult::CleaningSettings{engine().settings().setCleaningSettings(m.value)};
    }
    BMResult operator()(const BMMethod::Ping&) const { return BMResult::Pong{handler.m_agentInfo}; }
    BMResult operator()(const BMMethod::Doctor&) const {
        return BMResult::Doctor{handler.makeDoctorReport()};
    }
    BMResult operator()(const BMMethod::ListRules&) const {
        return BMResult::Rules{engine().rules().listRules()};
    }
    BMResult operator()(const BMMethod::ListPreferences&) const {
        return BMResult::Preferences{engine().rules().preferences()};
    }
    BMResult operator()(const BMMethod::GetAutomationSettings&) const {
        return BMResult::AutomationSettings{engine().settings().automationSettings()};
    }
    BMResult operator()(const BMMethod::PendingApprovals&) const {
        return BMResult::Approvals{engine().approvals().pendingApprovals()};
    }
    BMResult operator()(const BMMethod::ListQuarantine&) const {
        return BMResult::Quarantine{engine().quarantine().items()};
    }
    BMResult operator()(const BMMethod::PurgeStatus&) const {
        return BMResult::PurgeStatus{engine().quarantine().purgeStatus()};
    }
    BMResult operator()(const BMMethod::GetCleaningSettings&) const {
        return BMResult::CleaningSettings{engine().settings().cleaningSettings()};
    }
    BMResult operator()(const BMMethod::ScheduleStatus&) const {
        return BMResult::ScheduleStatus{engine().automaticClean().scheduleStatus()};
    }
    // Answers with the schedule's status after starting the run.
    BMResult operator()(const BMMethod::RunScheduledClean&) const {
        appOnly("run the automatic clean");
        return BMResult::ScheduleStatus{engine().automaticClean().start()};
    }

    // The cloud methods, each served by an overload of RequestHandler::cloud.
    template <class Method>
    requires requires(const RequestHandler& handler, const Method& method,
                      const PeerIdentity& peer) {
        handler.cloud(method, peer);
    }
    // This template takes part only for method types that have a matching cloud overload, so
    // adding a cloud method needs just a new overload of cloud().
    BMResult operator()(const Method& method) const { return handler.cloud(method, peer); }
};

BMResult RequestHandler::result(const BMRequest& request, const PeerIdentity& peer,
                                ReplySlot& slot) const {
    // std::visit needs an operator() for every alternative of the method variant; a method with no
    // overload fails to compile instead of going unanswered.
    return std::visit(Dispatch{*this, request, peer, slot}, request.method.value);
}

}  // namespace tidora

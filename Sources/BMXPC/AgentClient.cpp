#include "BMXPC/AgentClient.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/RuntimeFolder.h"
#include "BMPlatform/SystemError.h"
#include "BMProtocol/Envelope.h"
#include "BMXPC/CodeSigning.h"

namespace tidora {

namespace {

// Replies hold plans and histories; anything beyond this is not a reply of ours.
constexpr std::size_t maxReplyBytes = std::size_t{1} << 30;

// A JSON text that began an object or array, or a string, and stopped before closing it.
bool endsMidValue(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // More closed than opened: damage, not a cut.
            if (--depth < 0) return false;
        }
    }
    return inString || depth > 0;
}

LocalConnection::Deadline deadlineAfter(double seconds) {
    // Beyond about 30 years a deadline means no deadline.
    if (!std::isfinite(seconds) || seconds > 1e9) return LocalConnection::Deadline::max();
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    return std::chrono::steady_clock::now() + wait;
}

// The time-out as the message gives it: whole seconds as "30s", a fraction as "0.5 s" (a fraction
// cut to whole seconds would read "0s").
std::string timeoutText(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e18)
        return seconds > 0 ? "9223372036854775807s" : "0s";
    if (seconds == std::trunc(seconds) || std::fabs(seconds) >= 1e6) {
        return std::to_string(static_cast<std::int64_t>(seconds)) + "s";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g s", seconds);
    return text;
}

}  // namespace

AgentClient::AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout)
    : m_serviceName(std::move(serviceName)),
      m_clientInfo(std::move(clientInfo)),
      m_timeout(timeout),
      m_peerRequirement(CodeSigning::peerRequirement(CodeSigning::currentTeamIdentifier())) {}

AgentClient::AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout,
                         std::filesystem::path socket)
    : AgentClient(std::move(serviceName), std::move(clientInfo), timeout) {
    m_socket = std::move(socket);
}

std::filesystem::path AgentClient::socketPath() const {
    return m_socket ? *m_socket : RuntimeFolder::socketPath(m_serviceName);
}

BMResult AgentClient::send(const BMMethod& method, std::optional<double> timeout) const {
    const double wait = timeout.value_or(m_timeout);
    const BMRequest request(method, m_clientInfo);
    std::string bytes;
    try {
        bytes = BMCoding::encoder(false).encode(request);
    } catch (const EncodingError& e) {
        throw BMError(BMErrorCode::invalidRequest,
                      std::string("Could not encode request: ") + e.what());
    }

    const auto unavailable = [&](const std::string& reason) {
        return BMError(BMErrorCode::agentUnavailable,
                       "Cannot reach the Tidora agent (" + m_serviceName + "): " + reason);
    };
    const auto timedOut = [&] {
        return BMError(BMErrorCode::timeout,
                       "The agent did not answer within " + timeoutText(wait));
    };

    std::optional<LocalConnection> connection;
    try {
        connection.emplace(connectLocal(socketPath()));
    } catch (const SystemError& e) {
        throw unavailable(errnoText(e.error()));
    } catch (const std::runtime_error& e) {
        throw unavailable(e.what());
    }
    try {
        if (connection->peer().uid != ::getuid())
            throw unavailable("the agent's socket is served by another user");
    } catch (const SystemError& e) {
        throw unavailable(errnoText(e.error()));
    }

    const LocalConnection::Deadline deadline = deadlineAfter(wait);
    int error = 0;
    if (!connection->writeAll(bytes, deadline, error)) {
        if (error == ETIMEDOUT) throw timedOut();
        throw unavailable(errnoText(error));
    }
    connection->shutdownWrite();
    auto reply = connection->readToEnd(maxReplyBytes, deadline);
    connection.reset();
    switch (reply.status) {
    case LocalConnection::ReadResult::Status::complete: break;
    case LocalConnection::ReadResult::Status::timedOut: throw timedOut();
    case LocalConnection::ReadResult::Status::tooLarge:
        throw BMError(BMErrorCode::invalidResponse,
                      "Could not decode agent response: the reply is too large.");
    case LocalConnection::ReadResult::Status::failed: throw unavailable(errnoText(reply.error));
    }
    // The agent always answers with something; nothing at all means it dropped the connection.
    if (reply.bytes.empty()) throw unavailable("the agent closed the connection without answering");

    BMResponse response;
    try {
        response = BMCoding::decoder().decode<BMResponse>(reply.bytes);
    } catch (const CodingError& e) {
        // The end of a reply is the end of the connection: an agent that died while writing leaves
        // a reply whose text stops mid-value, and it is the agent that failed, not its answer.
        if (endsMidValue(reply.bytes))
            throw unavailable("the agent closed the connection before its reply was complete");
        throw BMError(BMErrorCode::invalidResponse,
                      std::string("Could not decode agent response: ") + e.what());
    }
    if (const BMError* failure = response.outcome.error()) throw *failure;
    return *response.outcome.result();
}

double AgentClient::cleanTimeout(const CleanRequest& request) {
    bool toCloud = request.mode == CleanMode::cloud;
    if (request.actionOverrides) {
        for (const auto& [item, action] : *request.actionOverrides)
            toCloud = toCloud || action == ItemAction::cloud;
    }
    return toCloud ? 21'600.0 : 1'800.0;
}

double AgentClient::approvalTimeout(std::int64_t waitSeconds) {
    return static_cast<double>(waitSeconds) + 600.0;
}

std::optional<double> AgentClient::operationTimeout(const BMMethod& method) {
    using M = BMMethod;
    return std::visit(
        [](const auto& chosen) -> std::optional<double> {
            using Case = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Case, M::Clean>) return cleanTimeout(chosen.request);
            if constexpr (std::is_same_v<Case, M::GetApproval>)
                return approvalTimeout(chosen.waitSeconds);
            if constexpr (std::is_same_v<Case, M::Scan>) return 900.0;
            if constexpr (std::is_same_v<Case, M::Undo> ||
                          std::is_same_v<Case, M::CloudOffloadPlan>)
                return 600.0;
            if constexpr (std::is_same_v<Case, M::ListApps> ||
                          std::is_same_v<Case, M::UninstallPlan>)
                return 300.0;
            if constexpr (std::is_same_v<Case, M::ResolveApproval> ||
                          std::is_same_v<Case, M::DiskUsage> ||
                          std::is_same_v<Case, M::RestoreQuarantined> ||
                          std::is_same_v<Case, M::PurgeQuarantined>) {
                return 1'800.0;
            }
            if constexpr (std::is_same_v<Case, M::CloudList> ||
                          std::is_same_v<Case, M::CloudTrash> ||
                          std::is_same_v<Case, M::CloudDelete> ||
                          std::is_same_v<Case, M::CloudUndelete>) {
                return 120.0;
            }
            if constexpr (std::is_same_v<Case, M::CloudRestore>) return 21'600.0;
            return std::nullopt;
        },
        method.value);
}

BMResult AgentClient::sendWithOwnTimeout(const BMMethod& method) const {
    return send(method, operationTimeout(method));
}

BMError AgentClient::unexpectedResult() {
    return BMError(BMErrorCode::invalidResponse, "Agent returned an unexpected result type");
}

AgentInfo AgentClient::ping() const { return call(BMMethod::Ping{}); }

DoctorReport AgentClient::doctor() const { return call(BMMethod::Doctor{}); }

PathVerdict AgentClient::evaluatePath(std::string path) const {
    return call(BMMethod::EvaluatePath{std::move(path)});
}

std::vector<CleaningRule> AgentClient::rules() const { return call(BMMethod::ListRules{}); }

CleanPlan AgentClient::scan(ScanOptions options) const {
    return call(BMMethod::Scan{std::move(options)});
}

CleanPlan AgentClient::plan(std::string id) const { return call(BMMethod::GetPlan{std::move(id)}); }

OperationSummary AgentClient::clean(CleanRequest request) const {
    return call(BMMethod::Clean{std::move(request)});
}

std::vector<OperationSummary> AgentClient::history(std::int64_t limit) const {
    return call(BMMethod::History{limit});
}

OperationSummary AgentClient::operation(std::string id) const {
    return call(BMMethod::GetOperation{std::move(id)});
}

OperationSummary AgentClient::undo(std::string operationID) const {
    return call(BMMethod::Undo{std::move(operationID)});
}

std::vector<InstalledApp> AgentClient::apps(AppListOptions options) const {
    return call(BMMethod::ListApps{std::move(options)});
}

CleanPlan AgentClient::uninstallPlan(std::string app) const {
    return call(BMMethod::UninstallPlan{std::move(app)});
}

std::vector<UserPreference> AgentClient::preferences() const {
    return call(BMMethod::ListPreferences{});
}

UserPreference AgentClient::setPreference(std::string path, PreferenceAction action,
                                          std::optional<std::string> note) const {
    return call(BMMethod::SetPreference{std::move(path), action, std::move(note)});
}

std::vector<UserPreference> AgentClient::removePreference(std::string id) const {
    return call(BMMethod::RemovePreference{std::move(id)});
}

std::vector<LearnedPattern> AgentClient::learnedPatterns(std::int64_t limit) const {
    return call(BMMethod::LearnedPatterns{limit});
}

std::vector<LearnedPattern> AgentClient::forget(std::string patternKey) const {
    return call(BMMethod::ForgetPattern{std::move(patternKey)});
}

AutomationSettings AgentClient::automationSettings() const {
    return call(BMMethod::GetAutomationSettings{});
}

AutomationSettings AgentClient::setAutomationSettings(AutomationSettings settings) const {
    return call(BMMethod::SetAutomationSettings{std::move(settings)});
}

ApprovalRequest AgentClient::requestApproval(CleanRequest request, std::optional<std::string> title,
                                             std::optional<std::string> note) const {
    return call(BMMethod::RequestApproval{std::move(request), std::move(title), std::move(note)});
}

ApprovalRequest AgentClient::approval(std::string id, std::int64_t waitSeconds) const {
    return call(BMMethod::GetApproval{std::move(id), waitSeconds});
}

std::vector<ApprovalRequest> AgentClient::pendingApprovals() const {
    return call(BMMethod::PendingApprovals{});
}

ApprovalRequest AgentClient::resolveApproval(std::string id, bool approve) const {
    return call(BMMethod::ResolveApproval{std::move(id), approve});
}

UsageNode AgentClient::diskUsage(std::string path) const {
    return call(BMMethod::DiskUsage{std::move(path)});
}

ScanProgress AgentClient::startScan(ScanOptions options) const {
    return call(BMMethod::StartScan{std::move(options)});
}

ScanProgress AgentClient::scanProgress(std::string id) const {
    return call(BMMethod::ScanProgress{std::move(id)});
}

std::vector<QuarantinedItem> AgentClient::quarantine() const {
    return call(BMMethod::ListQuarantine{});
}

std::vector<QuarantinedItem> AgentClient::restoreQuarantined(
    std::vector<QuarantineReference> items) const {
    return call(BMMethod::RestoreQuarantined{std::move(items)});
}

std::vector<QuarantinedItem> AgentClient::purgeQuarantined(
    std::vector<QuarantineReference> items) const {
    return call(BMMethod::PurgeQuarantined{std::move(items)});
}

PurgeStatus AgentClient::purgeStatus() const { return call(BMMethod::PurgeStatus{}); }

CleanProgress AgentClient::cleanProgress(std::string planID) const {
    return call(BMMethod::CleanProgress{std::move(planID)});
}

CleaningSettings AgentClient::cleaningSettings() const {
    return call(BMMethod::GetCleaningSettings{});
}

CleaningSettings AgentClient::setCleaningSettings(CleaningSettings settings) const {
    return call(BMMethod::SetCleaningSettings{std::move(settings)});
}

ScheduleStatus AgentClient::scheduleStatus() const { return call(BMMethod::ScheduleStatus{}); }

ScheduleStatus AgentClient::runScheduledClean() const {
    return call(BMMethod::RunScheduledClean{});
}

CloudStatus AgentClient::cloudStatus() const { return call(BMMethod::CloudStatus{}); }

CloudSignInStarted AgentClient::cloudStartSignIn(std::string email) const {
    return call(BMMethod::CloudStartSignIn{std::move(email)});
}

CloudStatus AgentClient::cloudVerifySignIn(std::string email, std::string code) const {
    return call(BMMethod::CloudVerifySignIn{std::move(email), std::move(code)});
}

CloudStatus AgentClient::cloudSignOut() const { return call(BMMethod::CloudSignOut{}); }

std::vector<CloudItem> AgentClient::cloudList(std::optional<std::string> parentID) const {
    return call(BMMethod::CloudList{std::move(parentID)});
}

std::vector<CloudItem> AgentClient::cloudTrash() const { return call(BMMethod::CloudTrash{}); }

std::vector<CloudRestoreResult> AgentClient::cloudRestore(
    std::vector<std::string> itemIDs, std::optional<std::string> destination) const {
    return call(BMMethod::CloudRestore{std::move(itemIDs), std::move(destination)});
}

std::vector<CloudItem> AgentClient::cloudDelete(std::vector<std::string> itemIDs) const {
    return call(BMMethod::CloudDelete{std::move(itemIDs)});
}

std::vector<CloudItem> AgentClient::cloudUndelete(std::vector<std::string> itemIDs) const {
    return call(BMMethod::CloudUndelete{std::move(itemIDs)});
}

CleanPlan AgentClient::cloudOffloadPlan(std::vector<std::string> paths) const {
    return call(BMMethod::CloudOffloadPlan{std::move(paths)});
}

CloudSession AgentClient::cloudSession() const { return call(BMMethod::CloudSession{}); }

}  // namespace tidora

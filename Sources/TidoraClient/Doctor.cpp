/*
 * Builds the doctor report by asking the agent for its health, falling back to a local unreachable
 * finding, and also probes this process's own Full Disk Access. check fills the agent fields from
 * the answer; on a BMError it marks the agent unreachable with exactly one issue. lines then
 * renders that same Report as text.
 */
#include "TidoraClient/Doctor.h"

#include <stdexcept>

#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/PermissionInspector.h"
#include "TidoraClient/Ping.h"

namespace tidora::client::Doctor {

namespace {

std::string_view mark(bool good) { return good ? "\u2713" : "\u2717"; }

}  // namespace

DoctorIssue agentUnreachableIssue() {
    return DoctorIssue{
        "agent_unreachable", DoctorIssue::Severity::error,
        "The Tidora background agent is not running or not registered.",
        "Open Tidora.app and enable the background agent (Setup \u203a Background agent). If it "
        "says "
        "'requires approval', allow Tidora in System Settings \u203a General \u203a Login Items.",
        "open -a Tidora"};
}

Report check(const AgentClient& client, Report::CLIStatus cli) {
    Report report;
    report.cli = std::move(cli);
    // cli is set before the call, so it is in the report whether or not the agent answers.
    try {
        DoctorReport answer = client.call(BMMethod::Doctor{});
        // ok is the agent's own healthy flag; the client's own access does not change it.
        report.ok = answer.healthy;
        report.agent = {true, std::move(answer.agent), std::nullopt};
        report.permissions = std::move(answer.permissions);
        report.system = std::move(answer.system);
        report.issues = std::move(answer.issues);
    } catch (const BMError& error) {
        report.ok = false;
        report.agent = {false, std::nullopt, error};
        report.issues = {agentUnreachableIssue()};
    }
    return report;
}

PermissionState ownFullDiskAccess() {
    try {
        // Maps the inspector's three states one to one; unknown falls out of the switch to the
        // shared return below it.
        switch (PermissionInspector(HomeFolder::path()).fullDiskAccess().fullDiskAccess) {
        case PermissionInspector::State::granted: return PermissionState::granted;
        case PermissionInspector::State::denied: return PermissionState::denied;
        case PermissionInspector::State::unknown: break;
        }
        return PermissionState::unknown;
    } catch (const std::runtime_error&) {
        // Without a home folder there is nothing of it to probe.
        return PermissionState::unknown;
    }
}

std::vector<std::string> lines(const Report& report) {
    std::vector<std::string> out{"Tidora doctor"};
    // An agent without info shows as unreachable, whatever its reachable flag says.
    if (const auto& info = report.agent.info) {
        out.push_back("  \u2713 Agent       v" + info->version + " \u00b7 pid " +
                      std::to_string(info->pid) + " \u00b7 " + Ping::signing(*info));
    } else {
        out.emplace_back("  \u2717 Agent       unreachable");
    }
    // The Full Disk line shows only the agent's permissions; the client's own access in cli is not
    // printed here.
    if (const auto& permissions = report.permissions) {
        out.push_back("  " +
                      std::string(mark(permissions->fullDiskAccess == PermissionState::granted)) +
                      " Full Disk   " + std::string(permissions->fullDiskAccess.raw()));
    }
    for (const DoctorIssue& issue : report.issues) {
        // Errors get a cross, and any other severity gets an exclamation mark.
        const std::string issueMark =
            issue.severity == DoctorIssue::Severity::error ? "\u2717" : "!";
        out.push_back("  " + issueMark + " " + issue.message);
        if (issue.fix) out.push_back("      fix: " + *issue.fix);
        if (issue.command) out.push_back("      run: " + *issue.command);
    }
    out.emplace_back();
    // The verdict follows ok alone, not the number of issues listed.
    out.emplace_back(report.ok ? "All good." : "Action needed.");
    return out;
}

}  // namespace tidora::client::Doctor

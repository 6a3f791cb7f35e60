#pragma once
// The health check as a client shows it: the agent's report, or the finding that the agent cannot
// be reached, together with what the client sees of itself; and its text form.

#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/Health.h"
#include "BMXPC/AgentClient.h"

namespace tidora::client::Doctor {

struct Report {
    struct AgentStatus {
        bool reachable = false;
        // The agent's identity when it answered.
        std::optional<AgentInfo> info;
        // Why it did not.
        std::optional<BMError> error;

        static constexpr auto codingFields() {
            return FieldList{field("reachable", &AgentStatus::reachable),
                             field("info", &AgentStatus::info),
                             field("error", &AgentStatus::error)};
        }
    };

    // The client program itself.
    struct CLIStatus {
        std::string version;
        std::string executablePath;
        // This process's own access; the agent's verdict does not depend on it.
        PermissionState fullDiskAccess;

        static constexpr auto codingFields() {
            return FieldList{field("version", &CLIStatus::version),
                             field("executablePath", &CLIStatus::executablePath),
                             field("fullDiskAccess", &CLIStatus::fullDiskAccess)};
        }
    };

    // The agent's verdict; false when it was not reachable.
    bool ok = false;
    AgentStatus agent;
    // Absent when the agent was not reachable.
    std::optional<PermissionReport> permissions;
    std::optional<SystemInfo> system;
    std::vector<DoctorIssue> issues;
    CLIStatus cli;

    static constexpr auto codingFields() {
        return FieldList{field("ok", &Report::ok),
                         field("agent", &Report::agent),
                         field("permissions", &Report::permissions),
                         field("system", &Report::system),
                         field("issues", &Report::issues),
                         field("cli", &Report::cli)};
    }
};

// The issue that stands for an agent that did not answer the health check.
DoctorIssue agentUnreachableIssue();

// Asks the agent for its health report. An agent that cannot answer is a finding of the check,
// not a failure: never throws a BMError.
Report check(const AgentClient& client, Report::CLIStatus cli);

// The Full Disk Access of this process for the process's home folder; unknown without one.
PermissionState ownFullDiskAccess();

// "Tidora doctor", the agent and access lines, the issues with their fixes, an empty line and the
// verdict.
std::vector<std::string> lines(const Report& report);

}  // namespace tidora::client::Doctor

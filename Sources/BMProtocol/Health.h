#pragma once
// The health check: who the agent is (the answer to ping), the Full Disk Access probe's findings,
// the machine, and the doctor report with its overall verdict. The agent makes them; the tool and
// the application read them, and the tool also runs the probe itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

// Filled once at the agent's start-up.
struct AgentInfo {
    std::string version;
    std::int64_t protocolVersion = 0;
    std::int32_t pid = 0;
    Date startedAt;
    std::string executablePath;
    // Absent when the agent does not run from inside an application bundle.
    std::optional<std::string> bundlePath;
    // Absent when the agent's code signature has no team.
    std::optional<std::string> teamIdentifier;

    friend bool operator==(const AgentInfo&, const AgentInfo&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("version", &AgentInfo::version),
                         field("protocolVersion", &AgentInfo::protocolVersion),
                         field("pid", &AgentInfo::pid),
                         field("startedAt", &AgentInfo::startedAt),
                         field("executablePath", &AgentInfo::executablePath),
                         field("bundlePath", &AgentInfo::bundlePath),
                         field("teamIdentifier", &AgentInfo::teamIdentifier)};
    }
};

// The Full Disk Access state; unknown is the undetermined one.
struct PermissionStateCases {
    enum Value : int { granted, denied, unknown };
    static constexpr std::array<std::string_view, 3> raws{"granted", "denied", "unknown"};
    static constexpr std::string_view typeName = "PermissionState";
};
using PermissionState = RawEnum<PermissionStateCases>;

// One attempt to read a protected location.
struct PermissionProbe {
    struct ResultCases {
        enum Value : int { readable, denied, missing, error };
        static constexpr std::array<std::string_view, 4> raws{"readable", "denied", "missing",
                                                              "error"};
        static constexpr std::string_view typeName = "Result";
    };
    using Result = RawEnum<ResultCases>;

    std::string path;
    Result result;
    // For example the system's error text.
    std::optional<std::string> detail;

    friend bool operator==(const PermissionProbe&, const PermissionProbe&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("path", &PermissionProbe::path),
                         field("result", &PermissionProbe::result),
                         field("detail", &PermissionProbe::detail)};
    }
};

struct PermissionReport {
    // Stored as given; aggregate() is how the probe computes it.
    PermissionState fullDiskAccess;
    // In the order tried.
    std::vector<PermissionProbe> probes;

    // granted when any probe was readable (whatever the others say), else denied when any was
    // denied, else unknown (only missing and error results, or no probes).
    static PermissionState aggregate(const std::vector<PermissionProbe>& probes);

    friend bool operator==(const PermissionReport&, const PermissionReport&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("fullDiskAccess", &PermissionReport::fullDiskAccess),
                         field("probes", &PermissionReport::probes)};
    }
};

struct SystemInfo {
    std::string osVersion;
    // The hardware architecture's name.
    std::string architecture;
    std::string homeDirectory;

    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("osVersion", &SystemInfo::osVersion),
                         field("architecture", &SystemInfo::architecture),
                         field("homeDirectory", &SystemInfo::homeDirectory)};
    }
};

// One finding of the health check and how to fix it.
struct DoctorIssue {
    struct SeverityCases {
        enum Value : int { error, warning };
        static constexpr std::array<std::string_view, 2> raws{"error", "warning"};
        static constexpr std::string_view typeName = "Severity";
    };
    using Severity = RawEnum<SeverityCases>;

    // A snake_case identifier of the finding.
    std::string code;
    Severity severity;
    // Sentences shown to the user.
    std::string message;
    std::optional<std::string> fix;
    // A command line that helps fix it.
    std::optional<std::string> command;

    friend bool operator==(const DoctorIssue&, const DoctorIssue&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("code", &DoctorIssue::code),
                         field("severity", &DoctorIssue::severity),
                         field("message", &DoctorIssue::message), field("fix", &DoctorIssue::fix),
                         field("command", &DoctorIssue::command)};
    }
};

// healthy is computed by make() and otherwise stored: a decoded report keeps the sender's verdict.
struct DoctorReport {
    bool healthy = false;
    AgentInfo agent;
    // The Full Disk Access state seen by the agent.
    PermissionReport permissions;
    SystemInfo system;
    // In the order found.
    std::vector<DoctorIssue> issues;

    // healthy exactly when no issue is an error; warnings never make a report unhealthy.
    static DoctorReport make(AgentInfo agent, PermissionReport permissions, SystemInfo system,
                             std::vector<DoctorIssue> issues);

    friend bool operator==(const DoctorReport&, const DoctorReport&) = default;

    static constexpr auto codingFields() {
        return FieldList{
            field("healthy", &DoctorReport::healthy), field("agent", &DoctorReport::agent),
            field("permissions", &DoctorReport::permissions),
            field("system", &DoctorReport::system), field("issues", &DoctorReport::issues)};
    }
};

// Coded once, in Health.cpp (see Coder.h).
extern template struct RecordCoder<AgentInfo>;
extern template struct RecordCoder<PermissionProbe>;
extern template struct RecordCoder<PermissionReport>;
extern template struct RecordCoder<SystemInfo>;
extern template struct RecordCoder<DoctorIssue>;
extern template struct RecordCoder<DoctorReport>;

}  // namespace tidora

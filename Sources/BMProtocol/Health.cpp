/*
 * Derives the Full Disk Access verdict from probe results and the doctor report's health from its
 * issues, and compiles the health records' coders once.
 */
#include "BMProtocol/Health.h"

#include <algorithm>
#include <utility>

namespace tidora {

PermissionState PermissionReport::aggregate(const std::vector<PermissionProbe>& probes) {
    const auto any = [&](PermissionProbe::Result result) {
        return std::ranges::any_of(
            probes, [&](const PermissionProbe& probe) { return probe.result == result; });
    };
    // One readable location proves the access, whatever the other probes met.
    if (any(PermissionProbe::Result::readable)) return PermissionState::granted;
    // Without a readable probe, one denial decides; otherwise, including with no probes at all,
    // the state stays unknown.
    if (any(PermissionProbe::Result::denied)) return PermissionState::denied;
    return PermissionState::unknown;
}

DoctorReport DoctorReport::make(AgentInfo agent, PermissionReport permissions, SystemInfo system,
                                std::vector<DoctorIssue> issues) {
    // An empty issue list yields healthy; two warnings and no error also give true.
    const bool healthy = std::ranges::none_of(issues, [](const DoctorIssue& issue) {
        return issue.severity == DoctorIssue::Severity::error;
    });
    // The other parts are moved in unchanged.
    return DoctorReport{healthy, std::move(agent), std::move(permissions), std::move(system),
                        std::move(issues)};
}

template struct RecordCoder<AgentInfo>;
template struct RecordCoder<PermissionProbe>;
template struct RecordCoder<PermissionReport>;
template struct RecordCoder<SystemInfo>;
template struct RecordCoder<DoctorIssue>;
template struct RecordCoder<DoctorReport>;

}  // namespace tidora

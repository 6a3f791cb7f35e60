// The health report and the test that recognises the cloud drive's extension as a caller.

#include "BMEngine/RequestHandler.h"

#include <sys/utsname.h>

#include <cstring>

#include "BMCoding/Unicode.h"
#include "BMProtocol/CloudConstants.h"

namespace tidora {

namespace {

// The text of a fixed-size field of the kernel's name record: up to its first zero byte; bytes
// that are not UTF-8 become U+FFFD.
std::string kernelField(const char* field, std::size_t size) {
    const std::string raw(field, ::strnlen(field, size));
    if (Unicode::isValidUTF8(raw)) return raw;
    std::string repaired;
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) < 0x80) {
            repaired.push_back(c);
        } else {
            repaired += "\uFFFD";
        }
    }
    return repaired;
}

SystemInfo systemInfo(const std::string& home) {
    SystemInfo info;
    info.homeDirectory = home;
    utsname names{};
    if (::uname(&names) == 0) {
        // The kernel's name and release stand for the operating-system version on this system.
        info.osVersion = kernelField(names.sysname, sizeof names.sysname) + " " +
                         kernelField(names.release, sizeof names.release);
        info.architecture = kernelField(names.machine, sizeof names.machine);
    }
    return info;
}

// The probe's findings as the protocol reports them.
PermissionReport permissionReport(const PermissionInspector::Report& found) {
    std::vector<PermissionProbe> probes;
    for (const PermissionInspector::Probe& probe : found.probes) {
        PermissionProbe::Result result = PermissionProbe::Result::error;
        switch (probe.result) {
        case PermissionInspector::Probe::Result::readable:
            result = PermissionProbe::Result::readable;
            break;
        case PermissionInspector::Probe::Result::denied:
            result = PermissionProbe::Result::denied;
            break;
        case PermissionInspector::Probe::Result::missing:
            result = PermissionProbe::Result::missing;
            break;
        case PermissionInspector::Probe::Result::error:
            result = PermissionProbe::Result::error;
            break;
        }
        probes.push_back(PermissionProbe{probe.path, result, probe.detail});
    }
    const PermissionState state = PermissionReport::aggregate(probes);
    return PermissionReport{state, std::move(probes)};
}

}  // namespace

DoctorReport RequestHandler::makeDoctorReport() const {
    const PermissionReport permissions = permissionReport(m_permissions.fullDiskAccess());

    std::vector<DoctorIssue> issues;
    if (permissions.fullDiskAccess == PermissionState::denied) {
        issues.push_back(
            {"full_disk_access_missing", DoctorIssue::Severity::error,
             "Tidora does not have Full Disk Access, so it cannot see most caches and leftovers.",
             "Open System Settings \u203a Privacy & Security \u203a Full Disk Access and enable "
             "Tidora.",
             "tidora doctor --open-settings"});
    } else if (permissions.fullDiskAccess == PermissionState::unknown) {
        issues.push_back(
            {"full_disk_access_unknown", DoctorIssue::Severity::warning,
             "Could not determine Full Disk Access (no probe location exists on this Mac).",
             "Make sure Tidora is enabled in System Settings \u203a Privacy & Security \u203a Full "
             "Disk Access.",
             std::nullopt});
    }
    // The history as it is now: damaged or made read-only while the agent runs, it refuses every
    // real clean just as one that never opened.
    if (const auto problem =
            m_storageProblem ? m_storageProblem : m_engine.cleaning().historyProblem()) {
        // Every real clean is refused without the history: an error, never "All good".
        issues.push_back({"history_unavailable", DoctorIssue::Severity::error,
                          "History database unavailable, so undo is disabled: " + *problem,
                          std::nullopt, std::nullopt});
    }
    for (const Quarantine::UnrecordedFolder& folder : m_engine.quarantine().unrecordedFolders()) {
        // Never purged silently: the user decides what becomes of it.
        issues.push_back(
            {"quarantine_unrecorded", DoctorIssue::Severity::warning,
             "The quarantine folder " + folder.path + " (" + std::to_string(folder.bytes) +
                 " bytes) is not in the history: its items cannot be restored or purged by Tidora "
                 "and stay where they are.",
             "Put back what you need from that folder yourself, then delete it.", std::nullopt});
    }
    if (!m_agentInfo.teamIdentifier) {
        issues.push_back({"agent_unsigned", DoctorIssue::Severity::warning,
                          "Development build: the agent is ad-hoc signed, so client code-signing "
                          "checks are disabled.",
                          std::nullopt, std::nullopt});
    }
    return DoctorReport::make(m_agentInfo, permissions, systemInfo(m_safety.policy().home()),
                              std::move(issues));
}

bool RequestHandler::isDriveExtension(const PeerIdentity& peer,
                                      const std::optional<std::string>& agentTeam) {
    if (peer.signingIdentifier != CloudConstants::extensionBundleIdentifier) return false;
    if (!agentTeam || agentTeam->empty()) return true;
    return peer.teamID == agentTeam;
}

}  // namespace tidora

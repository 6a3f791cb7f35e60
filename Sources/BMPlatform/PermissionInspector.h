#pragma once
// The Full Disk Access probe: tries three locations of the home folder that only a process with
// Full Disk Access may read and reports what it met. The agent runs it for its health report and
// the command line tool runs the same code in its own process. On a Linux home these locations
// usually do not exist, so the state found there is "unknown".

#include <string>

#include "BMProtocol/Health.h"

namespace tidora {

class PermissionInspector {
public:
    explicit PermissionInspector(std::string home) : m_home(std::move(home)) {}

    const std::string& home() const { return m_home; }

    // Probes, in this order, the privacy database (opened read-only), the Safari folder and the
    // Mail folder (opened, one entry read), and aggregates them. Reads nothing else, keeps nothing
    // open, never fails. Blocking file-system work on the caller's thread.
    PermissionReport fullDiskAccess() const;

    // The probe of an access that failed with the errno `error`: denied for EPERM and EACCES,
    // missing for ENOENT and ENOTDIR, otherwise error with the system's text as its detail.
    static PermissionProbe failedProbe(std::string path, int error);

private:
    PermissionProbe probeFile(std::string path) const;
    PermissionProbe probeFolder(std::string path) const;

    std::string m_home;
};

}  // namespace tidora

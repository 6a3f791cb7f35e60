#pragma once
// The Full Disk Access probe. On this system no such gate stands between a process and the files
// of its own user: what can stand in the way is the home folder's own permissions or a sandbox. So
// the probe lists the home folder: access is granted when that works, denied when the system
// refuses it (EACCES, EPERM), and unknown otherwise. The agent runs it for its health report and
// the command-line tool runs the same code in its own process; both turn the answer into the
// protocol's records.

#include <optional>
#include <string>
#include <vector>

namespace tidora {

class PermissionInspector {
public:
    enum class State { granted, denied, unknown };

    // One attempt to read a location.
    struct Probe {
        enum class Result { readable, denied, missing, error };
        std::string path;
        Result result = Result::error;
        // The system's text of an error.
        std::optional<std::string> detail;

        friend bool operator==(const Probe&, const Probe&) = default;
    };

    struct Report {
        State fullDiskAccess = State::unknown;
        // In the order tried.
        std::vector<Probe> probes;
    };

    explicit PermissionInspector(std::string home) : m_home(std::move(home)) {}

    const std::string& home() const { return m_home; }

    // Opens the home folder and reads one entry of it. Reads nothing else, keeps nothing open,
    // never fails. Blocking file-system work on the caller's thread.
    Report fullDiskAccess() const;

    // The probe of an access that failed with the errno `error`: denied for EPERM and EACCES,
    // missing for ENOENT and ENOTDIR, otherwise error with the system's text as its detail.
    static Probe failedProbe(std::string path, int error);

private:
    std::string m_home;
};

}  // namespace tidora

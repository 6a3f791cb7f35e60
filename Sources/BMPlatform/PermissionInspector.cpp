/*
 * Decides Full Disk Access from a single listing of the home folder. A readable listing means
 * granted, a refusal means denied, and a missing folder or any other error leaves the state
 * unknown. failedProbe sorts errno values into probe results and is static, so other callers can
 * sort their own failures the same way.
 */
#include "BMPlatform/PermissionInspector.h"

#include <string>
#include <utility>
#include <vector>

#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

PermissionInspector::Probe probeFolder(std::string path) {
    // A complete listing, even an empty one, proves the folder can be read.
    std::vector<std::string> names;
    // Any nonzero errno from the listing is sorted by failedProbe; the listed names themselves are
    // discarded.
    if (const int error = Directory::listNames(path, names); error != 0) {
        return PermissionInspector::failedProbe(std::move(path), error);
    }
    return {std::move(path), PermissionInspector::Probe::Result::readable, {}};
}

}  // namespace

PermissionInspector::Report PermissionInspector::fullDiskAccess() const {
    Probe home = probeFolder(m_home);
    State state = State::unknown;
    if (home.result == Probe::Result::readable) state = State::granted;
    if (home.result == Probe::Result::denied) state = State::denied;
    // The report holds exactly this one probe.
    return Report{state, {std::move(home)}};
}

PermissionInspector::Probe PermissionInspector::failedProbe(std::string path, int error) {
    switch (error) {
    case EPERM:
    case EACCES: return {std::move(path), Probe::Result::denied, std::nullopt};
    case ENOENT:
    case ENOTDIR: return {std::move(path), Probe::Result::missing, std::nullopt};
    default: return {std::move(path), Probe::Result::error, errnoText(error)};
    }
}

}  // namespace tidora

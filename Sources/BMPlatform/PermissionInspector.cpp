#include "BMPlatform/PermissionInspector.h"

#include <dirent.h>

#include <cerrno>
#include <utility>

#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

PermissionInspector::Probe probeFolder(std::string path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return PermissionInspector::failedProbe(std::move(path), errno);
    errno = 0;
    const dirent* entry = ::readdir(folder);
    const int error = errno;
    ::closedir(folder);
    // An entry, or the end of an empty listing, proves the folder can be read.
    if (entry != nullptr || error == 0) return {std::move(path), PermissionInspector::Probe::Result::readable, {}};
    return PermissionInspector::failedProbe(std::move(path), error);
}

}  // namespace

PermissionInspector::Report PermissionInspector::fullDiskAccess() const {
    Probe home = probeFolder(m_home);
    State state = State::unknown;
    if (home.result == Probe::Result::readable) state = State::granted;
    if (home.result == Probe::Result::denied) state = State::denied;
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

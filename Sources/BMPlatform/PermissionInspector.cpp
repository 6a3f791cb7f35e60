#include "BMPlatform/PermissionInspector.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "BMPlatform/SystemError.h"

namespace tidora {

PermissionReport PermissionInspector::fullDiskAccess() const {
    std::vector<PermissionProbe> probes;
    probes.push_back(probeFile(m_home + "/Library/Application Support/com.apple.TCC/TCC.db"));
    probes.push_back(probeFolder(m_home + "/Library/Safari"));
    probes.push_back(probeFolder(m_home + "/Library/Mail"));
    const PermissionState state = PermissionReport::aggregate(probes);
    return PermissionReport{state, std::move(probes)};
}

PermissionProbe PermissionInspector::failedProbe(std::string path, int error) {
    switch (error) {
    case EPERM:
    case EACCES: return PermissionProbe{std::move(path), PermissionProbe::Result::denied, std::nullopt};
    case ENOENT:
    case ENOTDIR: return PermissionProbe{std::move(path), PermissionProbe::Result::missing, std::nullopt};
    default: return PermissionProbe{std::move(path), PermissionProbe::Result::error, errnoText(error)};
    }
}

PermissionProbe PermissionInspector::probeFile(std::string path) const {
    // Non-blocking, so that a pipe planted at the path cannot hold the probe forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failedProbe(std::move(path), errno);
    ::close(fd);
    return PermissionProbe{std::move(path), PermissionProbe::Result::readable, std::nullopt};
}

PermissionProbe PermissionInspector::probeFolder(std::string path) const {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return failedProbe(std::move(path), errno);
    errno = 0;
    const dirent* entry = ::readdir(folder);
    const int error = errno;
    ::closedir(folder);
    // An entry, or the end of an empty listing, proves the folder can be read.
    if (entry != nullptr || error == 0) {
        return PermissionProbe{std::move(path), PermissionProbe::Result::readable, std::nullopt};
    }
    return failedProbe(std::move(path), error);
}

}  // namespace tidora

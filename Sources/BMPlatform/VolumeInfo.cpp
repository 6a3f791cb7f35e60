#include "BMPlatform/VolumeInfo.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>
#include <system_error>

namespace tidora {

namespace {

std::int64_t bytes(unsigned long long blocks, unsigned long fragment) {
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (fragment != 0 && blocks > limit / fragment) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * fragment);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The label whose link leads to the block device `device`.
std::optional<std::string> labelOf(dev_t device, const std::filesystem::path& labels) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(labels, error), end; !error && it != end; it.increment(error)) {
        struct stat target {};
        if (::stat(it->path().c_str(), &target) != 0 || !S_ISBLK(target.st_mode)) continue;
        if (target.st_rdev == device) return VolumeInfo::unescapedLabel(it->path().filename().string());
    }
    return std::nullopt;
}

}  // namespace

std::optional<VolumeInfo> VolumeInfo::of(const std::filesystem::path& path, const std::filesystem::path& labels) {
    struct statvfs facts {};
    if (::statvfs(path.c_str(), &facts) != 0) return std::nullopt;
    VolumeInfo info;
    info.totalCapacity = bytes(facts.f_blocks, facts.f_frsize);
    info.availableCapacity = bytes(facts.f_bavail, facts.f_frsize);
    struct stat folder {};
    if (::stat(path.c_str(), &folder) == 0) info.name = labelOf(folder.st_dev, labels);
    return info;
}

std::string VolumeInfo::unescapedLabel(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int high = hexDigit(name[i + 2]);
            const int low = hexDigit(name[i + 3]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

}  // namespace tidora

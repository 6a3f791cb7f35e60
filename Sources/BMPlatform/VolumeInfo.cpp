/*
 * Gathers one volume's facts for a path. statvfs gives the sizes. The folder's device number then
 * leads to a label, asked first of the file system by ioctl and else looked up among the label
 * links, and to the mount point, found by climbing parents while they stay on that device. A path
 * statvfs cannot read yields nothing; one whose status cannot be read keeps only its sizes.
 */
#include "BMPlatform/VolumeInfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "BMCoding/PathText.h"
#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

std::int64_t bytes(unsigned long long blocks, unsigned long fragment) {
    const unsigned long long limit =
        static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Saturates at the largest int64 instead of overflowing: with a fragment of 4096, any block
    // count above max/4096 gives max. A fragment of zero gives 0.
    if (fragment != 0 && blocks > limit / fragment) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * fragment);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The label the file system itself keeps; nothing when it keeps none or cannot be asked.
std::optional<std::string> ownLabel(const std::filesystem::path& path) {
    const Directory::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    // One zeroed byte beyond FSLABEL_MAX keeps the copied label terminated.
    std::array<char, FSLABEL_MAX + 1> label{};
    // An empty label counts as none, so the caller goes on to the label links.
    if (::ioctl(fd.get(), FS_IOC_GETFSLABEL, label.data()) != 0 || label[0] == '\0')
        return std::nullopt;
    return std::string(label.data());
}

// The label whose link leads to the block device `device`.
std::optional<std::string> listedLabel(dev_t device, const std::filesystem::path& labels) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(labels, error), end; !error && it != end;
         it.increment(error)) {
        struct stat target {};
        // stat follows each link to its device node; an entry that cannot be reached or is not a
        // block device is skipped.
        if (::stat(it->path().c_str(), &target) != 0 || !S_ISBLK(target.st_mode)) continue;
        if (target.st_rdev == device)
            return VolumeInfo::unescapedLabel(it->path().filename().string());
    }
    return std::nullopt;
}

// The highest folder above `resolved` (an absolute path without links) on the device `device`.
std::string mountPointOf(const std::string& resolved, dev_t device) {
    std::string mountPoint = resolved;
    while (mountPoint != "/") {
        std::string parent(PathText::parent(mountPoint));
        if (parent.empty()) parent = "/";
        const auto status = Directory::targetStatus(parent);
        // Climbing stops at the first parent on another device, which is the mount boundary, or
        // whose status cannot be read. For example, /home/u/docs on a file system mounted at /home
        // climbs to /home.
        if (!status || status->st_dev != device) break;
        mountPoint = std::move(parent);
    }
    return mountPoint;
}

}  // namespace

std::optional<VolumeInfo> VolumeInfo::of(const std::filesystem::path& path,
                                         const std::filesystem::path& labels) {
    struct statvfs facts {};
    if (::statvfs(path.c_str(), &facts) != 0) return std::nullopt;
    VolumeInfo info;
    info.totalCapacity = bytes(facts.f_blocks, facts.f_frsize);
    info.availableCapacity = bytes(facts.f_bavail, facts.f_frsize);
    // realpath allocates the resolved path and unique_ptr hands it back to free. When resolving
    // fails, mountPoint keeps its default "/".
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    const auto folder = Directory::targetStatus(path.string());
    if (!folder) return info;
    info.name = ownLabel(path);
    if (!info.name) info.name = listedLabel(folder->st_dev, labels);
    if (resolved) info.mountPoint = mountPointOf(resolved.get(), folder->st_dev);
    return info;
}

std::string VolumeInfo::displayName() const { return name ? *name : mountPointName(mountPoint); }

std::string VolumeInfo::mountPointName(std::string_view mountPoint) {
    std::string last(PathText::lastComponent(PathText::trimmed(mountPoint)));
    if (last.empty() || last == "/") return "/";
    if (last[0] >= 'a' && last[0] <= 'z') last[0] = static_cast<char>(last[0] - 'a' + 'A');
    return last;
}

std::string VolumeInfo::unescapedLabel(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // An escape takes four characters: "\x20" becomes one space byte, and i skips the three
        // after the backslash. A backslash without two hex digits after "x", such as "\xZZ", is
        // copied as it stands.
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

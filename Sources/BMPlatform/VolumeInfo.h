#pragma once
// Stand-in for the volume facts the platform reads from a folder's address: the capacity of the
// file system that holds the folder, what of it is available, and the volume's name. Here the
// capacity comes from statvfs; the name is the file system's label, asked of the file system itself
// (the FS_IOC_GETFSLABEL ioctl, which ext4, btrfs, xfs and f2fs answer) or else found among the
// labels the system's device manager lists (/dev/disk/by-label, each entry a link to its device);
// a volume without a label goes by the name of the folder it is mounted on.
//
// What it cannot do as the platform does: there is no separate figure for "available for
// important usage" (purgeable space does not exist here); the space an ordinary user may still
// fill stands in for it. A file system without a label (most network and virtual ones) has no
// label of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tidora {

struct VolumeInfo {
    // The file system's label.
    std::optional<std::string> name;
    // Bytes.
    std::int64_t totalCapacity = 0;
    std::int64_t availableCapacity = 0;
    // The folder the file system is mounted on: the highest folder above the path on the same
    // device.
    std::string mountPoint = "/";

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;

    // The volume holding `path`; nothing when the file system cannot be asked. `labels` is the
    // folder of label links (tests give their own).
    static std::optional<VolumeInfo> of(const std::filesystem::path& path,
                                        const std::filesystem::path& labels = "/dev/disk/by-label");

    // The name to show: the label, else the name of the mount point.
    std::string displayName() const;
    // The name a mount point goes by: "/" for the root, else its last component with a lower-case
    // ASCII first letter made upper-case ("/home" -> "Home", "/mnt/usb-disk" -> "Usb-disk").
    static std::string mountPointName(std::string_view mountPoint);

    // A label as the device manager writes it into a link's name, with "\xHH" escapes undone
    // ("My\x20Disk" -> "My Disk").
    static std::string unescapedLabel(std::string_view name);
};

}  // namespace tidora

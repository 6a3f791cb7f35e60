#pragma once
// Stand-in for the volume facts the platform reads from a folder's address: the capacity of the
// file system that holds the folder, what of it is available, and the volume's name. Here the
// capacity comes from statvfs and the name from the file system's label, as the system's device
// manager lists labels (/dev/disk/by-label, each entry a link to its device).
//
// What it cannot do as the platform does: there is no separate figure for "available for
// important usage" (purgeable space does not exist here); the space an ordinary user may still
// fill stands in for it. A file system without a label (most network and virtual ones) has no name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tidora {

struct VolumeInfo {
    std::optional<std::string> name;
    // Bytes.
    std::int64_t totalCapacity = 0;
    std::int64_t availableCapacity = 0;

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;

    // The volume holding `path`; nothing when the file system cannot be asked. `labels` is the
    // folder of label links (tests give their own).
    static std::optional<VolumeInfo> of(const std::filesystem::path& path,
                                        const std::filesystem::path& labels = "/dev/disk/by-label");

    // A label as the device manager writes it into a link's name, with "\xHH" escapes undone
    // ("My\x20Disk" -> "My Disk").
    static std::string unescapedLabel(std::string_view name);
};

}  // namespace tidora

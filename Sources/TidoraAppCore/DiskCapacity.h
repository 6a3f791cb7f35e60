#pragma once
// The capacity of the volume that holds the user's home folder, as the clean-up model keeps it and
// the start screen shows it.

#include <cstdint>
#include <optional>
#include <string>

#include "BMPlatform/VolumeInfo.h"

namespace tidora::app {

struct DiskCapacity {
    // The volume's name: the file system's label, else the name of the folder it is mounted on
    // ("Home" for /home, "/" for the root).
    std::string name;
    std::int64_t total = 0;
    // What remains available to the user.
    std::int64_t available = 0;

    friend bool operator==(const DiskCapacity&, const DiskCapacity&) = default;

    // The home folder's volume; nothing when it cannot be read.
    static std::optional<DiskCapacity> current();
    // The capacity the volume facts give; nothing without facts or with a total of 0.
    static std::optional<DiskCapacity> from(const std::optional<VolumeInfo>& volume);
};

}  // namespace tidora::app

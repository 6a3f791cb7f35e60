#include "TidoraAppCore/DiskCapacity.h"

#include <stdexcept>

#include "BMPlatform/HomeFolder.h"

namespace tidora::app {

std::optional<DiskCapacity> DiskCapacity::current() {
    try {
        return from(VolumeInfo::of(HomeFolder::path()));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<DiskCapacity> DiskCapacity::from(const std::optional<VolumeInfo>& volume) {
    // A file system that reports no blocks has no total to show.
    if (!volume || volume->totalCapacity <= 0) return std::nullopt;
    return DiskCapacity{.name = volume->displayName(),
                        .total = volume->totalCapacity,
                        .available = volume->availableCapacity};
}

}  // namespace tidora::app

#pragma once
// Stand-in for two facts the original platform keeps about an application bundle: the date the
// system recorded for its last use (file metadata index) and the team identifier of its code
// signature. The application inventory reads both for every bundle it describes.
//
// On this system neither exists: both functions answer nothing, always. No date is invented (not
// from atime either) and no signature is read.

#include <optional>
#include <string>

#include "BMCoding/Date.h"

namespace tidora::AppMetadata {

// The last-used date of the bundle at `bundlePath`: always absent here.
std::optional<Date> lastUsedDate(const std::string& bundlePath);

// The team identifier of the bundle's code signature: always absent here.
std::optional<std::string> teamIdentifier(const std::string& bundlePath);

}  // namespace tidora::AppMetadata

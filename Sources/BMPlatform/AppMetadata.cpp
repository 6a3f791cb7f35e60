/*
 * Both lookups ignore the bundle path and answer nothing on every call.
 */
#include "BMPlatform/AppMetadata.h"

namespace tidora::AppMetadata {

std::optional<Date> lastUsedDate(const std::string&) { return std::nullopt; }

std::optional<std::string> teamIdentifier(const std::string&) { return std::nullopt; }

}  // namespace tidora::AppMetadata

#pragma once
// The cloud drive's names and the stored-path form by which an operation record remembers an item
// that was moved to the drive ("cloud:" followed by the cloud item's id).

#include <optional>
#include <string>
#include <string_view>

namespace tidora::CloudConstants {

// Used when the agent's BM_CLOUD_URL is unset or does not parse as an address.
inline constexpr std::string_view defaultServiceURL = "https://drive.tidora.app";
inline constexpr std::string_view domainIdentifier = "tddrive";
inline constexpr std::string_view domainDisplayName = "tdDrive";
inline constexpr std::string_view extensionBundleIdentifier = "com.tidora.app.fileprovider";
inline constexpr std::string_view storedPathPrefix = "cloud:";

// "cloud:" followed by the id, unchanged and unvalidated.
inline std::string storedPath(std::string_view itemID) {
    return std::string(storedPathPrefix) + std::string(itemID);
}

// The id after a leading "cloud:" (case-sensitive); absent when there is no such prefix or no id.
inline std::optional<std::string> itemID(std::string_view storedPath) {
    if (!storedPath.starts_with(storedPathPrefix)) return std::nullopt;
    const std::string_view id = storedPath.substr(storedPathPrefix.size());
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

}  // namespace tidora::CloudConstants

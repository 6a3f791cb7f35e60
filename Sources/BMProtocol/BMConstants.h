#pragma once
// The product's identities, named once for every deliverable.

#include <cstdint>
#include <string_view>

namespace tidora::BMConstants {

inline constexpr std::string_view version = "0.1.0";
inline constexpr std::int64_t protocolVersion = 2;
inline constexpr std::string_view appBundleIdentifier = "com.tidora.app";
inline constexpr std::string_view agentLabel = "com.tidora.agent";
// The service name is the launchd label itself, not a second literal.
inline constexpr std::string_view agentMachServiceName = agentLabel;
inline constexpr std::string_view agentPlistName = "com.tidora.agent.plist";
inline constexpr std::string_view logSubsystem = "com.tidora";
inline constexpr std::string_view fullDiskAccessSettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

}  // namespace tidora::BMConstants

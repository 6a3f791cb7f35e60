/*
 * Assembles the running agent's identity from build constants, the process id and the executable's
 * location. The bundle path is cut from that executable path by text alone, so it is filled after
 * it.
 */
#include "TidoraAgent/CurrentAgentInfo.h"

#include <errno.h>
#include <unistd.h>

#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/BMConstants.h"

namespace tidora::agent::CurrentAgentInfo {

namespace {

std::string executablePath() {
    // Falls back to the glibc program_invocation_name, and to an empty string when that is null.
    if (const auto path = ProcessInfo::ownExecutablePath()) return path->string();
    // The first command-line argument as the program was started.
    return program_invocation_name != nullptr ? std::string(program_invocation_name)
                                              : std::string();
}

}  // namespace

AgentInfo current(const std::optional<std::string>& teamIdentifier, Date startedAt) {
    AgentInfo info;
    info.version = std::string(BMConstants::version);
    info.protocolVersion = BMConstants::protocolVersion;
    info.pid = static_cast<std::int32_t>(::getpid());
    info.startedAt = startedAt;
    info.executablePath = executablePath();
    // Needs executablePath set on the line above.
    info.bundlePath = bundlePath(info.executablePath);
    info.teamIdentifier = teamIdentifier;
    return info;
}

std::optional<std::string> bundlePath(std::string_view executablePath) {
    // Example: "/Applications/Tidora.app/Contents/MacOS/TidoraAgent" matches at the ".app" after
    // "Tidora", so the result is "/Applications/Tidora" + ".app", which is
    // "/Applications/Tidora.app". A path without the marker gives nothing.
    constexpr std::string_view marker = ".app/Contents/MacOS/";
    const std::size_t found = executablePath.find(marker);
    if (found == std::string_view::npos) return std::nullopt;
    return std::string(executablePath.substr(0, found)) + ".app";
}

}  // namespace tidora::agent::CurrentAgentInfo

#pragma once
// The identity of the running agent, built once at start-up: the answer to ping and the agent part
// of the health report.

#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Date.h"
#include "BMProtocol/Health.h"

namespace tidora::agent::CurrentAgentInfo {

// The running process's AgentInfo: version "0.1.0", protocol 2, its pid, its executable (links
// resolved; the first command-line argument when the system cannot tell) and the bundle around it.
AgentInfo current(const std::optional<std::string>& teamIdentifier, Date startedAt);

// "<folder>/<name>.app" for an executable path that holds ".app/Contents/MacOS/" (cut at its first
// occurrence); nothing for a program outside an application bundle.
std::optional<std::string> bundlePath(std::string_view executablePath);

}  // namespace tidora::agent::CurrentAgentInfo

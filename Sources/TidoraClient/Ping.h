#pragma once
// What a client shows of the agent it reached: its version, process and signing.

#include <string>
#include <vector>

#include "BMProtocol/Health.h"

namespace tidora::client::Ping {

// "team <id>", or "ad-hoc signed" for an agent without a team.
std::string signing(const AgentInfo& info);
// "agent <version> · pid <pid> · <signing>" and the bundle path (else the executable path).
std::vector<std::string> lines(const AgentInfo& info);

}  // namespace tidora::client::Ping

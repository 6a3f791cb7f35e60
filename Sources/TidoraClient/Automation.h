#pragma once
// What a client shows of what scripts and assistants may do without the user.

#include <string>
#include <vector>

#include "BMProtocol/Approval.h"

namespace tidora::client::Automation {

// The level, the size limit without approval, and whether approvals need authentication.
std::vector<std::string> lines(const AutomationSettings& settings);

}  // namespace tidora::client::Automation

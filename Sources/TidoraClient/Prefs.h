#pragma once
// What a client shows of the user's rules, "always" or "never" clean a path and everything
// inside it.

#include <string>
#include <vector>

#include "BMProtocol/Learning.h"

namespace tidora::client::Prefs {

// "No rules yet. …", or per rule "<id>  <action padded to 6>  <path>" and "  — <note>".
std::vector<std::string> lines(const std::vector<UserPreference>& rules);
// "Rule <id>: <action> clean <path>" of a rule the agent stored.
std::string storedLine(const UserPreference& rule);
// "Removed. <n> rule(s) left."
std::string removedLine(const std::vector<UserPreference>& remaining);

}  // namespace tidora::client::Prefs

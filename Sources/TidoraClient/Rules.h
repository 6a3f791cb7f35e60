#pragma once
// What a client shows of the cleaning rules the agent works with.

#include <string>

#include "BMProtocol/CleaningRule.h"

namespace tidora::client::Rules {

// Three lines: "<id padded to 24> <tier padded to 7> <title>", the description, the paths.
std::string text(const CleaningRule& rule);

}  // namespace tidora::client::Rules

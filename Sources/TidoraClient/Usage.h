#pragma once
// What a client shows of the space a folder takes, as the agent measured it: the folder's size and
// its largest children, each with a bar of its share.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/UsageNode.h"

namespace tidora::client::Usage {

// The node with only its first `max(top, 1)` children (its children's own children untouched);
// a node without a children list stays without one.
UsageNode shown(const UsageNode& node, std::int64_t top);
// The folder line, an empty line, then the children or the protected note, and the "… n more" line.
std::vector<std::string> lines(const UsageNode& node, std::int64_t top);
// "█" repeated 30 × child ÷ total times, rounded half away from zero and kept within 0 to 30;
// empty when the total is below 1.
std::string bar(std::int64_t childBytes, std::int64_t totalBytes);

}  // namespace tidora::client::Usage

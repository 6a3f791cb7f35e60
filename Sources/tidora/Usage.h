#pragma once
// `tidora usage [<path>]`: what takes space in a folder, as the agent measures it: the folder's
// size and its largest children, each with a bar of its share. Read-only; measuring, caching and
// which folders may be measured belong to the agent.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/UsageNode.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Usage {
    GlobalOptions options;
    // Sent as typed; the agent expands "~".
    std::string path = "~";
    std::int64_t top = 25;

    static CLI::App* configure(CLI::App& root, Usage& command);
    int run() const;

    // The node with only its first `max(top, 1)` children (its children's own children untouched);
    // a node without a children list stays without one.
    static UsageNode shown(const UsageNode& node, std::int64_t top);
    // The lines after "Measuring …": the folder line, an empty line, then the children or the
    // protected note, and the "… n more" line.
    static std::vector<std::string> lines(const UsageNode& node, std::int64_t top);
    // "█" repeated 30 × child ÷ total times, rounded half away from zero and kept within 0 to 30;
    // empty when the total is below 1.
    static std::string bar(std::int64_t childBytes, std::int64_t totalBytes);
};

}  // namespace tidora

#pragma once
// `tidora usage [<path>]`: what takes space in a folder, as the agent measures it: the folder's
// size and its largest children, each with a bar of its share. Read-only; measuring, caching and
// which folders may be measured belong to the agent.

#include <cstdint>
#include <string>

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Usage {
    GlobalOptions options;
    // Sent as typed; the agent expands "~".
    std::string path = "~";
    std::int64_t top = 25;

    static CommandLine::Node configure(CommandLine::Node root, Usage& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli

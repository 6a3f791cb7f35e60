#pragma once
// `tidora approval <id>`: one approval request, optionally waited for.

#include <cstdint>
#include <string>

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Approval {
    GlobalOptions options;
    std::string id;
    // Seconds to keep reading while the request is pending.
    std::int64_t wait = 0;

    static CommandLine::Node configure(CommandLine::Node root, Approval& command);
    // 0 when the request ended completed, else 4; a failed read gives its failure's status.
    int run(Output& out) const;
};

}  // namespace tidora::cli

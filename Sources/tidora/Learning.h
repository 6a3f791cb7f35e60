#pragma once
// `tidora learning`: the patterns the agent's learner drew from the user's past decisions, or,
// with --forget, makes it forget one pattern and shows what remains.

#include <cstdint>
#include <optional>
#include <string>

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Learning {
    GlobalOptions options;
    std::optional<std::string> forget;
    // Sent unchanged; not sent with --forget.
    std::int64_t limit = 50;

    static CommandLine::Node configure(CommandLine::Node root, Learning& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli

#pragma once
// `tidora plan <plan-id>`: the items of a plan the agent holds, filtered by category and
// pre-selection and shown one page at a time, grouped by category in text.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/CleanCategory.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Plan {
    GlobalOptions options;
    std::string planID;
    std::vector<CleanCategory> category;
    bool selected = false;
    std::int64_t limit = 200;
    std::int64_t offset = 0;

    static CommandLine::Node configure(CommandLine::Node root, Plan& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli

#pragma once
// `tidora safety check`: what the path safety policy says about the given paths, from the agent or,
// with --local, from the standard policy built in this process. It reports; it never gates and
// never changes anything.

#include <string>
#include <vector>

#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

// The group; alone it shows its help.
struct Safety {
    struct Check {
        GlobalOptions options;
        bool local = false;
        // Passed on unchanged: the policy expands "~" and refuses relative paths itself.
        std::vector<std::string> paths;

        static CommandLine::Node configure(CommandLine::Node safety, Check& command);
        // The verdicts in the order given; 0 whatever they say, or the failure's status.
        int run(Output& out) const;
    };

    static void attach(CommandLine::Node root, CommandLine::Registry& registry);
};

}  // namespace tidora::cli

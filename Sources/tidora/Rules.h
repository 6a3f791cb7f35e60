#pragma once
// `tidora rules`: the cleaning rules the agent works with.

#include <string>

#include "BMProtocol/CleaningRule.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Rules {
    GlobalOptions options;

    static CLI::App* configure(CLI::App& root, Rules& command);
    int run() const;

    // Three lines: "<id padded to 24> <tier padded to 7> <title>", the description, the paths.
    static std::string text(const CleaningRule& rule);
};

}  // namespace tidora

#pragma once
// `tidora learning`: the patterns the agent's learner drew from the user's past decisions, or,
// with --forget, makes it forget one pattern and shows what remains.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMProtocol/Learning.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Learning {
    GlobalOptions options;
    std::optional<std::string> forget;
    // Sent unchanged; not sent with --forget.
    std::int64_t limit = 50;

    static CLI::App* configure(CLI::App& root, Learning& command);
    int run() const;

    // "Forgot <key>." and an empty line when a key was forgotten, then "Nothing learned yet — …"
    // or the header and one row per pattern.
    static std::vector<std::string> lines(const std::vector<LearnedPattern>& patterns,
                                          const std::optional<std::string>& forgotten);
    // The confidence as a whole percentage, halves away from zero ("13" for 0.125); "?" for a value
    // that is not finite or does not fit.
    static std::string percent(double confidence);
};

}  // namespace tidora

#pragma once
// What a client shows of the patterns the agent's learner drew from the user's decisions.

#include <optional>
#include <string>
#include <vector>

#include "BMProtocol/Learning.h"

namespace tidora::client::Learning {

// "Forgot <key>." and an empty line when a key was forgotten, then "Nothing learned yet — …"
// or the header and one row per pattern.
std::vector<std::string> lines(const std::vector<LearnedPattern>& patterns,
                               const std::optional<std::string>& forgotten);
// The confidence as a whole percentage, halves away from zero ("13" for 0.125); "?" for a value
// that is not finite or does not fit.
std::string percent(double confidence);

}  // namespace tidora::client::Learning

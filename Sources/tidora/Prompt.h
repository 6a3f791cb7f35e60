#pragma once
// The yes/no question the cleaning commands ask on the terminal before they act.

#include <istream>
#include <string>

#include "tidora/Output.h"

namespace tidora::cli::Prompt {

// Writes the question and " [y/N] " to the sink, shows it, and reads one line from `in` (standard
// input when not given). Yes only for "y" or "yes" (any letter case, white space around ignored);
// an empty line, anything else and the end of input are no. Blocks until a line or the end arrives.
bool confirm(const std::string& question, Output& out);
bool confirm(const std::string& question, std::istream& in, Output& out);

}  // namespace tidora::cli::Prompt

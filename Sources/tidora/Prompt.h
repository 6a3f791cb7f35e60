#pragma once
// The yes/no question the cleaning commands ask on the terminal before they act.

#include <istream>
#include <ostream>
#include <string>

namespace tidora::Prompt {

// Writes the question and " [y/N] " to standard output, flushes it, and reads one line from
// standard input. Yes only for "y" or "yes" (any letter case, white space around ignored); an empty
// line, anything else and the end of input are no. Blocks until a line or the end arrives.
bool confirm(const std::string& question);
bool confirm(const std::string& question, std::istream& in, std::ostream& out);

}  // namespace tidora::Prompt

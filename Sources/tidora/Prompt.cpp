#include "tidora/Prompt.h"

#include <iostream>

#include "BMCoding/Unicode.h"
#include "tidora/Format.h"

namespace tidora::Prompt {

bool confirm(const std::string& question) { return confirm(question, std::cin, std::cout); }

bool confirm(const std::string& question, std::istream& in, std::ostream& out) {
    out << question << " [y/N] " << std::flush;
    std::string line;
    if (!std::getline(in, line)) return false;
    if (line.ends_with('\r')) line.pop_back();
    const std::string answer = Unicode::lowercased(Format::trimmed(line));
    return answer == "y" || answer == "yes";
}

}  // namespace tidora::Prompt

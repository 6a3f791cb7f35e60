/*
 * Prints a yes/no question and reads one answer line; only "y" or "yes", after trimming and
 * lowercasing, counts as yes.
 */
#include "tidora/Prompt.h"

#include <iostream>

#include "BMCoding/Unicode.h"
#include "TidoraClient/Format.h"

namespace tidora::cli::Prompt {

bool confirm(const std::string& question, Output& out) { return confirm(question, std::cin, out); }

bool confirm(const std::string& question, std::istream& in, Output& out) {
    out.text(question + " [y/N] ");
    // Flushes so the question is visible before getline blocks.
    out.flush();
    std::string line;
    if (!std::getline(in, line)) return false;
    // Drops the carriage return of a CR LF line ending, so "Yes\r" reaches the trim as "Yes".
    if (line.ends_with('\r')) line.pop_back();
    const std::string answer = Unicode::lowercased(client::Format::trimmed(line));
    return answer == "y" || answer == "yes";
}

}  // namespace tidora::cli::Prompt

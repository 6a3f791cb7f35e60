/*
 * Implements the output sink: standard output goes through std::cout and its buffering, while
 * standard error goes through direct write calls on its descriptor.
 */
#include "tidora/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace tidora::cli {

void StandardOutput::writeOut(std::string_view text) { std::cout << text; }

void StandardOutput::flushOut() { std::cout.flush(); }

void StandardOutput::writeErr(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        // Retries after a signal interrupt; any other error, or a write of zero bytes, abandons
        // the rest of the text without reporting it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace tidora::cli

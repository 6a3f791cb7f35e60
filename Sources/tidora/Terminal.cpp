/*
 * Answers the tool's terminal questions from the standard descriptors: isatty says whether each
 * stream is a terminal, and the TIOCGWINSZ ioctl on standard output gives its width.
 */
#include "tidora/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tidora::cli::Terminal {

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int columns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 100;
}

}  // namespace tidora::cli::Terminal

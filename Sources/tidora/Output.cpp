#include "tidora/Output.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace tidora::Output {

namespace {

bool g_encodingFailed = false;

void writeUnbuffered(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

void writeLine(const std::string& text) { std::cout << text << '\n'; }

void noteEncodingFailed() { g_encodingFailed = true; }

bool encodingFailed() { return g_encodingFailed; }

int exitStatus(BMErrorCode code) {
    switch (code) {
    case BMErrorCode::agentUnavailable:
    case BMErrorCode::timeout: return 3;
    case BMErrorCode::confirmationRequired:
    case BMErrorCode::notPermitted:
    case BMErrorCode::cloudSignedOut: return 4;
    default: return 1;
    }
}

int fail(const BMError& error, bool json) {
    if (json) {
        Output::json(ErrorEnvelope{false, error});
    } else {
        // Whatever the tool printed before comes first.
        std::cout.flush();
        writeUnbuffered(STDERR_FILENO, "error: " + error.message + "\n");
    }
    return exitStatus(error.code);
}

}  // namespace tidora::Output

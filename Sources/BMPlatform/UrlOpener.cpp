/*
 * Checks an address's shape, then runs xdg-open on it through runProcess with a 30-second limit.
 * open reports only whether the opener was started, not what it then made of the address.
 */
#include "BMPlatform/UrlOpener.h"

#include <chrono>
#include <string>

#include "BMPlatform/ProcessRunner.h"

namespace tidora::UrlOpener {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isValidURL(std::string_view text) {
    const std::size_t colon = text.find(':');
    // The scheme must be at least one character long and start with a letter: ":x" and "1http:x"
    // both fail here.
    if (colon == std::string_view::npos || colon == 0 || !isLetter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Spaces, control bytes and 0x7f end the check; bytes of 0x80 and above, such as UTF-8,
        // pass.
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

bool hasOpener() { return findProgram("xdg-open").has_value(); }

bool open(std::string_view url) {
    if (!isValidURL(url)) return false;
    const auto opener = findProgram("xdg-open");
    if (!opener) return false;
    ProcessRequest request{*opener, {std::string(url)}, {}, std::chrono::seconds(30)};
    return runProcess(request).started;
}

}  // namespace tidora::UrlOpener

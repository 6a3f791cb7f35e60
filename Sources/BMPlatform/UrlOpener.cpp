#include "BMPlatform/UrlOpener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "BMPlatform/Directory.h"
#include "BMPlatform/ProcessRunner.h"

namespace tidora::UrlOpener {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first executable regular file of that name in PATH (the shell's default path when unset).
std::optional<std::filesystem::path> findInPath(std::string_view name) {
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        // An empty entry is the current folder; an opener is never taken from there.
        if (end > start && path[start] == '/') {
            const std::filesystem::path candidate =
                std::filesystem::path(path.substr(start, end - start)) / name;
            if (Directory::isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

bool isValidURL(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isLetter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

bool hasOpener() { return findInPath("xdg-open").has_value(); }

bool open(std::string_view url) {
    if (!isValidURL(url)) return false;
    const auto opener = findInPath("xdg-open");
    if (!opener) return false;
    ProcessRequest request{*opener, {std::string(url)}, {}, std::chrono::seconds(30)};
    return runProcess(request).started;
}

}  // namespace tidora::UrlOpener

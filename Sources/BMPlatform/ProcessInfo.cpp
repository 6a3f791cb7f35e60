#include "BMPlatform/ProcessInfo.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tidora::ProcessInfo {

namespace {

std::optional<std::filesystem::path> resolved(const std::filesystem::path& link) {
    std::error_code error;
    auto path = std::filesystem::canonical(link, error);
    if (error) return std::nullopt;
    return path;
}

// PRETTY_NAME of an os-release text: its value with the shell quoting undone (a value in double
// quotes may escape a quote, "\\", "$" or "`" with a backslash); nothing when absent or empty.
std::optional<std::string> prettyName(std::string_view osRelease) {
    constexpr std::string_view key = "PRETTY_NAME=";
    std::istringstream lines{std::string(osRelease)};
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(key)) continue;
        const std::string_view value = std::string_view(line).substr(key.size());
        std::string text;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const std::string_view inner = value.substr(1, value.size() - 2);
            for (std::size_t i = 0; i < inner.size(); ++i) {
                if (value.front() == '"' && inner[i] == '\\' && i + 1 < inner.size()) ++i;
                text += inner[i];
            }
        } else {
            text = value;
        }
        if (text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> executablePath(pid_t pid) {
    return resolved("/proc/" + std::to_string(pid) + "/exe");
}

std::optional<std::uint64_t> startTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The command name (field 2) is in parentheses and may itself hold spaces and parentheses;
    // the fields after the last ")" are plain numbers and letters.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Field 3 is the first after ")", so field 22 is the 20th.
    for (int i = 3; i <= 22; ++i) {
        if (!(rest >> field)) return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> ownExecutablePath() { return resolved("/proc/self/exe"); }

std::string machineName(std::string_view hostName, std::string_view osRelease) {
    if (!hostName.empty()) return std::string(hostName);
    if (auto pretty = prettyName(osRelease)) return *pretty;
    return "Linux";
}

std::string machineName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string osRelease;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        osRelease.assign(std::istreambuf_iterator<char>(in), {});
        break;
    }
    return machineName(host, osRelease);
}

}  // namespace tidora::ProcessInfo

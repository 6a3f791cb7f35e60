#include "BMPlatform/ProcessInfo.h"

#include <unistd.h>

#include <fstream>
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

std::string machineName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
    return "Mac";
}

}  // namespace tidora::ProcessInfo

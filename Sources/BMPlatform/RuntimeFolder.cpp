/*
 * Finds the folder that holds a service's socket. It tries an environment override first, then the
 * per-user session folder, then a fallback it creates under /tmp. Every candidate must pass
 * problemWith. An override that fails throws at once, while a failing session folder only passes
 * on to the fallback. socketPath calls locate, so each call runs the checks again.
 */
#include "BMPlatform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BMPlatform/SystemError.h"

namespace tidora::RuntimeFolder {

namespace {

// Empty when the folder is safe to hold the socket, else what is wrong with it.
std::string problemWith(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat rather than stat: a symbolic link to a good folder is judged as a link and refused,
    // not followed.
    if (::lstat(folder.c_str(), &info) != 0) return errnoText(errno);
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    if (info.st_uid != ::getuid()) return "it belongs to another user";
    // 077 masks the group and other bits. For example, mode 0755 leaves 055 and is refused, while
    // 0700 leaves 0.
    if ((info.st_mode & 077) != 0) return "other users can use it (its mode must be 0700)";
    return "";
}

[[noreturn]] void refuse(const std::filesystem::path& folder, const std::string& problem) {
    throw std::runtime_error("The runtime folder " + folder.string() +
                             " cannot be used: " + problem + ".");
}

}  // namespace

std::filesystem::path locate() {
    if (const char* given = std::getenv("TIDORA_RUNTIME_DIR"); given != nullptr && *given != '\0') {
        const std::filesystem::path folder(given);
        if (const std::string problem = problemWith(folder); !problem.empty())
            refuse(folder, problem);
        return folder;
    }
    const std::string uid = std::to_string(::getuid());
    const std::filesystem::path session = "/run/user/" + uid;
    if (problemWith(session).empty()) return session;

    const std::filesystem::path fallback = "/tmp/tidora-" + uid;
    // EEXIST is accepted because the folder may remain from an earlier run; problemWith then
    // decides whether it can be used.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        throw SystemError("Cannot create the runtime folder " + fallback.string(), errno);
    }
    if (const std::string problem = problemWith(fallback); !problem.empty())
        refuse(fallback, problem);
    return fallback;
}

std::filesystem::path socketPath(std::string_view serviceName) {
    return locate() / std::string(serviceName);
}

}  // namespace tidora::RuntimeFolder

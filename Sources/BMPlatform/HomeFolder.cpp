#include "BMPlatform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "BMPlatform/SystemError.h"

namespace tidora::HomeFolder {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string path() {
    if (const char* home = std::getenv("HOME"); isAbsolute(home)) return withoutTrailingSlashes(home);

    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0) throw std::runtime_error("Cannot find the home folder: " + errnoText(error));
    if (found == nullptr || !isAbsolute(found->pw_dir)) {
        throw std::runtime_error("Cannot find the home folder: HOME is not an absolute path and the user database has none");
    }
    return withoutTrailingSlashes(found->pw_dir);
}

}  // namespace tidora::HomeFolder

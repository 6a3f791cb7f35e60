/*
 * Finds a home folder, from HOME or from the user database, without trailing slashes. Both
 * database lookups go through lookUp, which repeats the reentrant call with a growing buffer. path
 * throws when no absolute folder is found, ofUser answers nothing, and resolvedPath resolves links
 * in path's result.
 */
#include "BMPlatform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "BMCoding/PathText.h"
#include "BMPlatform/SystemError.h"

namespace tidora::HomeFolder {

namespace {

std::string withoutTrailingSlashes(const char* path) {
    return std::string(PathText::trimmed(path));
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// One user database lookup with a buffer that grows until the entry fits; the errno of a failed
// lookup, 0 otherwise (`found` then null when there is no such entry).
template <class Lookup>
int lookUp(passwd& entry, passwd*& found, std::vector<char>& buffer, Lookup lookup) {
    // sysconf may give -1 when it knows no limit; 4096 bytes are tried then.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    int error = 0;
    // ERANGE means the entry did not fit: the buffer doubles, e.g. 4096, 8192, … up to 1 MiB, and
    // an ERANGE at that size is returned as the error.
    while ((error = lookup(&entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return error;
}

}  // namespace

std::string path() {
    // An empty or relative HOME is passed over just like an unset one.
    if (const char* home = std::getenv("HOME"); isAbsolute(home))
        return withoutTrailingSlashes(home);

    std::vector<char> buffer;
    passwd entry{};
    passwd* found = nullptr;
    const int error =
        lookUp(entry, found, buffer, [](passwd* e, char* b, std::size_t n, passwd** f) {
            return ::getpwuid_r(::getuid(), e, b, n, f);
        });
    // A nonzero error is a failed lookup; a missing entry comes back as 0 with `found` null and is
    // handled below.
    if (error != 0) throw std::runtime_error("Cannot find the home folder: " + errnoText(error));
    if (found == nullptr || !isAbsolute(found->pw_dir)) {
        throw std::runtime_error(
            "Cannot find the home folder: HOME is not an absolute path and the user database has "
            "none");
    }
    return withoutTrailingSlashes(found->pw_dir);
}

std::optional<std::string> ofUser(std::string_view name) {
    const std::string user(name);
    std::vector<char> buffer;
    passwd entry{};
    passwd* found = nullptr;
    const int error =
        lookUp(entry, found, buffer, [&user](passwd* e, char* b, std::size_t n, passwd** f) {
            return ::getpwnam_r(user.c_str(), e, b, n, f);
        });
    // Every failure, a lookup error included, comes out as nothing.
    if (error != 0 || found == nullptr || !isAbsolute(found->pw_dir)) return std::nullopt;
    return withoutTrailingSlashes(found->pw_dir);
}

std::string resolvedPath() {
    const std::string home = path();
    // realpath with a null buffer allocates its result with malloc, so std::free releases it; a
    // folder that cannot be resolved, such as a missing one, falls back to the unresolved text.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(home.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : home;
}

}  // namespace tidora::HomeFolder

/*
 * Takes paths apart for the *at calls, opens folder handles, lists the names in a folder and tests
 * whether anything is at a path, reporting each failure as an errno. Both listNames forms end in
 * readNames, which owns the directory stream and closes it whatever happens.
 */
#include "BMPlatform/FileSteps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tidora::FileSteps {

namespace {

// Reads the names of an open listing and closes it.
int readNames(DIR* stream, std::vector<std::string>& names) {
    // readdir returns null both at the end and on failure, so errno is cleared before every call:
    // nonzero afterwards means a failure, zero means the end.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Kept before closedir, which may set errno itself.
    const int error = errno;
    ::closedir(stream);
    return error;
}

}  // namespace

// Example: "/a/b/" loses its slash and splits at index 2 into {"/a", "b"}; "name" gives {".",
// "name"}; "/" stays "/" and gives {"/", ""}.
Split split(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

int openFolder(const std::string& path) { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

int listNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return errno;
    return readNames(stream, names);
}

int listNames(int folder, std::vector<std::string>& names) {
    // A descriptor of its own, so that the listing neither moves nor closes the caller's.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return errno;
    // On success the stream owns `copy` and readNames closes it; on failure it is closed here.
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    return readNames(stream, names);
}

// lstat, so a dangling link counts as present.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace tidora::FileSteps

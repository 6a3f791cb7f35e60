#include "BMPlatform/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "BMCoding/PathText.h"

namespace tidora::Directory {

namespace {

// Reads the names of an open listing and closes it.
int readNames(DIR* stream, std::vector<std::string>& names) {
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(stream);
    return error;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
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
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    return readNames(stream, names);
}

std::optional<struct stat> entryStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

std::optional<struct stat> targetStatus(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

bool entryExists(const std::string& path) { return entryStatus(path).has_value(); }

bool targetExists(const std::string& path) { return targetStatus(path).has_value(); }

bool isLink(const std::string& path) {
    const auto status = entryStatus(path);
    return status && S_ISLNK(status->st_mode);
}

bool isFolder(const std::string& path) {
    const auto status = targetStatus(path);
    return status && S_ISDIR(status->st_mode);
}

bool isExecutableFile(const std::string& path) {
    const auto status = targetStatus(path);
    return status && S_ISREG(status->st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int makeFolders(const std::string& path, mode_t mode) {
    // The parents usually exist already: one mkdir is the common cost.
    if (::mkdir(path.c_str(), mode) == 0) return 0;
    int error = errno;
    if (error == ENOENT) {
        const std::string parent(PathText::parent(path));
        if (parent != path && parent != "." && parent != "/") {
            if (const int failed = makeFolders(parent, mode)) return failed;
            if (::mkdir(path.c_str(), mode) == 0) return 0;
            error = errno;
        }
    }
    if (error == EEXIST) return isFolder(path) ? 0 : ENOTDIR;
    return error;
}

int writeReplacing(const std::string& path, std::string_view text, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.valid()) return errno;
    const auto failed = [&](int error) {
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return failed(errno);
    if (::close(fd.release()) != 0) return failed(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
    return 0;
}

}  // namespace tidora::Directory

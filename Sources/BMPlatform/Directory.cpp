/*
 * Wraps POSIX and Linux calls for folders and files, reporting failure as an errno value or an
 * empty result instead of throwing. Paths that must not pass through symbolic links are resolved
 * by a single openat2 call with RESOLVE_NO_SYMLINKS. Where the kernel lacks openat2, they are
 * resolved one component at a time from a descriptor on "/", each step opened relative to the last
 * with O_NOFOLLOW. UniqueFd owns every descriptor on the way and closes the previous one as each
 * step replaces it. The other helpers list folder names, report status with or without following
 * links, create folder chains, read or replace whole files and narrow permission bits.
 */
#include "BMPlatform/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "BMCoding/PathText.h"

namespace tidora::Directory {

namespace {

// Reads the names of an open listing and closes it.
int readNames(DIR* stream, std::vector<std::string>& names) {
    // errno is cleared before each readdir so that a null entry with errno still 0 means the end
    // of the listing, not an error. The function returns 0 on success.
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

// blocks × fragment size, or nothing beyond the signed 64-bit range.
std::optional<std::int64_t> bytesOf(fsblkcnt_t blocks, unsigned long fragmentSize) {
    std::int64_t bytes = 0;
    // The product is stored into a signed 64-bit value, so a count too large for int64 is reported
    // as absent rather than wrapped.
    if (__builtin_mul_overflow(blocks, fragmentSize, &bytes)) return std::nullopt;
    return bytes;
}

// The components of an absolute path for a walk; none when the path is relative or has "..".
std::optional<std::vector<std::string>> walkComponents(const std::string& path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::vector<std::string> components = PathText::components(path);
    for (const auto& component : components) {
        // Any ".." component refuses the whole path, so a walk can only descend from the root.
        if (component == "..") return std::nullopt;
    }
    return components;
}

enum class Create { no, yes };

// One step of the walk: the folder `name` of an open folder, never a link. ELOOP for a link
// (O_PATH | O_NOFOLLOW | O_DIRECTORY reports a link as ENOTDIR).
int openStep(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOTDIR) return fd;
    struct stat status {};
    // When fstatat itself fails, the error is reported as ENOTDIR.
    errno = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(status.st_mode)
                ? ELOOP
                : ENOTDIR;
    return -1;
}

UniqueFd walk(const std::vector<std::string>& components, Create create, mode_t mode) {
    // If "/" cannot be opened, the loop stops at once and the invalid descriptor is returned with
    // open's errno. An empty component list returns the descriptor on "/" itself.
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& component : components) {
        if (!current.valid()) break;
        int fd = openStep(current.get(), component);
        if (fd < 0 && errno == ENOENT && create == Create::yes) {
            // EEXIST is accepted because another process may have created the folder meanwhile.
            // The reopen goes through openStep again, so a link placed there is still refused. The
            // mode given to mkdirat is reduced by the umask.
            if (::mkdirat(current.get(), component.c_str(), mode) != 0 && errno != EEXIST)
                return UniqueFd();
            fd = openStep(current.get(), component);
        }
        if (fd < 0) {
            // Closing the folder must not change the errno the caller reads.
            const int error = errno;
            current.reset();
            errno = error;
            return UniqueFd();
        }
        // The new step replaces the parent, which reset closes, so at most two descriptors are
        // open at any time.
        current.reset(fd);
    }
    return current;
}

// openat2 where the kernel has it: -1 with ENOSYS when it does not.
int openResolvingNoLinks(const std::string& path) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    // RESOLVE_NO_SYMLINKS makes a link anywhere in the path fail with ELOOP.
    return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

}  // namespace

// Closes any descriptor already held before taking fd.
void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

UniqueFd UniqueFd::duplicate() const {
    // F_DUPFD_CLOEXEC keeps the copy closed across exec, and an invalid descriptor stays invalid.
    return UniqueFd(m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1);
}

int openFolder(const std::string& path) {
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int listNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* stream = ::opendir(folder.c_str());
    // The errno from opendir is returned, and names is left unchanged.
    if (stream == nullptr) return errno;
    return readNames(stream, names);
}

int listNames(int folder, std::vector<std::string>& names) {
    // A descriptor of its own, so that the listing neither moves nor closes the caller's.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return errno;
    // On success, the stream owns copy, and readNames closes both together.
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    return readNames(stream, names);
}

// lstat: a link is described itself, not its target.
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
    // access checks execute permission for the real user ID, not only the mode bits.
    return status && S_ISREG(status->st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<FileSystemSpace> fileSystemSpace(const std::string& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0) return std::nullopt;
    // f_bavail counts the space that unprivileged users may use. Each figure is absent on its own
    // when it overflows.
    return FileSystemSpace{.totalBytes = bytesOf(status.f_blocks, status.f_frsize),
                           .availableBytes = bytesOf(status.f_bavail, status.f_frsize)};
}

int makeFolders(const std::string& path, mode_t mode) {
    // The parents usually exist already: one mkdir is the common cost.
    if (::mkdir(path.c_str(), mode) == 0) return 0;
    int error = errno;
    // ENOENT means a parent is missing. For example, with /a existing, makeFolders("/a/b/c") fails
    // on c, creates /a/b through recursion, then retries c. The recursion stops at "/", at "." and
    // at a path that is its own parent.
    if (error == ENOENT) {
        const std::string parent(PathText::parent(path));
        if (parent != path && parent != "." && parent != "/") {
            if (const int failed = makeFolders(parent, mode)) return failed;
            if (::mkdir(path.c_str(), mode) == 0) return 0;
            error = errno;
        }
    }
    // Something already exists at the path. Following links, a folder counts as success, and
    // anything else gives ENOTDIR.
    if (error == EEXIST) return isFolder(path) ? 0 : ENOTDIR;
    return error;
}

int readFile(const std::string& path, std::string& text) {
    text.clear();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    char buffer[16 * 1024];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return 0;
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            // On failure text is cleared, so partial content is never returned.
            text.clear();
            return error;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string followingLinks(const std::string& path) {
    std::string current = path;
    // At most 40 hops, so a cycle of links ends the loop. The result may name a path that does not
    // exist.
    for (int depth = 0; depth < 40 && isLink(current); ++depth) {
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0) break;
        // readlink writes no terminating null, so the string is cut to the length it reports.
        target.resize(static_cast<std::size_t>(n));
        current =
            target.starts_with('/') ? target : PathText::child(PathText::parent(current), target);
    }
    return current;
}

mode_t newFileMode() {
    // umask can only be read by setting it, so a temporary value is set and the old one restored
    // at once. With a mask of 022 the result is 0644, and with 077 it is 0600.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

int restrictMode(const std::string& path, mode_t mode) {
    const UniqueFd entry(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // O_NOFOLLOW makes a link fail with ELOOP, which counts as success, so links are left as they
    // are. O_NONBLOCK keeps the open from waiting on a FIFO.
    if (!entry.valid()) return errno == ELOOP ? 0 : errno;
    struct stat status {};
    if (::fstat(entry.get(), &status) != 0) return errno;
    // The mode can only remove bits: with 0755 on disk and mode 0700 the result is 0700, and no
    // chmod is made when nothing would change.
    const mode_t wanted = status.st_mode & mode & 07777;
    if (wanted == (status.st_mode & 07777)) return 0;
    return ::fchmod(entry.get(), wanted) == 0 ? 0 : errno;
}

UniqueFd openFolderNoFollow(const std::string& path) {
    const auto components = walkComponents(path);
    if (!components) {
        errno = EINVAL;
        return UniqueFd();
    }
    const int fd = openResolvingNoLinks(path);
    // Only ENOSYS falls back to the walk, and every other openat2 result, ELOOP included, is
    // final.
    if (fd >= 0 || errno != ENOSYS) return UniqueFd(fd);
    return walk(*components, Create::no, 0);
}

UniqueFd openFolderByComponents(const std::string& path) {
    const auto components = walkComponents(path);
    if (!components) {
        errno = EINVAL;
        return UniqueFd();
    }
    // Always walks component by component, even where openat2 exists.
    return walk(*components, Create::no, 0);
}

UniqueFd makeFoldersNoFollow(const std::string& path, mode_t mode) {
    const auto components = walkComponents(path);
    if (!components) {
        errno = EINVAL;
        return UniqueFd();
    }
    // The folders usually exist already: one open is the common cost.
    const int fd = openResolvingNoLinks(path);
    // ENOENT also leads to the walk, which creates the missing folders. Any other failure, such as
    // ELOOP for a link, is returned as it is.
    if (fd >= 0 || (errno != ENOSYS && errno != ENOENT)) return UniqueFd(fd);
    return walk(*components, Create::yes, mode);
}

std::optional<struct stat> entryStatus(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
}

std::optional<std::string> pathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // A length that fills the buffer may be truncated, so it gives nothing.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    // Descriptors for pipes or sockets read as names that do not start with '/'. For an unlinked
    // file the kernel appends " (deleted)". Neither is a usable path.
    if (!path.starts_with('/') || path.ends_with(" (deleted)")) return std::nullopt;
    return path;
}

void removeIfEmpty(int folder, const std::string& name) {
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

int writeReplacing(const std::string& path, std::string_view text, mode_t mode) {
    // The temporary sits beside the target, so rename stays within one file system and replaces
    // the target in a single step. mkstemp replaces the X's and creates the file with mode 0600.
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.valid()) return errno;
    // Every failure after creation removes the temporary, so the target is either the old file or
    // the complete new one.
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
    // fsync before rename ensures that the name never points at contents not yet on disk.
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return failed(errno);
    // release hands the descriptor to close, so UniqueFd does not close it a second time and the
    // close error can be checked.
    if (::close(fd.release()) != 0) return failed(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
    return 0;
}

}  // namespace tidora::Directory

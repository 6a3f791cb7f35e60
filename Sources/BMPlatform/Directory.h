#pragma once
// The one module for small steps on the disk that every library shares: a descriptor that closes
// itself, the names in a folder, status calls named by whether they follow a symbolic link, and
// folders reached without following any link. Each reports failure as the errno it met (or as an
// absent value); none throws. Path texts (last component, parent, "~") are lexical and live in
// BMCoding's PathText.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidora::Directory {

// Owns one descriptor; closes it when destroyed or reset.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    // A second descriptor of the same open file (invalid when none could be made), for work done
    // after the owner of this one may have closed it.
    UniqueFd duplicate() const;

private:
    int m_fd = -1;
};

// An entry named in an open folder: the folder's descriptor (not owned), the entry's name in it,
// and its path, which only names it in messages.
struct Place {
    int folder = -1;
    std::string name;
    std::string path;
};

// Opens a folder as a handle for the *at calls (O_PATH; links on the way are followed). The
// descriptor, which the caller closes, or -1 with errno set.
int openFolder(const std::string& path);

// Adds the names in a folder ("." and ".." left out) to `names`, in the order the file system lists
// them; a link naming the folder is followed. Returns 0, or the errno of the failing call; `names`
// then holds what was read before it.
int listNames(const std::string& folder, std::vector<std::string>& names);
// The same for an open folder descriptor, which stays open and keeps its position.
int listNames(int folder, std::vector<std::string>& names);

// ---- status ---------------------------------------------------------------------------------
// "Entry" calls look at the entry itself (lstat: a symbolic link is described as a link);
// "target" calls at what the path leads to (stat: links followed).

std::optional<struct stat> entryStatus(const std::string& path);
std::optional<struct stat> targetStatus(const std::string& path);

// Something, even a dangling link, is at `path`.
bool entryExists(const std::string& path);
// The path leads to something: a dangling link does not count.
bool targetExists(const std::string& path);
// The entry itself is a symbolic link.
bool isLink(const std::string& path);
// The path leads to a folder (a link to a folder counts).
bool isFolder(const std::string& path);
// The path leads to a regular file that this process may run.
bool isExecutableFile(const std::string& path);

// The size of the file system that holds `path` and the part of it this user may still fill (what
// the superuser keeps in reserve left out), in bytes; each absent when it does not fit 64 bits.
struct FileSystemSpace {
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> availableBytes;
};
// Nothing when the file system cannot be asked (statvfs fails).
std::optional<FileSystemSpace> fileSystemSpace(const std::string& path);

// Creates the folder and any missing parents with `mode` (less the umask). 0 when the folder
// exists afterwards (also when it did before), else the errno (ENOTDIR when something else is in
// the way).
int makeFolders(const std::string& path, mode_t mode = 0777);
// Takes from an existing file or folder every permission outside `mode` (a symbolic link is left
// alone, never followed). 0, or the errno (ENOENT when nothing is there).
int restrictMode(const std::string& path, mode_t mode);

// ---- folders reached without following links ------------------------------------------------
// What changes the disk on the user's behalf reaches its target through a folder opened this way:
// the descriptor is the folder that was at the path when it was opened, whatever is put on the way
// afterwards, so a link swapped in later cannot redirect a change made through it.

// Opens the folder at an absolute path without following a symbolic link on any component, the
// last one included: openat2 with RESOLVE_NO_SYMLINKS, or on a kernel without it a walk from "/"
// one component at a time (O_NOFOLLOW | O_DIRECTORY). An O_PATH descriptor for the *at calls, or
// an invalid one with errno set: ELOOP when a link lies on the way, ENOTDIR when a component is
// not a folder, ENOENT when one is missing, EINVAL for a relative path or one with "..".
UniqueFd openFolderNoFollow(const std::string& path);
// The walk that openFolderNoFollow falls back on, on its own, so that it is tested on kernels that
// have openat2.
UniqueFd openFolderByComponents(const std::string& path);

// The same walk, creating each missing folder on the way with `mode` (less the umask), and opening
// the last one. Fails like openFolderNoFollow; never creates anything through a link.
UniqueFd makeFoldersNoFollow(const std::string& path, mode_t mode = 0777);

// The entry `name` of an open folder, not followed when it is a link; absent with errno set.
std::optional<struct stat> entryStatus(int folder, const std::string& name);

// Where an open descriptor's entry lies now, as the kernel tells it (/proc/self/fd); absent when
// it cannot tell, or when the entry has been deleted.
std::optional<std::string> pathOf(int fd);

// Removes the folder `name` of an open folder when it is empty (unlinkat AT_REMOVEDIR); errors
// are ignored.
void removeIfEmpty(int folder, const std::string& name);

// Reads the whole file at `path` (links followed) into `text`. 0, or the errno of the failing call
// (ENOENT when nothing is there, EISDIR for a folder); `text` is then empty.
int readFile(const std::string& path, std::string& text);

// The path that a write to `path` should replace so that a symbolic link stays a link: while the
// entry is a link, its target (a relative target taken from the link's folder), at most 40 links
// deep. A path that is no link, or is missing, comes back unchanged; so does a dangling link's
// final target.
std::string followingLinks(const std::string& path);

// The permission bits a new file gets from the process's file-creation mask (0666 less the mask).
// Reads the mask by setting it and putting it back: call it only where no other thread creates
// files.
mode_t newFileMode();

// Puts `text` at `path` whole or not at all: written to a new file beside it with `mode`, flushed,
// then renamed over it. 0, or the errno of the failing call (nothing is left behind then).
int writeReplacing(const std::string& path, std::string_view text, mode_t mode);

}  // namespace tidora::Directory

#pragma once
// The one module for small steps on the disk that every library shares: a descriptor that closes
// itself, the names in a folder, and status calls named by whether they follow a symbolic link.
// Each reports failure as the errno it met (or as an absent value); none throws. Path texts
// (last component, parent, "~") are lexical and live in BMCoding's PathText.

#include <sys/stat.h>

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

private:
    int m_fd = -1;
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

// Creates the folder and any missing parents with `mode` (less the umask). 0 when the folder
// exists afterwards (also when it did before), else the errno (ENOTDIR when something else is in
// the way).
int makeFolders(const std::string& path, mode_t mode = 0777);

// Puts `text` at `path` whole or not at all: written to a new file beside it with `mode`, flushed,
// then renamed over it. 0, or the errno of the failing call (nothing is left behind then).
int writeReplacing(const std::string& path, std::string_view text, mode_t mode);

}  // namespace tidora::Directory

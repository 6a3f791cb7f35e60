#pragma once
// Sets and clears the immutable attribute of a file (what `chattr +i` does), which stops even
// root from removing it. Not every file system or container allows it: set() then returns the
// reason, so the test can skip with it.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace tidora::testing {

class ImmutableFlag {
public:
    // Sets the flag; the reason it could not be set otherwise.
    static std::optional<std::string> set(const std::filesystem::path& path) {
        return change(path, true);
    }
    static void clear(const std::filesystem::path& path) { change(path, false); }

private:
    static std::optional<std::string> change(const std::filesystem::path& path, bool on) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::string("open: ") + std::strerror(errno);
        int flags = 0;
        std::optional<std::string> failure;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            failure = std::string("FS_IOC_GETFLAGS: ") + std::strerror(errno);
        } else {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                failure = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
        }
        ::close(fd);
        return failure;
    }
};

// Clears the flag again whatever the test does, so the temporary folder can go.
struct ImmutableGuard {
    std::filesystem::path path;
    ~ImmutableGuard() { ImmutableFlag::clear(path); }
};

}  // namespace tidora::testing

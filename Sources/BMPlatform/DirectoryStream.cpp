#include "BMPlatform/DirectoryStream.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

namespace tidora::DirectoryStream {

namespace {

constexpr int openFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int openOnce(int anchor, const char* relative) {
    // One plain name: openat's O_NOFOLLOW already covers the only component.
    bool single = true;
    for (const char* c = relative; *c != '\0'; ++c) {
        if (*c == '/') {
            single = false;
            break;
        }
    }
    if (single) return ::openat(anchor, relative, openFlags);

    open_how how{};
    how.flags = openFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, anchor, relative, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // Kernels before 5.6: only the last component is protected.
    return ::openat(anchor, relative, openFlags);
}

}  // namespace

std::unique_ptr<std::byte[]> makeBuffer() {
    // new[] of std::byte is aligned for any fundamental type, which covers the 8-byte records.
    return std::make_unique<std::byte[]>(bufferSize);
}

long readBatch(int fd, std::byte* buffer) {
    for (;;) {
        const long count = ::syscall(SYS_getdents64, fd, buffer, bufferSize);
        if (count >= 0 || errno != EINTR) return count;
    }
}

int openDirectory(int anchor, const char* relative) {
    for (int attempt = 0;; ++attempt) {
        const int fd = openOnce(anchor, relative);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if ((errno != EMFILE && errno != ENFILE) || attempt >= 2000) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tidora::DirectoryStream

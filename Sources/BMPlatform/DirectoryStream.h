#pragma once
// Fast directory access for the walks that read whole trees (the tree walk, the sizer, the
// disk-usage index, the remover): large-batch listing of an open directory (getdents64), opening a
// subdirectory without following links or leaving the device, and the status fields they need.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "BMCoding/Date.h"

namespace tidora::DirectoryStream {

// Size of one listing batch: large enough that a big folder takes few system calls.
constexpr std::size_t bufferSize = 64 * 1024;

// An 8-byte aligned listing buffer of bufferSize bytes.
std::unique_ptr<std::byte[]> makeBuffer();

// Calls entry(name, d_type) for every entry of the open directory fd but "." and "..", in the
// order the file system lists them. Returns false when a read failed (the entries read before the
// failure have been handed over).
template <class Entry>
bool list(int fd, std::byte* buffer, Entry entry);

// Opens the folder `relative` (one name, or several joined with "/") below the open folder
// `anchor`, read-only, close-on-exec, never following a symbolic link on the way (also within
// `relative`) and never crossing a mount point on the way. -1 with errno set on failure. A
// failure for lack of descriptors (EMFILE, ENFILE) is retried for a while, since concurrent walks
// give theirs back as they go.
int openDirectory(int anchor, const char* relative);

// Allocated size of an entry: 512-byte blocks, whatever the file system's own block size.
inline std::int64_t allocatedBytes(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// The modification time in whole seconds (the fraction is dropped).
inline Date modified(const struct stat& status) {
    return Date::fromMicrosecondsSince1970(static_cast<std::int64_t>(status.st_mtim.tv_sec) *
                                           1000000);
}

// Low-level read of one batch; -1 with errno on failure, 0 at the end.
long readBatch(int fd, std::byte* buffer);

struct RawEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

template <class Entry>
bool list(int fd, std::byte* buffer, Entry entry) {
    for (;;) {
        const long count = readBatch(fd, buffer);
        if (count < 0) return false;
        if (count == 0) return true;
        for (long position = 0; position < count;) {
            const auto* raw = reinterpret_cast<const RawEntry*>(buffer + position);
            position += raw->length;
            const char* name = raw->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entry(std::string_view(name), raw->type);
        }
    }
}

}  // namespace tidora::DirectoryStream

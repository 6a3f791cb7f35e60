// The file primitives of the transfers: reading, hashing, checking and placing files, dates and
// folders. Each is a blocking call on the caller's thread and shares nothing.

#include "BMCloud/CloudTransfers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "BMCoding/Digest.h"
#include "BMCoding/PathText.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// Upper bound, in bytes, on the buffer sha256 reads a file through; smaller files get a smaller
// buffer.
constexpr std::int64_t kHashChunk = 8'388'608;

// Only the ASCII capitals A to Z are changed and every other byte passes through, so an expected
// checksum written in capitals is still compared in lower case.
std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void removeIgnoringFailure(const std::string& path) { (void)::unlink(path.c_str()); }

timespec millisecondsToTimespec(std::int64_t mtime) {
    // Floor division keeps the milliseconds of times before 1970 too.
    std::int64_t seconds = mtime / 1000;
    std::int64_t millis = mtime % 1000;
    // The remainder takes the sign of mtime, so it is moved into 0..999: for -1500, seconds is -1
    // and millis -500, which become -2 and 500, that is 1.5 s before 1970.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    return timespec{.tv_sec = static_cast<time_t>(seconds),
                    .tv_nsec = static_cast<long>(millis * 1'000'000)};
}

}  // namespace

// Reads until `count` bytes are held or the file ends, retrying reads cut short by a signal. The
// view points into `buffer` and stays good only until the buffer changes. A view shorter than
// `count` means the end was reached. The buffer grows but never shrinks, so a loop can reuse it.
std::string_view CloudTransfers::readInto(int fd, std::string& buffer, std::int64_t count) {
    if (count < 1) return {};
    if (buffer.size() < static_cast<std::size_t>(count))
        buffer.resize(static_cast<std::size_t>(count));
    std::size_t held = 0;
    while (held < static_cast<std::size_t>(count)) {
        const ssize_t n = ::read(fd, buffer.data() + held, static_cast<std::size_t>(count) - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CloudError("unreadable", "Read failed: " + errnoText(errno));
        if (n == 0) break;
        held += static_cast<std::size_t>(n);
    }
    return std::string_view(buffer.data(), held);
}

// A copy of at most `count` bytes that owns its storage; it is shorter when the file ends first.
std::string CloudTransfers::read(int fd, std::int64_t count) {
    std::string buffer;
    return std::string(readInto(fd, buffer, count));
}

std::string CloudTransfers::sha256(const std::string& path) {
    const Directory::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw CloudError("unreadable", "Could not open " + path);
    // A small file needs no 8 MiB buffer; one byte more than its size also sees the end.
    struct stat status {};
    const std::int64_t size =
        ::fstat(fd.get(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : kHashChunk;
    // For a 100-byte file the chunk is 101: the first call returns all 100 bytes and the second
    // returns nothing, which ends the loop. An empty file gives a chunk of 1. A failed fstat falls
    // back to the full 8 MiB.
    const std::int64_t chunkSize = std::clamp<std::int64_t>(size + 1, 1, kHashChunk);
    Digest digest = Digest::sha256();
    std::string buffer;
    while (true) {
        const std::string_view chunk = readInto(fd.get(), buffer, chunkSize);
        if (chunk.empty()) break;
        digest.update(chunk);
    }
    return digest.hex();
}

void CloudTransfers::verify(const std::string& path, std::int64_t size,
                            const std::optional<std::string>& sha256) {
    verifyDigest(path, size, sha256, std::nullopt);
}

void CloudTransfers::verifyDigest(const std::string& path, std::int64_t size,
                                  const std::optional<std::string>& sha256,
                                  const std::optional<std::string>& digestOfFile) {
    // A missing file counts as -1 bytes, so it never matches. On every mismatch the file is
    // removed before the throw. When no sha256 is expected, only the size is checked; a given
    // digestOfFile spares hashing the file again.
    const auto status = Directory::entryStatus(path);
    const std::int64_t actual = status ? static_cast<std::int64_t>(status->st_size) : -1;
    if (actual != size) {
        removeIgnoringFailure(path);
        throw CloudError("integrity", "Downloaded " + std::to_string(actual) + " bytes, expected " +
                                          std::to_string(size));
    }
    if (!sha256) return;
    const std::string computed = digestOfFile ? *digestOfFile : CloudTransfers::sha256(path);
    if (computed != lowercased(*sha256)) {
        removeIgnoringFailure(path);
        throw CloudError("integrity", "The downloaded file does not match its checksum");
    }
}

void CloudTransfers::place(const std::string& temporary, const std::string& destination,
                           const CloudItem& item) {
    if (Directory::entryExists(destination)) {
        removeIgnoringFailure(temporary);
        throw CloudError("destination_exists", destination + " already exists");
    }
    const auto writeFailed = [&](int error) {
        removeIgnoringFailure(temporary);
        return CloudError("write_failed",
                          "Could not write " + destination + ": " + errnoText(error));
    };
    // A nonzero result is an errno value, which goes into the message.
    if (const int error = Directory::makeFolders(std::string(PathText::parent(destination))))
        throw writeFailed(error);
    try {
        SafeMove::move(temporary, destination);
    } catch (const FileOperationError& error) {
        // Something took the name between the look and the move; it is left alone.
        if (error.error() == EEXIST) {
            removeIgnoringFailure(temporary);
            throw CloudError("destination_exists", destination + " already exists");
        }
        // When landed() reports the file in place despite the error, the leftover temporary name
        // is unlinked and the mode and dates are still applied.
        if (!error.landed()) throw writeFailed(error.error());
        removeIgnoringFailure(temporary);
    }
    // The placed file itself, never a link that took its name since.
    const Directory::UniqueFd fd(
        ::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // If the destination cannot be opened, for instance because it is now a link, the mode and
    // dates are skipped without an error.
    if (!fd.valid()) return;
    // Only the permission bits are applied; any higher bits in the item's mode are dropped.
    if (item.mode) (void)::fchmod(fd.get(), static_cast<mode_t>(*item.mode & 0777));
    // The access time is left unchanged; only the modification time is set.
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                               millisecondsToTimespec(item.mtime)};
    (void)::futimens(fd.get(), times);
}

// The same as in place, but done by path without following a final link; failures are ignored.
void CloudTransfers::setDates(const std::string& path, std::int64_t mtime) {
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, millisecondsToTimespec(mtime)};
    (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void CloudTransfers::createDirectory(const std::string& path) {
    // An existing entry at path makes this throw, so nothing is ever merged into a folder that is
    // already there.
    if (::mkdir(path.c_str(), 0777) != 0) {
        throw CloudError("write_failed", "Could not create " + path + ": " + errnoText(errno));
    }
}

}  // namespace tidora

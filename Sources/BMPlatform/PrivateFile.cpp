/*
 * Writes and reads small private files. A write goes to a randomly named temporary file in the
 * target's folder with mode 0600, is synced when asked, and is then renamed onto the target, so
 * the target keeps either its old bytes or the whole new ones. A failed write returns errno and
 * removes the temporary file. Reads refuse a symbolic link at the name and stop with EFBIG past 1
 * MiB. The path forms open the parent folder and call the folder-relative forms.
 */
#include "BMPlatform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "BMCoding/PathText.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/StreamDescriptor.h"

namespace tidora::PrivateFile {

namespace {

// 1 MiB, the largest file that read() accepts.
constexpr std::size_t maxBytes = std::size_t{1} << 20;

std::string temporaryName(const std::string& name) {
    std::random_device random;
    // Two draws from the random device are combined into one 64-bit tag, printed below as 16 hex
    // digits.
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (int shift = 60; shift >= 0; shift -= 4) hex += digits[(tag >> shift) & 0xF];
    // Only the random tag must make it unique: the name is cut so that a target whose name is as
    // long as a name may be still gets a temporary one: "." + name + "." + tag + ".tmp".
    constexpr std::size_t longestName = 255;
    // With 16 hex digits, kept is 255 - 22 = 233 bytes of the name, so the temporary name never
    // exceeds 255 bytes.
    const std::size_t kept = longestName - (1 + 1 + hex.size() + 4);
    return "." + name.substr(0, kept) + "." + hex + ".tmp";
}

// The folder of a path and the last component, or errno.
struct Place {
    Directory::UniqueFd folder;
    std::string name;
};

std::optional<Place> place(const std::string& path) {
    const std::string name(PathText::lastComponent(path));
    std::string parent(PathText::parent(path));
    // A bare name such as "key" has no parent, so it is resolved against the current folder.
    if (parent.empty()) parent = ".";
    Directory::UniqueFd folder(::open(parent.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!folder.valid()) return std::nullopt;
    return Place{std::move(folder), name};
}

}  // namespace

int write(int folder, const std::string& name, std::string_view bytes, Replace replace, Sync sync) {
    const std::string temporary = temporaryName(name);
    Directory::UniqueFd fd(::openat(folder, temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno;
    // The umask may have taken bits away, never added them; this makes the mode exact.
    int error = ::fchmod(fd.get(), 0600) == 0 ? 0 : errno;
    if (error == 0) error = StreamDescriptor::writeAll(fd.get(), bytes);
    if (error == 0 && sync == Sync::yes && ::fsync(fd.get()) != 0) error = errno;
    fd.reset();
    // With Replace::no, RENAME_NOREPLACE makes the rename fail with EEXIST when the target already
    // exists.
    if (error == 0 && ::renameat2(folder, temporary.c_str(), folder, name.c_str(),
                                  replace == Replace::no ? RENAME_NOREPLACE : 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    // Syncing the folder makes the rename itself durable; its result is ignored, since the file is
    // already in place.
    if (sync == Sync::yes) ::fsync(folder);
    return 0;
}

int write(const std::string& path, std::string_view bytes, Replace replace) {
    const std::optional<Place> target = place(path);
    // The failed open of the parent folder left its errno, which is returned as is.
    if (!target) return errno;
    return write(target->folder.get(), target->name, bytes, replace);
}

std::optional<std::string> read(int folder, const std::string& name) {
    Directory::UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // End of file returns everything read, including an empty string for an empty file.
        if (got == 0) return bytes;
        // Checked before appending, so a file of exactly maxBytes is accepted and one byte more
        // fails.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> read(const std::string& path) {
    const std::optional<Place> target = place(path);
    if (!target) return std::nullopt;
    return read(target->folder.get(), target->name);
}

}  // namespace tidora::PrivateFile

/*
 * Moves a file-system entry without ever replacing what is at the destination, acting on open
 * folder descriptors and entry names through the *at calls. The Place overload tries
 * renameNoReplace first, and only EXDEV leads to the cross-device path. That path checks that the
 * destination is free, copies the tree into a random temporary name beside it with copyEntry,
 * renames the copy into place with renameNoReplace, and only then removes the source with
 * removeEntry. A failure before that last rename removes the temporary copy. A failure to remove
 * the source is reported with the destination path. The path overload opens both parent folders
 * and hands them to the Place overload.
 */
#include "BMPlatform/SafeMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "BMCoding/PathText.h"
#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

using Directory::UniqueFd;

// A path taken apart for the *at calls: the folder holding the entry and the entry's name in it.
struct Split {
    std::string parent;
    std::string name;
};

Split split(const std::string& path) {
    return {std::string(PathText::parent(path)), std::string(PathText::lastComponent(path))};
}

// renameat2 with RENAME_NOREPLACE. A file system without it (EINVAL) gets the same guarantee
// another way: a hard link for a non-folder (link fails on an existing name), a placeholder folder
// made with mkdir (fails on an existing name) and replaced by the rename for a folder.
int renameNoReplace(int fromDir, const char* fromName, int toDir, const char* toName) {
    // On success the name was free and is now taken in one step; EEXIST means something is already
    // there.
    if (::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL leads to the fallback. EEXIST, EXDEV and every other errno go back to the
    // caller, and move() treats EXDEV as the cross-device case.
    if (errno != EINVAL) return errno;
    struct stat status {};
    if (::fstatat(fromDir, fromName, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) {
        // linkat fails with EEXIST on a taken name, so the check and the claim are one call; the
        // source is unlinked only after the link exists.
        if (::linkat(fromDir, fromName, toDir, toName, 0) != 0) return errno;
        if (::unlinkat(fromDir, fromName, 0) != 0) {
            const int error = errno;
            ::unlinkat(toDir, toName, 0);
            return error;
        }
        return 0;
    }
    // The empty placeholder reserves the name. renameat may replace an empty folder with a folder,
    // so the rename then takes its place.
    if (::mkdirat(toDir, toName, 0700) != 0) return errno;
    if (::renameat(fromDir, fromName, toDir, toName) != 0) {
        const int error = errno;
        ::unlinkat(toDir, toName, AT_REMOVEDIR);
        return error;
    }
    return 0;
}

// Removes one entry below an open folder, descending through folder descriptors without following
// links. Returns the first errno met (0 when all is gone).
int removeEntry(int parent, const std::string& name) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    const UniqueFd folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno;
    std::vector<std::string> names;
    // Every child is tried even after a failure, and only the first errno is kept, whether it came
    // from listing or from a child.
    int first = Directory::listNames(folder.get(), names);
    for (const auto& child : names) {
        const int error = removeEntry(folder.get(), child);
        if (first == 0) first = error;
    }
    // Removing the folder fails when a child stayed; that errno is kept only when nothing failed
    // before.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && first == 0 && errno != ENOENT)
        first = errno;
    return first;
}

// Copies to the end of the source, first with copy_file_range (in the kernel, up to 1 GiB per
// call), then by read and write through a 64 KiB buffer. Both calls use null offsets, so the
// descriptors' own positions advance and the fallback carries on where copy_file_range stopped.
int copyBytes(int from, int to) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) return 0;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        // Only errors meaning copy_file_range cannot work between these descriptors lead to the
        // fallback; any other errno is returned.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count == 0) return 0;
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take fewer bytes than asked, so the inner loop writes the rest of the buffer.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step =
                ::write(to, buffer + written, static_cast<std::size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            written += step;
        }
    }
}

// Copies one entry (a folder with everything below it) from below one open folder to below
// another, keeping modes, times and, where allowed, owners. Never follows a link. The copy's name
// must be free. Returns 0 or the errno of the first failure (the partial copy is left for the
// caller to remove).
int copyEntry(int fromParent, const std::string& fromName, int toParent,
              const std::string& toName) {
    struct stat status {};
    if (::fstatat(fromParent, fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // The source's times are captured before its bytes are read and before the copy changes
    // anything.
    const timespec times[2] = {status.st_atim, status.st_mtim};
    const mode_t permissions = status.st_mode & 07777;
    if (S_ISREG(status.st_mode)) {
        const UniqueFd from(
            ::openat(fromParent, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.valid()) return errno;
        const UniqueFd to(::openat(toParent, toName.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.valid()) return errno;
        if (const int error = copyBytes(from.get(), to.get())) return error;
        (void)::fchown(to.get(), status.st_uid, status.st_gid);
        if (::fchmod(to.get(), permissions) != 0) return errno;
        ::futimens(to.get(), times);
        return 0;
    }
    if (S_ISDIR(status.st_mode)) {
        const UniqueFd from(::openat(fromParent, fromName.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.valid()) return errno;
        // The folder is made 0700 so the children can be created even when the source's mode
        // forbids writing; its real mode comes after the children.
        if (::mkdirat(toParent, toName.c_str(), 0700) != 0) return errno;
        const UniqueFd to(
            ::openat(toParent, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to.valid()) return errno;
        std::vector<std::string> names;
        if (const int error = Directory::listNames(from.get(), names)) return error;
        for (const auto& name : names) {
            if (const int error = copyEntry(from.get(), name, to.get(), name)) return error;
        }
        (void)::fchown(to.get(), status.st_uid, status.st_gid);
        if (::fchmod(to.get(), permissions) != 0) return errno;
        ::futimens(to.get(), times);
        return 0;
    }
    if (S_ISLNK(status.st_mode)) {
        // The buffer is sized from st_size, which for a link is its target's length, plus one
        // byte; 256 is used when the file system reports 0.
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256) + 1,
                           '\0');
        const ssize_t length =
            ::readlinkat(fromParent, fromName.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        // readlinkat writes no terminating zero, so the string is cut to the length it returned.
        target.resize(static_cast<std::size_t>(length));
        if (::symlinkat(target.c_str(), toParent, toName.c_str()) != 0) return errno;
        (void)::fchownat(toParent, toName.c_str(), status.st_uid, status.st_gid,
                         AT_SYMLINK_NOFOLLOW);
        ::utimensat(toParent, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }
    // Pipes, sockets and device nodes: the node itself, not what it leads to.
    if (::mknodat(toParent, toName.c_str(), status.st_mode, status.st_rdev) != 0) return errno;
    (void)::fchownat(toParent, toName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
    ::utimensat(toParent, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// Builds a hidden name: ".tidora-move-", 16 random hex digits, "-", then at most the first 64
// bytes of the name. The random part makes a clash with an existing entry unlikely.
std::string temporaryName(const std::string& name) {
    // One generator per thread, seeded once from random_device, so concurrent moves share no
    // state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return ".tidora-move-" + std::string(suffix) + "-" + name.substr(0, 64);
}

// Names the moved entry and the folder it was headed for, both in curly quotes.
std::string sentence(const std::string& from, const std::string& to) {
    return SafeMove::quotedName(from) + " couldn\u2019t be moved to " +
           SafeMove::quotedName(split(to).parent) + ".";
}

// The source is touched only once the copy sits at its final name, so each failure leaves the
// entry whole in at least one place.
void moveAcrossDevices(int fromDir, const Split& from, int toDir, const Split& to,
                       const std::string& fromPath, const std::string& toPath) {
    const std::string temporary = temporaryName(to.name);
    if (const int error = copyEntry(fromDir, from.name, toDir, temporary)) {
        // copyEntry leaves a partial copy when it fails, and that copy is removed before throwing.
        removeEntry(toDir, temporary);
        throw FileOperationError(sentence(fromPath, toPath), error);
    }
    // If the destination name was taken during the copy, this fails with EEXIST and the copy is
    // dropped instead of replacing the newcomer.
    if (const int error = renameNoReplace(toDir, temporary.c_str(), toDir, to.name.c_str())) {
        removeEntry(toDir, temporary);
        throw FileOperationError(sentence(fromPath, toPath), error);
    }
    if (const int error = removeEntry(fromDir, from.name)) {
        // toPath goes in as landedAt, so the caller sees landed() true and learns where the entry
        // now is.
        throw FileOperationError(SafeMove::quotedName(fromPath) + " was copied to " +
                                     SafeMove::quotedName(to.parent) +
                                     " but could not be removed from its old place.",
                                 error, toPath);
    }
}

}  // namespace

// Returns the last component of the path between curly quotes.
std::string SafeMove::quotedName(const std::string& path) {
    return "\u201c" + split(path).name + "\u201d";
}

void SafeMove::move(const Directory::Place& from, const Directory::Place& to) {
    const int error = renameNoReplace(from.folder, from.name.c_str(), to.folder, to.name.c_str());
    if (error == 0) return;
    // Every errno other than EXDEV is final; nothing has been changed yet.
    if (error != EXDEV) throw FileOperationError(sentence(from.path, to.path), error);
    // The copy would land under another name; refuse a taken destination before copying anything.
    struct stat status {};
    // Checked without following links, so even a dangling link counts as taken, matching
    // RENAME_NOREPLACE.
    if (::fstatat(to.folder, to.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        throw FileOperationError(sentence(from.path, to.path), EEXIST);
    }
    moveAcrossDevices(from.folder, Split{std::string(PathText::parent(from.path)), from.name},
                      to.folder, Split{std::string(PathText::parent(to.path)), to.name}, from.path,
                      to.path);
}

void SafeMove::move(const std::string& fromPath, const std::string& toPath) {
    const Split from = split(fromPath);
    const Split to = split(toPath);
    // Each folder is opened once, and every later step uses these descriptors, so renaming either
    // path afterwards does not redirect the move.
    const UniqueFd fromDir(Directory::openFolder(from.parent));
    if (!fromDir.valid()) throw FileOperationError(sentence(fromPath, toPath), errno);
    const UniqueFd toDir(Directory::openFolder(to.parent));
    if (!toDir.valid()) throw FileOperationError(sentence(fromPath, toPath), errno);
    move(Directory::Place{fromDir.get(), from.name, fromPath},
         Directory::Place{toDir.get(), to.name, toPath});
}

}  // namespace tidora

/*
 * Takes lstat fingerprints of single entries and of whole folder trees, and compares trees. A
 * file's fingerprint is its device, inode, size, nanosecond modification and status-change times,
 * and mode. A tree's fingerprint is its top folder plus one entry per folder and regular file
 * below it, found by a depth-first walk in a fixed name order, so two walks of an unchanged tree
 * line up entry by entry. An entry that cannot be examined, or a folder that cannot be listed,
 * throws "unreadable"; a link or special file throws "unsupported_file".
 */
#include "BMCloud/Fingerprint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMCloud/CloudError.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// Seconds beyond what 64-bit nanoseconds hold are clamped to the range's ends.
std::int64_t nanos(const timespec& time) {
    std::int64_t result = 0;
    // For example, tv_sec 1 and tv_nsec 500 give 1,000,000,500; a tv_sec of 10^10 overflows the
    // multiplication.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1'000'000'000},
                               &result) ||
        __builtin_add_overflow(result, static_cast<std::int64_t>(time.tv_nsec), &result)) {
        // The sign of the seconds picks the end of the range: negative clamps to the minimum,
        // otherwise to the maximum.
        return time.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

// Reports errno instead of throwing, so each caller can build its own message; out is left
// untouched on failure.
bool fingerprint(const std::string& path, FileFingerprint& out, int& error) {
    struct stat status {};
    // lstat, not stat: a link is described as itself and never followed.
    if (::lstat(path.c_str(), &status) != 0) {
        error = errno;
        return false;
    }
    out = FileFingerprint{static_cast<std::int64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino),
                          static_cast<std::int64_t>(status.st_size),
                          nanos(status.st_mtim),
                          nanos(status.st_ctim),
                          static_cast<std::uint16_t>(status.st_mode)};
    return true;
}

CloudError unreadable(const std::string& message) { return CloudError("unreadable", message); }

// The names come in whatever order Directory gives them; TreeFingerprint::of sorts them itself.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> result;
    if (const int error = Directory::listNames(folder, result)) {
        throw unreadable("Could not list " + folder + ": " + errnoText(error));
    }
    return result;
}

}  // namespace

// S_IFMT masks out the permission bits, so only the file-type bits decide these two tests.
bool FileFingerprint::isRegularFile() const { return (mode & S_IFMT) == S_IFREG; }
bool FileFingerprint::isDirectory() const { return (mode & S_IFMT) == S_IFDIR; }

FileFingerprint FileFingerprint::of(const std::string& path) {
    FileFingerprint result;
    int error = 0;
    if (!fingerprint(path, result, error)) throw unreadable(path + ": " + errnoText(error));
    return result;
}

std::string TreeFingerprint::Entry::name() const {
    return std::string(PathText::lastComponent(relativePath));
}

// For example, "a/b/c.txt" gives "a/b", and "c.txt" gives "".
std::string TreeFingerprint::Entry::parentPath() const {
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

bool operator==(const TreeFingerprint::Entry& a, const TreeFingerprint::Entry& b) {
    // Canonical comparison lets a name stored in composed form equal the same name in decomposed
    // form.
    return a.fingerprint == b.fingerprint &&
           Unicode::canonicallyEqual(a.relativePath, b.relativePath);
}

TreeFingerprint TreeFingerprint::of(const std::string& path) {
    TreeFingerprint tree;
    // The top is examined with lstat as well, so a link to a folder fails the isDirectory check
    // and is refused.
    tree.root = FileFingerprint::of(path);
    if (!tree.root.isDirectory()) throw CloudError("unsupported_file", path + " is not a folder");
    // A stack of relative folder paths still to be listed; "" stands for the top folder itself.
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        const std::string relative = std::move(stack.back());
        stack.pop_back();
        const std::string folder = relative.empty() ? path : path + "/" + relative;
        // Ordered by the scalar values of the composed form, which is UTF-8 byte order.
        std::vector<std::pair<std::string, std::string>> sorted;
        // The NFC form is the sort key; the raw name is kept to build the real path on disk. Pairs
        // that tie on the key are ordered by the raw name, so the order is fixed.
        for (auto& name : names(folder)) sorted.emplace_back(Unicode::nfc(name), std::move(name));
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> subfolders;
        for (const auto& [key, name] : sorted) {
            const std::string entryPath = relative.empty() ? name : relative + "/" + name;
            const std::string full = path + "/" + entryPath;
            FileFingerprint entry;
            int error = 0;
            if (!fingerprint(full, entry, error)) throw unreadable(full + ": " + errnoText(error));
            // A folder becomes an entry like a file does, and its contents are listed later, when
            // it is popped.
            if (entry.isDirectory()) {
                subfolders.push_back(entryPath);
            } else if (!entry.isRegularFile()) {
                throw CloudError("unsupported_file",
                                 entryPath +
                                     " is a link or special file; folders containing those are not "
                                     "moved to the cloud");
            }
            tree.entries.push_back(Entry{entryPath, entry});
        }
        // The subfolders are pushed in reverse so the first in sort order is popped next. For
        // example, a top folder holding "a/" and "b" yields a, b, then a's contents.
        stack.insert(stack.end(), subfolders.rbegin(), subfolders.rend());
    }
    return tree;
}

// Folders are skipped because their st_size does not count toward the bytes to upload.
std::int64_t TreeFingerprint::totalBytes() const {
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.fingerprint.isRegularFile()) total += entry.fingerprint.size;
    }
    return total;
}

// Files are compared in order, so both trees must come from the same walk; a rename can shift
// every later file and fail the match.
bool TreeFingerprint::matches(const TreeFingerprint& other) const {
    const auto files = [](const TreeFingerprint& tree) {
        std::vector<const Entry*> kept;
        for (const auto& entry : tree.entries) {
            if (!entry.fingerprint.isDirectory()) kept.push_back(&entry);
        }
        return kept;
    };
    const auto mine = files(*this);
    const auto theirs = files(other);
    // A file added or removed fails the match before any single file is compared.
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (!(*mine[i] == *theirs[i])) return false;
    }
    // Folders are compared only as a set of NFC paths together with the files, so folder times
    // never matter, and root is never looked at.
    const auto paths = [](const TreeFingerprint& tree) {
        std::set<std::string> all;
        for (const auto& entry : tree.entries) all.insert(Unicode::nfc(entry.relativePath));
        return all;
    };
    return paths(*this) == paths(other);
}

}  // namespace tidora

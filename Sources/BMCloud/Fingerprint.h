#pragma once
// The lstat identity of a file-system entry and of a folder tree, taken before an upload to the
// cloud drive and compared afterwards, so that a local copy is removed only when it is still what
// was uploaded.

#include <cstdint>
#include <string>
#include <vector>

#include "BMCloud/WireCoding.h"

namespace tidora {

// Links are never followed: a link is described as itself.
struct FileFingerprint {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    // Nanoseconds since 1970.
    std::int64_t mtimeNanos = 0;
    // Last status change (not creation), nanoseconds since 1970.
    std::int64_t ctimeNanos = 0;
    // File-type and permission bits.
    std::uint16_t mode = 0;

    bool isRegularFile() const;
    bool isDirectory() const;
    // mtimeNanos in milliseconds, truncated toward zero (what an upload sends).
    std::int64_t mtimeMillis() const { return mtimeNanos / 1'000'000; }

    // lstat of the path exactly as given. Throws CloudError "unreadable" ("<path>: <reason>").
    // Times beyond the 64-bit nanosecond range (before 1677 or after 2262) are clamped to it.
    static FileFingerprint of(const std::string& path);

    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("device", &FileFingerprint::device),
                         field("inode", &FileFingerprint::inode),
                         field("size", &FileFingerprint::size),
                         field("mtimeNanos", &FileFingerprint::mtimeNanos),
                         field("ctimeNanos", &FileFingerprint::ctimeNanos),
                         field("mode", &FileFingerprint::mode)};
    }
};

struct TreeFingerprint {
    struct Entry {
        // Names from the top folder down, joined by "/".
        std::string relativePath;
        FileFingerprint fingerprint;

        // The last name of the relative path.
        std::string name() const;
        // The relative path of the folder holding the entry: "" for the top folder.
        std::string parentPath() const;

        friend bool operator==(const Entry& a, const Entry& b);

        static constexpr auto codingFields() {
            return FieldList{field("relativePath", &Entry::relativePath),
                             field("fingerprint", &Entry::fingerprint)};
        }
    };

    // The top folder itself.
    FileFingerprint root;
    // Every folder and regular file below it: each folder's names in order, then its subfolders.
    std::vector<Entry> entries;

    // Throws CloudError: "unreadable" when something cannot be listed or examined,
    // "unsupported_file" when the top is not a folder or the tree holds a link or special file.
    static TreeFingerprint of(const std::string& path);

    // Sum of the regular files' sizes.
    std::int64_t totalBytes() const;
    // The same files, unchanged, and the same set of folders; folder times and the top folder are
    // not compared.
    bool matches(const TreeFingerprint& other) const;

    friend bool operator==(const TreeFingerprint&, const TreeFingerprint&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("root", &TreeFingerprint::root),
                         field("entries", &TreeFingerprint::entries)};
    }
};

}  // namespace tidora

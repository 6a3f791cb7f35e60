#pragma once
// A size tree of one folder, measured by one walk down to a fixed number of levels and then answered
// from memory: the disk-usage view browses it a level at a time, and after a clean it is brought up
// to date by re-measuring only what changed. The engine keeps one per root it serves.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/UsageNode.h"

namespace tidora {

class SafetyGuard;

// An immutable value: refreshed() makes a new index and leaves this one as it was. Any number of
// threads may read one index at once.
class DiskUsageIndex {
public:
    struct Record {
        // Allocated bytes of every non-folder entry at or below the path (a file's own for a file).
        std::int64_t size = 0;
        // Non-folder entries at or below the path; 1 for a file.
        std::int64_t files = 0;
        bool isDirectory = false;
        // Full paths of the direct children that have records, in the order the walk met them.
        std::vector<std::string> children;

        friend bool operator==(const Record&, const Record&) = default;
    };

    // Names of cloud folders: one whose path contains "/Library/" is recorded as an empty folder and
    // never entered.
    static const std::set<std::string, std::less<>>& cloudFolders();

    // Measures `root` with one walk (on up to `maxThreads` threads; 0: one per processor, at most
    // 16; a small tree stays on the caller's thread) and records every entry from level 0 (the root)
    // to level `depth`; what lies deeper is counted in its ancestors. Links are never followed and
    // count as files of their own size; nothing below a mount point is counted; a file with several
    // hard links counts once, under the name whose path sorts first by its bytes (so the result
    // never depends on thread timing), and its other names recorded within the depth get 0 bytes and
    // 0 files. The root is taken in canonical form ("//", "." parts and a trailing "/" dropped); a
    // root that is not absolute or has ".." parts gives an index with no records. Never fails.
    static DiskUsageIndex build(std::string_view root, int depth, Date now, int maxThreads = 0);

    const std::string& root() const { return m_root; }
    int depth() const { return m_depth; }
    // The time given to build; refreshes keep it.
    Date builtAt() const { return m_builtAt; }

    // Whether node() can answer for `path` with its children: the root when depth is at least 1,
    // or a recorded path below it above the last recorded level.
    bool covers(std::string_view path) const;

    // The path's node with one level of children, largest first (equal sizes in walk order); a file
    // or a folder the policy protects has no children list. Absent when the path has no record.
    // Judges the path and each child with `safety`. A child whose name is not UTF-8 is listed with
    // its name percent-encoded (PercentEncoding), and its path made of that name.
    std::optional<UsageNode> node(std::string_view path, const SafetyGuard& safety) const;

    // A new index in which the given paths (changed, created or removed below the root) are
    // accounted for: the nearest recorded path at or above each is re-measured, or subtracted when it
    // is gone, and its ancestors adjusted. Paths outside the root, the root itself, and new entries
    // directly below the root (which have no recorded folder to be re-measured in) change nothing.
    // A re-measured folder counts its hard links by itself. Never fails.
    DiskUsageIndex refreshed(const std::vector<std::string>& changed) const;

    friend bool operator==(const DiskUsageIndex&, const DiskUsageIndex&) = default;

private:
    const Record* record(std::string_view path) const;
    // The root followed by "/" ("/" for the root "/").
    std::string rootPrefix() const;
    // Non-empty components of `path` after the root prefix.
    int levelOf(std::string_view path) const;
    // Adds to the records of the ancestors of `path`, from its parent up to the root.
    void adjustAncestors(std::string_view path, std::int64_t size, std::int64_t files);
    // Removes the record of `path` and every record below it.
    void removeSubtree(const std::string& path);

    std::string m_root;
    int m_depth = 0;
    Date m_builtAt;
    std::unordered_map<std::string, Record> m_records;
};

}  // namespace tidora

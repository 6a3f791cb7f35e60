/*
 * Answers from and updates a DiskUsageIndex, whose records map each path to its size, file count
 * and child paths. covers and levelOf count components after the root prefix, and node reads one
 * record plus its children's records. refreshed copies the index, then finds the nearest recorded
 * path for each change. A path that lstat no longer finds is subtracted from its ancestors and
 * removed with its subtree. A path that still exists is walked again by build to the depth left
 * and swapped in, and the size difference is added to its ancestors.
 */
#include "BMEngine/Disk/DiskUsageIndex.h"

#include <sys/stat.h>

#include <algorithm>

#include "BMCoding/PathText.h"
#include "BMCoding/PercentEncoding.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Disk/DiskPaths.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

namespace {

// Only a protectedPath denial marks a node protected; other reasons leave it unprotected.
bool isProtected(const SafetyGuard& safety, std::string_view path) {
    const PathVerdict verdict = safety.evaluate(path);
    return verdict.reason && *verdict.reason == DenialReason::protectedPath;
}

}  // namespace

const std::set<std::string, std::less<>>& DiskUsageIndex::cloudFolders() {
    // std::less<> lets contains take the string_view from lastComponent without building a string.
    static const std::set<std::string, std::less<>> names{"Mobile Documents", "CloudStorage"};
    return names;
}

const DiskUsageIndex::Record* DiskUsageIndex::record(std::string_view path) const {
    // The unordered_map needs a std::string key, so each lookup copies the path.
    const auto found = m_records.find(std::string(path));
    return found == m_records.end() ? nullptr : &found->second;
}

// Without the special case, the root "/" would give "//", and no path would start with it.
std::string DiskUsageIndex::rootPrefix() const { return m_root == "/" ? m_root : m_root + "/"; }

int DiskUsageIndex::levelOf(std::string_view path) const {
    int count = 0;
    bool inComponent = false;
    // The path must start with the root prefix. For root "/u", "/u/a//b" counts "a" and "b" as 2,
    // since doubled slashes add no level.
    for (const char c : path.substr(rootPrefix().size())) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    return count;
}

bool DiskUsageIndex::covers(std::string_view path) const {
    // The root is level 0, so with depth 0 its children have no records and it cannot answer.
    if (path == m_root) return m_depth >= 1 && record(path) != nullptr;
    if (!path.starts_with(rootPrefix())) return false;
    // With depth 3, "/u/a/b" (level 2) is covered, but "/u/a/b/c" (level 3) is not, because
    // records at the last level list no children.
    return levelOf(path) < m_depth && record(path) != nullptr;
}

std::optional<UsageNode> DiskUsageIndex::node(std::string_view path,
                                              const SafetyGuard& safety) const {
    const Record* own = record(path);
    if (own == nullptr) return std::nullopt;
    UsageNode node{std::string(PathText::lastComponent(path)),
                   std::string(path),
                   own->size,
                   own->files,
                   own->isDirectory,
                   isProtected(safety, path),
                   std::nullopt};
    if (!own->isDirectory || node.isProtected) return node;
    std::vector<UsageNode> children;
    for (const std::string& childPath : own->children) {
        const Record* child = record(childPath);
        // A listed child without a record is skipped instead of failing the whole node.
        if (child == nullptr) continue;
        // A name that is not UTF-8 cannot travel in JSON as it is: it is listed percent-encoded,
        // as the cloud drive's addresses carry such names, so that its size is not hidden.
        const std::string_view name = PathText::lastComponent(childPath);
        const bool shown = Unicode::isValidUTF8(name);
        const std::string shownName = shown ? std::string(name) : PercentEncoding::encoded(name);
        // An encoded child's path is built from the shown name, so it matches what is listed
        // rather than the bytes on disk.
        children.push_back(UsageNode{
            shownName, shown ? childPath : PathText::child(path, shownName), child->size,
            child->files, child->isDirectory, isProtected(safety, childPath), std::nullopt});
    }
    // stable_sort keeps the walk order among children of equal size.
    std::stable_sort(children.begin(), children.end(), [](const UsageNode& a, const UsageNode& b) {
        return a.sizeBytes > b.sizeBytes;
    });
    node.children = std::move(children);
    return node;
}

void DiskUsageIndex::adjustAncestors(std::string_view path, std::int64_t size, std::int64_t files) {
    std::string_view current = PathText::parent(path);
    // Climbs from the parent toward the root, skipping ancestors that have no record.
    while (current.size() >= m_root.size()) {
        if (const auto found = m_records.find(std::string(current)); found != m_records.end()) {
            found->second.size += size;
            found->second.files += files;
        }
        if (current == m_root) break;
        const std::string_view parent = PathText::parent(current);
        // When the parent of a path is the path itself, no higher level exists, so the loop ends
        // instead of repeating.
        if (parent == current) break;
        current = parent;
    }
}

void DiskUsageIndex::removeSubtree(const std::string& path) {
    // Every record but the root is listed in its parent's children, so the children lead to all
    // records below the path.
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const auto found = m_records.find(current);
        if (found == m_records.end()) continue;
        // Children are moved out because their record is erased on the next line.
        for (std::string& child : found->second.children) pending.push_back(std::move(child));
        m_records.erase(found);
    }
}

DiskUsageIndex DiskUsageIndex::refreshed(const std::vector<std::string>& changed) const {
    // The work is done on a copy, so this index stays as it was.
    DiskUsageIndex result = *this;
    if (m_records.empty()) return result;
    const std::string prefix = rootPrefix();

    // Pass 1: find the nearest recorded path of each change; subtract the vanished ones at once and
    // collect the others for re-measuring.
    std::set<std::string> remeasure;
    for (const std::string& path : changed) {
        const std::optional<std::string> canonical = DiskPaths::canonical(path);
        // Non-canonical paths, paths outside the root and the root itself are skipped.
        if (!canonical || !canonical->starts_with(prefix) || *canonical == m_root) continue;
        std::string_view current = *canonical;
        const Record* nearest = nullptr;
        // For root "/u" with "/u/a" recorded, the change "/u/a/new/f" climbs until it stops at
        // "/u/a".
        while (current.size() > m_root.size()) {
            if ((nearest = result.record(current)) != nullptr) break;
            current = PathText::parent(current);
        }
        if (nearest == nullptr) continue;  // only the root is recorded above it
        const std::string found(current);

        struct stat status {};
        // lstat checks the entry itself, not a link's target. A path that still exists is
        // collected for re-measuring, even when the change was a removal deeper down.
        if (::lstat(found.c_str(), &status) == 0) {
            remeasure.insert(found);
            continue;
        }
        // Subtracts the vanished record's totals from every recorded ancestor, unlinks it from its
        // parent's children, and drops it with everything below it.
        result.adjustAncestors(found, -nearest->size, -nearest->files);
        if (const auto parent = result.m_records.find(std::string(PathText::parent(found)));
            parent != result.m_records.end()) {
            std::erase(parent->second.children, found);
        }
        result.removeSubtree(found);
    }

    // Pass 2: re-measure each collected path that no other one contains, to the depth left below it.
    for (const std::string& path : remeasure) {
        bool nested = false;
        for (std::string_view above = PathText::parent(path); above.size() > m_root.size();
             above = PathText::parent(above)) {
            // A collected ancestor covers this path when it is re-measured, so this path is
            // skipped.
            if (remeasure.contains(std::string(above))) {
                nested = true;
                break;
            }
        }
        if (nested) continue;
        const Record* old = result.record(path);
        // A path named like a cloud folder keeps its old record and is never walked.
        if (old == nullptr || cloudFolders().contains(PathText::lastComponent(path))) continue;

        const int level = levelOf(path);
        // With m_depth 3, a path at level 1 is walked 2 levels deep, so the fresh records end at
        // the index's own last level.
        DiskUsageIndex fresh = build(path, std::max(m_depth - level, 0), m_builtAt);
        const auto freshRecord = fresh.m_records.find(path);
        // If the walk recorded nothing for the path, the old record stays as it was.
        if (freshRecord == fresh.m_records.end()) continue;
        Record updated = std::move(freshRecord->second);
        // A path at the last level keeps an empty children list, as every record at that level
        // does.
        if (level == m_depth) updated.children.clear();
        fresh.m_records.erase(freshRecord);

        // With an old size of 100 and a new size of 60, each ancestor gets -40. This uses old
        // before removeSubtree erases it.
        result.adjustAncestors(path, updated.size - old->size, updated.files - old->files);
        result.removeSubtree(path);
        // merge skips keys that already exist, so the old subtree must be gone before the fresh
        // records below the path move in.
        result.m_records.merge(fresh.m_records);
        result.m_records.insert_or_assign(path, std::move(updated));
    }
    return result;
}

}  // namespace tidora

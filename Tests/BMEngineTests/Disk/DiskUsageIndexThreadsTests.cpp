// The disk-usage index's parallel build against the sequential walk, and refreshes against fresh
// builds. Large trees bring in the walk's helper threads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "BMEngine/Disk/DiskUsageIndex.h"
#include "BMEngine/Scan/FileWalker.h"
#include "BMEngineTests/Disk/DiskUsageTestSupport.h"
#include "Support/TempDir.h"
#include "Support/WideTree.h"

namespace tidora {
namespace {

using testing::builtAt;
using testing::NodeView;
using testing::TempDir;

// The index as one sequential walk builds it, entry by entry in walk order, with a hard-linked file
// counted under its name that sorts first. Answers in the form of testing::snapshot, for a tree in
// which nothing is protected.
std::map<std::string, NodeView> sequentialIndex(const std::string& root, int depth) {
    // Per path: a folder's total allocated bytes and file count, a file's own blocks, and each
    // folder's child paths in walk order.
    struct Record {
        std::int64_t size = 0;
        std::int64_t files = 0;
        bool isDirectory = false;
        std::vector<std::string> children;
    };
    // Maps (device, inode) of a file with several names to the name that sorts first. It is filled
    // in by the first pass.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> firstName;
    std::map<std::string, Record> records;
    // The walk runs twice. The pass with counting false only gathers first names, so that when the
    // second pass records and sums, the sorting-first name of every hard-linked file is already
    // known.
    const auto walk = [&](bool counting) {
        std::vector<std::string> stack;
        FileWalker::walk(root, [&](const FileWalker::Entry& entry) {
            const int level = entry.depth;
            while (static_cast<int>(stack.size()) > level) stack.pop_back();
            const bool cloud = entry.name == "Mobile Documents" || entry.name == "CloudStorage";
            // A Mobile Documents or CloudStorage folder with "/Library/" anywhere in its path is
            // never entered. It is recorded empty only when it lies at or above the depth. In the
            // first pass it is skipped too, so its files take no first names.
            if (entry.isDirectory && cloud && entry.path.find("/Library/") != std::string::npos) {
                if (level > depth || !counting) return FileWalker::Decision::skipDescendants;
                records[entry.path] = Record{0, 0, true, {}};
                if (!stack.empty()) records[stack.back()].children.push_back(entry.path);
                return FileWalker::Decision::skipDescendants;
            }
            // A folder below the depth is neither recorded nor pushed. Its files then add only to
            // the folders on the stack, all of which are at or above the depth.
            if (entry.isDirectory && level > depth) return FileWalker::Decision::descend;
            if (level <= depth && counting) {
                records[entry.path] = Record{0, 0, entry.isDirectory, {}};
                // Lists the entry under its parent. The root, with an empty stack, has no parent.
                if (!stack.empty()) records[stack.back()].children.push_back(entry.path);
            }
            if (entry.isDirectory) {
                stack.push_back(entry.path);
                return FileWalker::Decision::descend;
            }
            // Symlinks are excluded. Only regular files with several names take part in first-name
            // tracking.
            if (entry.linkCount > 1 && !entry.isSymlink) {
                const std::pair key{entry.device, entry.inode};
                if (!counting) {
                    const auto [found, inserted] = firstName.emplace(key, entry.path);
                    if (!inserted && entry.path < found->second) found->second = entry.path;
                    return FileWalker::Decision::descend;
                }
                // A name other than the first was already recorded above with zeros. Returning
                // here keeps it at zero and adds nothing to its ancestors.
                if (firstName[key] != entry.path) return FileWalker::Decision::descend;
            }
            if (!counting) return FileWalker::Decision::descend;
            // Each ancestor on the stack gains the file's allocated bytes and one file.
            for (const std::string& folder : stack) {
                records[folder].size += entry.allocatedBytes;
                records[folder].files += 1;
            }
            // Replaces the zero record made above with the file's own size and a count of 1.
            if (level <= depth) records[entry.path] = Record{entry.allocatedBytes, 1, false, {}};
            return FileWalker::Decision::descend;
        });
    };
    walk(false);
    walk(true);

    std::map<std::string, NodeView> nodes;
    for (const auto& [path, record] : records) {
        std::optional<std::vector<std::string>> children;
        if (record.isDirectory) {
            std::vector<std::string> ordered = record.children;
            // stable_sort orders children by size, biggest first, and keeps walk order between
            // equal sizes.
            std::stable_sort(ordered.begin(), ordered.end(),
                             [&](const std::string& a, const std::string& b) {
                                 return records[a].size > records[b].size;
                             });
            children = ordered;
        }
        // Directories get an ordered children list, while files get none (nullopt).
        nodes[path] = NodeView{record.size, record.files, record.isDirectory, false, children};
    }
    return nodes;
}

// Packages of small files, hard links across folders and within one, links, cloud folders at and
// below the depth, and a long chain of folders.
void buildTree(const TempDir& dir) {
    // Besides the packages, a second name for f7 is made in its own folder, so a hard link also
    // occurs within a single folder.
    testing::addPackages(dir, "code/node_modules");
    ::link((dir.path() / "code/node_modules/p3/lib1/f7").c_str(),
           (dir.path() / "code/node_modules/p3/lib1/g7").c_str());
    // These cloud folders sit at levels 2, 4 and 3, so the depths tried put some at and some below
    // the depth. The third has Library deeper in its path than the first level.
    dir.file("Library/CloudStorage/drive/file", 5000);
    dir.file("Library/Group/x/Mobile Documents/file", 5000);
    dir.file("a/Library/Mobile Documents/file", 5000);
    testing::addFolderChain(dir, 40);
}

// For each depth, builds with 1, 2 and 8 threads are compared twice each with the sequential walk.
// The guard's home is a path that buildTree never creates.
TEST(DiskUsageIndexThreads, ParallelBuildEqualsTheSequentialWalk) {
    TempDir dir;
    buildTree(dir);
    const SafetyGuard guard(SafetyPolicy::standard(dir.str() + "/elsewhere"));
    for (const int depth : {0, 1, 3, 5}) {
        const auto expected = sequentialIndex(dir.str(), depth);
        for (const int threads : {1, 2, 8}) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("depth " + std::to_string(depth) + ", threads " +
                             std::to_string(threads));
                const DiskUsageIndex index =
                    DiskUsageIndex::build(dir.str(), depth, builtAt, threads);
                EXPECT_EQ(testing::snapshot(index, guard), expected);
            }
        }
    }
}

// Random changes inside the root's first-level folders (never directly below the root, which a
// refresh leaves to the next build), each reported by its own path or a folder above it.
class RandomTree {
public:
    // Every new folder and file goes into an existing folder, and the list starts with top0 to
    // top3. So nothing is ever placed directly below the root.
    RandomTree(const TempDir& dir, unsigned seed) : m_dir(dir), m_random(seed) {
        for (int i = 0; i < 4; ++i) m_folders.push_back("top" + std::to_string(i));
        for (int i = 0; i < 40; ++i) addFolder();
        for (int i = 0; i < 150; ++i) addFile();
    }

    // Makes one change and returns the paths that report it.
    std::vector<std::string> change() {
        // Chooses among six kinds of change. The default case is the sixth.
        switch (pick(6)) {
        case 0: return {addFile()};
        case 1: return {addFolder()};
        // The rewritten file reports itself.
        case 2: {  // a file rewritten with another size
            if (m_files.empty()) return {};
            const std::string& file = m_files[pick(m_files.size())];
            m_dir.file(file, size());
            return {full(file)};
        }
        case 3: {  // a file removed
            if (m_files.empty()) return {};
            const std::size_t index = pick(m_files.size());
            std::filesystem::remove(m_dir.path() / m_files[index]);
            const std::string path = full(m_files[index]);
            m_files.erase(m_files.begin() + static_cast<long>(index));
            return {path};
        }
        // Only folders with a '/' in their name, i.e. those below top0 to top3, can be removed.
        // This keeps m_folders from ever emptying, which pick() needs.
        case 4: {  // a folder below the first level removed, reported with a path inside it too
            std::vector<std::string> nested;
            for (const std::string& folder : m_folders) {
                if (folder.find('/') != std::string::npos) nested.push_back(folder);
            }
            if (nested.empty()) return {};
            const std::string folder = nested[pick(nested.size())];
            std::filesystem::remove_all(m_dir.path() / folder);
            const auto inside = [&](const std::string& path) {
                return path == folder || path.starts_with(folder + "/");
            };
            std::erase_if(m_folders, inside);
            std::erase_if(m_files, inside);
            // x/y never existed. It checks that a path inside a removed folder adds nothing more.
            return {full(folder), full(folder + "/x/y")};
        }
        // The parent of a file is always a folder, either a top folder or one below it, and
        // reporting it alone must be enough for the refresh.
        default: {  // a file replaced by a folder, reported by its parent
            if (m_files.empty()) return {};
            const std::size_t index = pick(m_files.size());
            const std::string file = m_files[index];
            std::filesystem::remove(m_dir.path() / file);
            m_files.erase(m_files.begin() + static_cast<long>(index));
            m_dir.file(file + "/inner", size());
            m_folders.push_back(file);
            m_files.push_back(file + "/inner");
            return {full(std::filesystem::path(file).parent_path().string())};
        }
        }
    }

private:
    // count must be nonzero. Callers return early when their list is empty.
    std::size_t pick(std::size_t count) { return m_random() % count; }
    // One file in four is empty, and the rest get under 40,000 bytes.
    std::size_t size() { return pick(4) == 0 ? 0 : pick(40000); }
    std::string full(const std::string& relative) const {
        return (m_dir.path() / relative).string();
    }
    std::string addFolder() {
        const std::string folder =
            m_folders[pick(m_folders.size())] + "/d" + std::to_string(m_next++);
        std::filesystem::create_directories(m_dir.path() / folder);
        m_folders.push_back(folder);
        return full(folder);
    }
    std::string addFile() {
        const std::string file =
            m_folders[pick(m_folders.size())] + "/f" + std::to_string(m_next++);
        m_dir.file(file, size());
        m_files.push_back(file);
        return full(file);
    }

    const TempDir& m_dir;
    std::mt19937 m_random;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_files;
    // Grows with each new folder or file, so no two names in the tree repeat.
    int m_next = 0;
};

// There are 12 seeds with depths from seed % 4 + 1, e.g. seed 4 gives depth 1 and seed 3 gives
// depth 4. Round r applies r + 1 changes before one refresh, and the result is compared with a
// fresh build.
TEST(DiskUsageIndexThreads, RefreshEqualsAFreshBuild) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        TempDir dir;
        RandomTree tree(dir, seed);
        const int depth = 1 + static_cast<int>(seed % 4);
        DiskUsageIndex index = DiskUsageIndex::build(dir.str(), depth, builtAt);
        for (int round = 0; round < 6; ++round) {
            std::vector<std::string> changed;
            for (int i = 0; i < 1 + round; ++i) {
                for (std::string& path : tree.change()) changed.push_back(std::move(path));
            }
            index = index.refreshed(changed);
            const DiskUsageIndex fresh = DiskUsageIndex::build(dir.str(), depth, builtAt);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", depth " + std::to_string(depth) +
                         ", round " + std::to_string(round));
            const SafetyGuard guard(SafetyPolicy::standard(dir.str() + "/elsewhere"));
            // The snapshots are compared first, which gives a readable difference. The ASSERTs end
            // the whole test at the first mismatch.
            ASSERT_EQ(testing::snapshot(index, guard), testing::snapshot(fresh, guard));
            ASSERT_EQ(index, fresh);
        }
    }
}

}  // namespace
}  // namespace tidora

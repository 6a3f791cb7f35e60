// Building a disk-usage index: one parallel walk of the tree (the sizer's walk) whose policy records
// the entries within the depth and folds everything deeper into the last recorded folder above it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <tuple>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMEngine/Disk/DiskPaths.h"
#include "BMEngine/Disk/DiskUsageIndex.h"
#include "BMEngine/Scan/ParallelWalk.h"
#include "BMPlatform/DirectoryStream.h"

namespace tidora {

namespace {

// A record while the walk runs. Its counts start as its own (a file's bytes, or for a folder at the
// last recorded level everything below it) and become totals once the walk is over. A record is
// made by the worker that lists its parent folder, which alone appends to that folder's children.
struct BuildRecord {
    std::string path;
    std::atomic<std::int64_t> size{0};
    std::atomic<std::int64_t> files{0};
    bool isDirectory = false;
    // The entry vanished before it could be read: it gets no record after all.
    bool gone = false;
    std::vector<BuildRecord*> children;

    void add(std::int64_t bytes, std::int64_t count) {
        size.fetch_add(bytes, std::memory_order_relaxed);
        files.fetch_add(count, std::memory_order_relaxed);
    }
};

// One name of a file with several hard links. Which name counts is decided after the walk, since
// which of them a parallel walk meets first depends on timing.
struct LinkName {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bytes = 0;
    // The record that counts the file if this name wins.
    BuildRecord* target = nullptr;
    std::string path;
};

bool countsOnce(const struct stat& status) {
    return status.st_nlink > 1 && !S_ISLNK(status.st_mode);
}

class IndexPolicy {
public:
    struct Context {
        // The folder's own record, within the depth.
        BuildRecord* record = nullptr;
        // Takes the counts of the unrecorded entries below: the folder's own record at the last
        // recorded level, its ancestor's there below it.
        BuildRecord* owner = nullptr;
        int level = 0;
    };
    using Folder = ParallelWalk::Folder<Context>;

    IndexPolicy(int threads, int depth) : m_depth(depth) {
        for (int i = 0; i < threads; ++i) m_workers.push_back(std::make_unique<Worker>());
    }

    BuildRecord* makeRecord(std::size_t worker, std::string path, bool isDirectory) {
        BuildRecord& record = m_workers[worker]->records.emplace_back();
        record.path = std::move(path);
        record.isDirectory = isDirectory;
        return &record;
    }

    void entered(std::size_t, const Folder&, const struct stat&) {}

    void entry(std::size_t worker, const Folder& folder, std::string_view name,
               const struct stat& status) {
        BuildRecord* record = nullptr;
        if (folder.context.level + 1 <= m_depth) {
            record = makeRecord(worker, PathText::child(folder.context.record->path, name), false);
            folder.context.record->children.push_back(record);
        }
        const std::int64_t bytes = DirectoryStream::allocatedBytes(status);
        if (countsOnce(status)) {
            linkName(worker, status, record != nullptr ? record : folder.context.owner,
                     record != nullptr ? record->path : ParallelWalk::pathOf(folder, name));
        } else if (record != nullptr) {
            record->add(bytes, 1);
        } else {
            Worker& self = *m_workers[worker];
            self.pendingBytes += bytes;
            ++self.pendingFiles;
        }
    }

    bool subfolder(std::size_t worker, const Folder& folder, std::string_view name,
                   Context& child) {
        const int level = folder.context.level + 1;
        const bool recorded = level <= m_depth;
        std::string path;
        if (recorded) path = PathText::child(folder.context.record->path, name);
        if (DiskUsageIndex::cloudFolders().contains(name)) {
            if (!recorded) path = ParallelWalk::pathOf(folder, name);
            if (path.find("/Library/") != std::string::npos) {
                if (recorded)
                    folder.context.record->children.push_back(
                        makeRecord(worker, std::move(path), true));
                return false;
            }
        }
        child.level = level;
        if (recorded) {
            child.record = makeRecord(worker, std::move(path), true);
            folder.context.record->children.push_back(child.record);
            child.owner = level == m_depth ? child.record : nullptr;
        } else {
            child.owner = folder.context.owner;
        }
        return true;
    }

    void notEntered(std::size_t worker, const Folder& folder, std::string_view name,
                    const Context& child, ParallelWalk::NotEntered why, const struct stat* status) {
        switch (why) {
        case ParallelWalk::NotEntered::mountPoint:
            return;  // recorded as the folder it is, nothing below it counted
        case ParallelWalk::NotEntered::loop: break;  // handed over as a plain entry
        case ParallelWalk::NotEntered::unreadable:
            if (status == nullptr) {
                if (child.record != nullptr) child.record->gone = true;
                return;
            }
            if (S_ISDIR(status->st_mode)) return;  // a folder that cannot be opened keeps 0 bytes
            break;  // no longer a folder: counted as the entry it now is
        }
        BuildRecord* target = child.record != nullptr ? child.record : folder.context.owner;
        if (child.record != nullptr) child.record->isDirectory = false;
        if (countsOnce(*status)) {
            linkName(
                worker, *status, target,
                child.record != nullptr ? child.record->path : ParallelWalk::pathOf(folder, name));
        } else {
            target->add(DirectoryStream::allocatedBytes(*status), 1);
        }
    }

    void listed(std::size_t worker, const Folder& folder) {
        Worker& self = *m_workers[worker];
        if (self.pendingFiles == 0) return;
        folder.context.owner->add(self.pendingBytes, self.pendingFiles);
        self.pendingBytes = 0;
        self.pendingFiles = 0;
    }

    // Counts each hard-linked file once, under the name that sorts first.
    void settleLinks() {
        std::vector<LinkName> names;
        for (auto& worker : m_workers) {
            std::move(worker->linkNames.begin(), worker->linkNames.end(),
                      std::back_inserter(names));
            worker->linkNames = {};
        }
        std::sort(names.begin(), names.end(), [](const LinkName& a, const LinkName& b) {
            return std::tie(a.device, a.inode, a.path) < std::tie(b.device, b.inode, b.path);
        });
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0 && names[i].device == names[i - 1].device &&
                names[i].inode == names[i - 1].inode)
                continue;
            names[i].target->add(names[i].bytes, 1);
        }
    }

private:
    struct alignas(64) Worker {
        // Records live here until the walk is over; a deque never moves them.
        std::deque<BuildRecord> records;
        std::vector<LinkName> linkNames;
        // Counts of the folder being listed, added to its owner once its listing is over.
        std::int64_t pendingBytes = 0;
        std::int64_t pendingFiles = 0;
    };

    void linkName(std::size_t worker, const struct stat& status, BuildRecord* target,
                  std::string path) {
        m_workers[worker]->linkNames.push_back(LinkName{
            static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            DirectoryStream::allocatedBytes(status), target, std::move(path)});
    }

    const int m_depth;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

// Turns the counts below each record into totals, children first, and moves the records that are
// not gone into `records`.
void collect(BuildRecord& root, std::unordered_map<std::string, DiskUsageIndex::Record>& records) {
    struct Step {
        BuildRecord* record;
        std::size_t next;
    };
    std::vector<Step> stack{{&root, 0}};
    while (!stack.empty()) {
        Step& step = stack.back();
        BuildRecord& record = *step.record;
        if (step.next < record.children.size()) {
            BuildRecord* child = record.children[step.next++];
            if (!child->gone) stack.push_back({child, 0});
            continue;
        }
        DiskUsageIndex::Record out;
        out.isDirectory = record.isDirectory;
        std::int64_t size = record.size.load(std::memory_order_relaxed);
        std::int64_t files = record.files.load(std::memory_order_relaxed);
        for (BuildRecord* child : record.children) {
            if (child->gone) continue;
            size += child->size.load(std::memory_order_relaxed);
            files += child->files.load(std::memory_order_relaxed);
            // The child's record is keyed by a copy already: its own text moves to the list.
            out.children.push_back(std::move(child->path));
        }
        record.size.store(size, std::memory_order_relaxed);
        record.files.store(files, std::memory_order_relaxed);
        out.size = size;
        out.files = files;
        records.emplace(record.path, std::move(out));
        stack.pop_back();
    }
}

}  // namespace

DiskUsageIndex DiskUsageIndex::build(std::string_view root, int depth, Date now, int maxThreads) {
    DiskUsageIndex index;
    index.m_depth = depth;
    index.m_builtAt = now;
    const std::optional<std::string> canonical = DiskPaths::canonical(root);
    index.m_root = canonical ? *canonical : std::string(root);
    if (!canonical || depth < 0) return index;

    struct stat status {};
    if (::lstat(index.m_root.c_str(), &status) != 0) return index;

    const int threads = ParallelWalk::threadCount(maxThreads);
    IndexPolicy policy(threads, depth);
    BuildRecord* rootRecord = policy.makeRecord(0, index.m_root, S_ISDIR(status.st_mode));
    if (S_ISDIR(status.st_mode)) {
        const int fd =
            ::open(index.m_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == status.st_dev &&
            opened.st_ino == status.st_ino) {
            IndexPolicy::Context context{rootRecord, depth == 0 ? rootRecord : nullptr, 0};
            ParallelWalk::Walk<IndexPolicy>(policy, threads, status.st_dev)
                .run(fd, status, index.m_root, context);
        } else if (fd >= 0) {
            ::close(fd);
        }
    } else {
        // A file or a link measured by itself: one name, counted whatever its link count.
        rootRecord->add(DirectoryStream::allocatedBytes(status), 1);
    }
    policy.settleLinks();
    collect(*rootRecord, index.m_records);
    return index;
}

}  // namespace tidora

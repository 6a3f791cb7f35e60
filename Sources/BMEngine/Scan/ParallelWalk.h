#pragma once
// The parallel tree walk behind the directory sizer and the disk-usage index: several threads walk
// one tree over (open parent folder, name) tasks with work stealing, and a policy decides per entry
// what is counted and which subfolders are entered. Same rules as the sequential walk: links never
// followed, nothing below a mount point entered, the working directory never changed. Internal to
// the engine.
//
// Each worker keeps its own stack of tasks and works depth first on it, so the tasks waiting and the
// folders held open stay few; an idle worker steals the oldest task of another, the top of the
// biggest unwalked subtree. Which worker meets an entry first depends on timing, so a policy keeps
// only what does not depend on it (sums, maxima, sets) or decides order-dependent things after the
// walk.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "BMPlatform/DirectoryStream.h"

namespace tidora::ParallelWalk {

// Processors this process may run on.
int processorCount();
// Threads for a walk asked to use at most `maxThreads` (0: one per processor, at most 16).
int threadCount(int maxThreads);
// Folder descriptors one walk may hold open: a share of the process's limit, since several walks
// may run at once. Read for each walk, since the process may change its limit.
int descriptorBudget();

// Why a subfolder a policy chose to enter was not entered after all.
enum class NotEntered {
    // On another device than the root: its status is given.
    mountPoint,
    // A second name of one of its own ancestors (a bind mount loop): its status is given.
    loop,
    // It could not be opened: its status is given when it could still be read, otherwise it is gone.
    unreadable,
};

// An open folder whose subfolders wait to be walked. Its descriptor is fixed before any task refers
// to it and closed when the last task referring to it is done (or at once, when the walk holds too
// many open: its subfolders are then opened by a path from an ancestor). The root keeps its
// descriptor to the end and holds the root's path as its name.
template <class Context>
struct Folder {
    std::shared_ptr<const Folder> parent;
    std::string name;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::atomic<int>* openCount = nullptr;
    // What the policy keeps for this folder.
    [[no_unique_address]] Context context{};

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { close(); }
    void close() {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
        openCount->fetch_sub(1, std::memory_order_relaxed);
    }
};

// The full path of `name` inside `folder`: the root's path, then the names below it joined by "/".
template <class Context>
std::string pathOf(const Folder<Context>& folder, std::string_view name) {
    std::vector<const std::string*> names;
    const Folder<Context>* node = &folder;
    for (; node->parent; node = node->parent.get()) names.push_back(&node->name);
    std::string path = node->name;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (path.empty() || path.back() != '/') path += '/';
        path += **it;
    }
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// A policy provides, all called on worker threads (worker = 0 .. threads - 1, the caller's thread
// being 0; one worker never runs two calls at once):
//   using Context = ...;  kept per folder, default-constructible and movable
//   void entered(std::size_t worker, const Folder& folder, const struct stat& status);
//       a subfolder was opened and is about to be listed
//   void entry(std::size_t worker, const Folder& folder, std::string_view name, const struct stat& status);
//       an entry of a listed folder that is not a folder, with its own status
//   bool subfolder(std::size_t worker, const Folder& folder, std::string_view name, Context& child);
//       a subfolder of a listed folder, met in listing order among the entries (its status is not
//       read yet); answers whether to enter it, and fills its context
//   void notEntered(std::size_t worker, const Folder& folder, std::string_view name, const Context& child,
//                   NotEntered why, const struct stat* status);
//       a subfolder the policy chose to enter was not entered after all
//   void listed(std::size_t worker, const Folder& folder);
//       the folder's listing is over (its subfolders may still wait)
template <class Policy>
class Walk {
public:
    using Context = typename Policy::Context;
    using Node = Folder<Context>;

    Walk(Policy& policy, int threads, dev_t rootDevice)
        : m_policy(policy), m_rootDevice(rootDevice), m_budget(descriptorBudget()) {
        for (int i = 0; i < threads; ++i) m_workers.push_back(std::make_unique<Worker>());
    }

    // Walks everything below the open root folder, whose descriptor the walk now owns, on the
    // caller's thread and, for a large tree, on helper threads; returns when all is walked.
    void run(int rootFd, const struct stat& rootStatus, std::string rootPath, Context rootContext) {
        auto root = std::make_shared<Node>();
        root->fd = rootFd;
        root->name = std::move(rootPath);
        root->device = rootStatus.st_dev;
        root->inode = rootStatus.st_ino;
        root->openCount = &m_openCount;
        root->context = std::move(rootContext);
        m_openCount.fetch_add(1, std::memory_order_relaxed);
        try {
            readFolder(0, std::move(root));
        } catch (...) {
            // Out of memory: the tree goes uncounted, the walk still ends.
        }
        work(0);

        m_wake.notify_all();
        for (std::jthread& helper : m_helpers) helper.join();
    }

private:
    struct Task {
        std::shared_ptr<const Node> parent;
        std::string name;
        [[no_unique_address]] Context context{};
    };

    struct Worker {
        std::mutex lock;
        std::deque<Task> tasks;
        std::unique_ptr<std::byte[]> buffer;
        std::vector<std::pair<std::string, Context>> subfolders;
    };

    // Work a walk does alone before it starts helpers, so that small folders (most of a scan's
    // candidates) cost no thread start.
    static constexpr std::int64_t soloDirectories = 48;
    static constexpr std::int64_t soloEntries = 4096;

    void work(std::size_t index) {
        Worker& self = *m_workers[index];
        if (!self.buffer) self.buffer = DirectoryStream::makeBuffer();
        Task task;
        for (;;) {
            if (popOwn(self, task) || steal(index, task)) {
                try {
                    process(index, task);
                } catch (...) {
                    // Out of memory: this subtree goes uncounted, the walk still ends.
                }
                task = Task{};
                m_pending.fetch_sub(1, std::memory_order_acq_rel);
                if (index == 0) startHelpersIfWorthIt();
                continue;
            }
            if (m_pending.load(std::memory_order_acquire) == 0) return;
            m_idle.fetch_add(1, std::memory_order_relaxed);
            {
                std::unique_lock guard(m_wakeLock);
                m_wake.wait_for(guard, std::chrono::microseconds(200));
            }
            m_idle.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    bool popOwn(Worker& self, Task& task) {
        const std::lock_guard guard(self.lock);
        if (self.tasks.empty()) return false;
        task = std::move(self.tasks.back());
        self.tasks.pop_back();
        return true;
    }

    bool steal(std::size_t index, Task& task) {
        const std::size_t count = m_started.load(std::memory_order_acquire);
        for (std::size_t step = 1; step < count; ++step) {
            Worker& other = *m_workers[(index + step) % count];
            const std::lock_guard guard(other.lock);
            if (other.tasks.empty()) continue;
            task = std::move(other.tasks.front());
            other.tasks.pop_front();
            return true;
        }
        return false;
    }

    // Called by the caller's worker only.
    void startHelpersIfWorthIt() {
        if (m_helpersTried || m_workers.size() < 2) return;
        if (m_folders < soloDirectories && m_entries < soloEntries) return;
        if (m_pending.load(std::memory_order_acquire) < 2) return;
        m_helpersTried = true;
        m_helpers.reserve(m_workers.size() - 1);
        std::size_t started = 1;
        for (std::size_t i = 1; i < m_workers.size(); ++i) {
            try {
                m_helpers.emplace_back([this, i] { work(i); });
                ++started;
            } catch (...) {
                break;  // no more threads to be had: walk with those running
            }
            m_started.store(started, std::memory_order_release);
        }
    }

    // Opens a subfolder that a task names, and walks it.
    void process(std::size_t index, Task& task) {
        const Node& parent = *task.parent;
        int anchor = parent.fd;
        std::string relative;
        const char* name = task.name.c_str();
        if (anchor < 0) {
            relative = relativePath(parent, task.name, anchor);
            name = relative.c_str();
        }
        const int fd = DirectoryStream::openDirectory(anchor, name);
        if (fd < 0) {
            // Unreadable, or no longer a folder: handed back as the entry it now is, never entered.
            struct stat status {};
            const bool readable = ::fstatat(anchor, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
            m_policy.notEntered(index, parent, task.name, task.context, NotEntered::unreadable,
                                readable ? &status : nullptr);
            return;
        }
        auto node = std::make_shared<Node>();
        node->fd = fd;
        node->openCount = &m_openCount;
        m_openCount.fetch_add(1, std::memory_order_relaxed);
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            m_policy.notEntered(index, parent, task.name, task.context, NotEntered::unreadable,
                                nullptr);
            return;
        }
        if (status.st_dev != m_rootDevice) {
            m_policy.notEntered(index, parent, task.name, task.context, NotEntered::mountPoint,
                                &status);
            return;
        }
        for (const Node* ancestor = &parent; ancestor != nullptr;
             ancestor = ancestor->parent.get()) {
            if (ancestor->device == status.st_dev && ancestor->inode == status.st_ino) {
                m_policy.notEntered(index, parent, task.name, task.context, NotEntered::loop,
                                    &status);
                return;
            }
        }
        node->parent = std::move(task.parent);
        node->name = std::move(task.name);
        node->device = status.st_dev;
        node->inode = status.st_ino;
        node->context = std::move(task.context);
        m_policy.entered(index, *node, status);
        readFolder(index, std::move(node));
    }

    // The path of a subfolder of `parent` relative to its nearest ancestor that is still open.
    static std::string relativePath(const Node& parent, const std::string& name, int& anchor) {
        std::vector<const std::string*> names{&name};
        const Node* node = &parent;
        while (node->fd < 0) {
            names.push_back(&node->name);
            node = node->parent.get();  // the root keeps its descriptor to the end
        }
        anchor = node->fd;
        std::string path;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (!path.empty()) path += '/';
            path += **it;
        }
        return path;
    }

    // Lists an open folder: hands its entries to the policy and queues the subfolders it enters.
    void readFolder(std::size_t index, std::shared_ptr<Node> node) {
        Worker& self = *m_workers[index];
        if (!self.buffer) self.buffer = DirectoryStream::makeBuffer();
        self.subfolders.clear();
        const int fd = node->fd;
        std::int64_t entries = 0;
        const auto subfolder = [&](std::string_view name) {
            Context child{};
            if (m_policy.subfolder(index, *node, name, child))
                self.subfolders.emplace_back(name, std::move(child));
        };
        DirectoryStream::list(fd, self.buffer.get(),
                              [&](std::string_view name, unsigned char type) {
                                  ++entries;
                                  if (type == DT_DIR) {
                                      subfolder(name);
                                      return;
                                  }
                                  struct stat status {};
                                  if (::fstatat(fd, name.data(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                                      return;
                                  if (S_ISDIR(status.st_mode)) {
                                      subfolder(name);
                                      return;
                                  }
                                  m_policy.entry(index, *node, name, status);
                              });
        m_policy.listed(index, *node);
        if (index == 0) {
            ++m_folders;
            m_entries += entries;
        }
        if (self.subfolders.empty()) return;

        if (node->parent && m_openCount.load(std::memory_order_relaxed) > m_budget) node->close();
        std::shared_ptr<const Node> parent = std::move(node);
        m_pending.fetch_add(static_cast<std::int64_t>(self.subfolders.size()),
                            std::memory_order_acq_rel);
        {
            const std::lock_guard guard(self.lock);
            for (auto& [name, context] : self.subfolders) {
                self.tasks.push_back(Task{parent, std::move(name), std::move(context)});
            }
        }
        if (m_idle.load(std::memory_order_relaxed) > 0) {
            if (self.subfolders.size() > 1) {
                m_wake.notify_all();
            } else {
                m_wake.notify_one();
            }
        }
    }

    Policy& m_policy;
    const dev_t m_rootDevice;
    const int m_budget;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::jthread> m_helpers;
    std::atomic<std::size_t> m_started{1};
    std::atomic<std::int64_t> m_pending{0};
    std::atomic<int> m_openCount{0};
    std::atomic<int> m_idle{0};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    // Kept by the caller's worker only, to decide on helpers.
    bool m_helpersTried = false;
    std::int64_t m_folders = 0;
    std::int64_t m_entries = 0;
};

}  // namespace tidora::ParallelWalk

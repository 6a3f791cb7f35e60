#include "BMEngine/Execute/Remover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "BMCoding/PathText.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/DirectoryStream.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// A tree is spread over threads only once it has shown this many entries and two waiting folders:
// small items are not worth a thread start.
constexpr std::int64_t parallelThreshold = 2048;
// Threads of a parallel removal, the calling one included, whatever the processor count: removal
// waits in the kernel (journal, folder locks, the disk) far more than it computes, so threads
// beyond the processors still overlap those waits (measured on 2 and on 8 processors).
constexpr unsigned removalThreads = 8;
// A helper hands the bytes of the entries it removed to the calling thread at least this often, and
// after each folder, so that a caller's progress keeps moving during a long removal.
constexpr std::size_t handOverBatch = 256;

// chmod through an O_PATH descriptor: acts on the entry that was opened, even if its name has
// been taken by something else since.
bool chmodOpened(int fd, mode_t mode) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(proc.c_str(), mode) == 0;
}

// Keeps the failure whose path sorts first.
void noteFailure(Remover::Result& result, const std::string& path, int error, bool foreign) {
    ++result.failedFiles;
    if (foreign) ++result.foreignOwned;
    if (!result.firstFailure || path < *result.firstFailure) {
        result.firstFailure = path;
        result.firstErrno = error;
    }
}

void merge(Remover::Result& into, const Remover::Result& from) {
    into.removedFiles += from.removedFiles;
    into.removedBytes += from.removedBytes;
    into.failedFiles += from.failedFiles;
    into.foreignOwned += from.foreignOwned;
    if (from.firstFailure && (!into.firstFailure || *from.firstFailure < *into.firstFailure)) {
        into.firstFailure = from.firstFailure;
        into.firstErrno = from.firstErrno;
    }
}

// One folder of the tree while it is being emptied.
struct Folder {
    Folder* parent = nullptr;
    // The descriptor of the folder holding this one (for the root: of the item's parent).
    int parentFd = -1;
    std::string name;
    std::string path;
    int fd = -1;
    uid_t owner = 0;
    bool opened = false;
    // The folder's own listing plus each subfolder not yet finished.
    std::atomic<std::int64_t> pending{1};
};

// One thread of a removal: the calling thread or a helper.
struct Worker {
    enum class Role { caller, helper };

    explicit Worker(Role role) : role(role) {}

    const Role role;
    Remover::Result result;
    // Bytes of the entries a helper removed, not yet handed to the calling thread.
    std::vector<std::int64_t> removed;
};

class Walk {
public:
    Walk(const Remover::OnRemoved* onRemoved, dev_t device, uid_t me)
        : m_onRemoved(onRemoved), m_device(device), m_me(me) {}

    Remover::Result run(int parentFd, const std::string& name, const std::string& path) {
        auto* root = new Folder;
        root->parentFd = parentFd;
        root->name = name;
        root->path = path;
        m_stack.push_back(root);
        Worker caller(Worker::Role::caller);
        work(caller);
        for (auto& thread : m_threads) thread.join();
        // What the helpers handed over after the calling thread's last look.
        report(std::exchange(m_handedOver, {}));
        for (const auto& helper : m_helpers) merge(caller.result, helper->result);
        return caller.result;
    }

private:
    void work(Worker& worker) {
        const auto buffer = DirectoryStream::makeBuffer();
        for (;;) {
            Folder* folder = nullptr;
            std::vector<std::int64_t> handedOver;
            {
                std::unique_lock lock(m_mutex);
                if (worker.role == Worker::Role::caller) {
                    m_callerWaits = true;
                    m_callerWake.wait(
                        lock, [&] { return !m_stack.empty() || m_done || !m_handedOver.empty(); });
                    m_callerWaits = false;
                    handedOver.swap(m_handedOver);
                } else {
                    m_ready.wait(lock, [&] { return !m_stack.empty() || m_done; });
                }
                if (!m_stack.empty()) {
                    folder = m_stack.back();
                    m_stack.pop_back();
                } else if (m_done) {
                    lock.unlock();
                    report(handedOver);
                    return;
                }
            }
            report(handedOver);
            if (folder == nullptr) continue;
            process(folder, worker, buffer.get());
            handOver(worker);
        }
    }

    // Calls the callback for each entry; on the calling thread only.
    void report(const std::vector<std::int64_t>& removed) const {
        if (m_onRemoved == nullptr || !*m_onRemoved) return;
        for (const std::int64_t bytes : removed) (*m_onRemoved)(bytes);
    }

    // An entry inside the item is gone: the calling thread reports it at once, a helper collects it
    // for the calling thread.
    void noteRemoved(Worker& worker, std::int64_t bytes) {
        if (m_onRemoved == nullptr || !*m_onRemoved) return;
        if (worker.role == Worker::Role::caller) {
            (*m_onRemoved)(bytes);
            return;
        }
        worker.removed.push_back(bytes);
        if (worker.removed.size() >= handOverBatch) handOver(worker);
    }

    // Passes what a helper collected to the calling thread, and wakes it when it waits (a busy one
    // takes it up after its folder).
    void handOver(Worker& worker) {
        if (worker.removed.empty()) return;
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_handedOver.insert(m_handedOver.end(), worker.removed.begin(), worker.removed.end());
            wake = m_callerWaits;
        }
        worker.removed.clear();
        if (wake) m_callerWake.notify_one();
    }

    void push(Folder* folder) {
        bool start = false;
        bool wakeCaller = false;
        {
            std::lock_guard lock(m_mutex);
            m_stack.push_back(folder);
            if (!m_started && m_stack.size() >= 2 && m_seen >= parallelThreshold) {
                m_started = true;
                start = true;
            }
            wakeCaller = m_callerWaits;
        }
        if (start) startHelpers();
        if (m_started) m_ready.notify_one();
        if (wakeCaller) m_callerWake.notify_one();
    }

    void startHelpers() {
        const unsigned count = removalThreads - 1;
        m_helpers.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            m_helpers.push_back(std::make_unique<Worker>(Worker::Role::helper));
            Worker* own = m_helpers.back().get();
            try {
                m_threads.emplace_back([this, own] { work(*own); });
            } catch (const std::system_error&) {
                m_helpers.pop_back();
                break;  // the threads already running, and this one, carry on
            }
        }
    }

    // Removes a non-folder entry of an open folder. Returns false when the entry turned out to be a
    // folder after all (the caller descends). `report`: whether the callback hears of it.
    bool removeEntry(int dirFd, const std::string& folderPath, const char* name, Worker& worker,
                     bool report) {
        struct stat status {};
        if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                noteFailure(worker.result, PathText::child(folderPath, name), errno, false);
            return true;
        }
        if (S_ISDIR(status.st_mode)) return false;
        if (::unlinkat(dirFd, name, 0) != 0) {
            if (errno == EISDIR) return false;
            if (errno != ENOENT) {
                noteFailure(worker.result, PathText::child(folderPath, name), errno,
                            status.st_uid != m_me);
            }
            return true;
        }
        const std::int64_t bytes = DirectoryStream::allocatedBytes(status);
        ++worker.result.removedFiles;
        worker.result.removedBytes += bytes;
        if (report) noteRemoved(worker, bytes);
        return true;
    }

    void descend(Folder* parent, std::string_view name) {
        auto* child = new Folder;
        child->parent = parent;
        child->parentFd = parent->fd;
        child->name = std::string(name);
        child->path = PathText::child(parent->path, name);
        parent->pending.fetch_add(1, std::memory_order_relaxed);
        push(child);
    }

    // Opens a folder of ours that refused to open for reading by giving its owner read, write and
    // search permission. False when it is not ours or the change failed.
    bool openUp(const Folder* folder) {
        const int fd = ::openat(folder->parentFd, folder->name.c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat status {};
        const bool done = ::fstat(fd, &status) == 0 && status.st_uid == m_me &&
                          chmodOpened(fd, (status.st_mode & 07777) | S_IRWXU);
        ::close(fd);
        return done;
    }

    int openFolder(const Folder* folder) {
        return ::openat(folder->parentFd, folder->name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    void process(Folder* folder, Worker& worker, std::byte* buffer) {
        int fd = openFolder(folder);
        if (fd < 0 && errno == EACCES && openUp(folder)) fd = openFolder(folder);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP || error == ENOTDIR) {
                // No longer a folder (swapped for a link or a file): remove it as what it is now.
                removeEntry(folder->parentFd, lastParentPath(folder), folder->name.c_str(), worker,
                            folder->parent != nullptr);
            } else if (error != ENOENT) {
                struct stat status {};
                const bool known = ::fstatat(folder->parentFd, folder->name.c_str(), &status,
                                             AT_SYMLINK_NOFOLLOW) == 0;
                noteFailure(worker.result, folder->path, error, known && status.st_uid != m_me);
            }
            finish(folder, worker, /*removeFolder=*/false);
            return;
        }
        folder->fd = fd;
        folder->opened = true;
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            noteFailure(worker.result, folder->path, errno, false);
            finish(folder, worker, false);
            return;
        }
        folder->owner = status.st_uid;
        if (status.st_uid == m_me &&
            (status.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
            ::fchmod(fd, (status.st_mode & 07777) | S_IWUSR | S_IXUSR);
        }
        // A mount point inside the item is left alone; its removal below fails as busy.
        if (status.st_dev == m_device) list(folder, worker, buffer);
        finish(folder, worker, true);
    }

    std::string lastParentPath(const Folder* folder) const {
        return folder->parent != nullptr ? folder->parent->path
                                         : std::string(PathText::parent(folder->path));
    }

    void list(Folder* folder, Worker& worker, std::byte* buffer) {
        // Entry names stay NUL-terminated inside the listing buffer.
        const bool complete = DirectoryStream::list(
            folder->fd, buffer, [&](std::string_view name, unsigned char type) {
                if (!m_started) ++m_seen;
                if (type == DT_DIR ||
                    !removeEntry(folder->fd, folder->path, name.data(), worker, true)) {
                    descend(folder, name);
                }
            });
        if (!complete) noteFailure(worker.result, folder->path, errno, folder->owner != m_me);
    }

    // Gives up the folder's own share of its pending count; the last share closes it, removes it
    // from its parent and passes on to the parent.
    void finish(Folder* folder, Worker& worker, bool removeFolder) {
        while (folder != nullptr) {
            if (folder->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            if (folder->fd >= 0) ::close(folder->fd);
            if (removeFolder && folder->opened &&
                ::unlinkat(folder->parentFd, folder->name.c_str(), AT_REMOVEDIR) != 0) {
                const int error = errno;
                if (error == ENOTDIR) {
                    // Swapped for a link or a file after it was emptied.
                    removeEntry(folder->parentFd, lastParentPath(folder), folder->name.c_str(),
                                worker, folder->parent != nullptr);
                } else if (error != ENOTEMPTY && error != EEXIST && error != ENOENT) {
                    noteFailure(worker.result, folder->path, error, folder->owner != m_me);
                }
            }
            Folder* parent = folder->parent;
            delete folder;
            if (parent == nullptr) {
                {
                    std::lock_guard lock(m_mutex);
                    m_done = true;
                }
                m_ready.notify_all();
                m_callerWake.notify_one();
                return;
            }
            folder = parent;
            removeFolder = true;
        }
    }

    const Remover::OnRemoved* m_onRemoved;
    const dev_t m_device;
    const uid_t m_me;

    std::mutex m_mutex;
    // Helpers wait on m_ready for folders; the calling thread waits on m_callerWake, also for what
    // the helpers hand over.
    std::condition_variable m_ready;
    std::condition_variable m_callerWake;
    bool m_callerWaits = false;
    std::vector<Folder*> m_stack;
    bool m_done = false;
    // Bytes of entries the helpers removed, for the calling thread to report.
    std::vector<std::int64_t> m_handedOver;
    // Written by the calling thread only, before any helper exists.
    bool m_started = false;
    std::int64_t m_seen = 0;
    std::vector<std::thread> m_threads;
    std::vector<std::unique_ptr<Worker>> m_helpers;
};

}  // namespace

std::optional<std::string> Remover::Result::message() const {
    if (failedFiles <= 0) return std::nullopt;
    const std::string removed = "Removed " + std::to_string(removedFiles) + " other file(s).";
    if (failedFiles == foreignOwned) {
        return std::to_string(failedFiles) +
               " file(s) are owned by another user (often root, from a `sudo` install) and were "
               "left; "
               "removing them needs admin rights. " +
               removed;
    }
    std::string text = std::to_string(failedFiles) + " file(s) could not be removed \u2014 " +
                       errnoText(firstErrno);
    if (firstFailure)
        text += " (first: " + std::string(PathText::lastComponent(*firstFailure)) + ")";
    text += ". ";
    if (firstErrno == EPERM)
        text += "macOS blocked it: the owning app may be running or the files are protected. ";
    return text + removed;
}

Remover::Result& Remover::Result::operator+=(const Result& other) {
    removedFiles += other.removedFiles;
    removedBytes += other.removedBytes;
    failedFiles += other.failedFiles;
    foreignOwned += other.foreignOwned;
    if (!firstFailure && other.firstFailure) {
        firstFailure = other.firstFailure;
        firstErrno = other.firstErrno;
    }
    return *this;
}

Remover::Result Remover::remove(const Directory::Place& entry, const OnRemoved& onRemoved) {
    Result result;
    struct stat status {};
    if (::fstatat(entry.folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return result;
    const uid_t me = ::geteuid();
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(entry.folder, entry.name.c_str(), 0) == 0) {
            result.removedFiles = 1;
            result.removedBytes = DirectoryStream::allocatedBytes(status);
        } else if (errno != ENOENT) {
            noteFailure(result, entry.path, errno, status.st_uid != me);
        }
        return result;
    }
    Walk walk(onRemoved ? &onRemoved : nullptr, status.st_dev, me);
    return walk.run(entry.folder, entry.name, entry.path);
}

Remover::Result Remover::remove(const std::string& path, const OnRemoved& onRemoved) {
    const Directory::UniqueFd folder =
        Directory::openFolderNoFollow(std::string(PathText::parent(path)));
    if (!folder.valid()) {
        Result result;
        if (errno != ENOENT) noteFailure(result, path, errno, false);
        return result;
    }
    return remove(Directory::Place{folder.get(), std::string(PathText::lastComponent(path)), path},
                  onRemoved);
}

void Remover::makeMovable(const Directory::Place& entry) {
    const int fd =
        ::openat(entry.folder, entry.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() &&
        (status.st_mode & S_IWUSR) == 0) {
        chmodOpened(fd, (status.st_mode & 07777) | S_IWUSR);
    }
    ::close(fd);
}

}  // namespace tidora

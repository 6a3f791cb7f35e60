#define FUSE_USE_VERSION 312
#include "FileProvider/Host/FuseMount.h"

#include <fuse3/fuse_lowlevel.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BMPlatform/ProcessRunner.h"
#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/HostState.h"

namespace tidora::FileProvider {

// A folder's entries are read once when it is opened and handed out page by page; listings the
// kernel never released (the mount went away meanwhile) go with the mount.
struct MountContext {
    explicit MountContext(DomainHost& host) : host(host) {}
    DomainHost& host;
    std::mutex mutex;
    std::map<std::uint64_t, std::vector<DirectoryEntry>> listings;
    std::uint64_t next = 1;
};

// Tells the kernel what the host changed behind its back, from a thread of its own: the kernel
// takes locks of its own for an invalidation, which a request being answered may hold, so it is
// never sent from a request's thread, nor under the host's lock.
class KernelNotifier final : public KernelCache {
public:
    KernelNotifier(fuse_session* session, DomainHost& host) : m_session(session), m_host(host) {
        m_thread = std::thread([this] { run(); });
    }
    // Sends what is queued, then stops.
    ~KernelNotifier() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void forgetName(NodeId folder, const std::string& name) override {
        queue(Change{.node = folder, .name = name, .bytes = false});
    }
    void nameMissing(NodeId folder, const std::string& name) override {
        bool flushed = false;
        {
            const std::lock_guard lock(m_mutex);
            // A bounded record: past its size the kernel forgets every name it may keep as missing
            // (none of them leads anywhere, so no process can be inside one), and it starts anew.
            if (m_missingCount >= maxMissing) {
                for (auto& [parent, names] : m_missing) {
                    for (const std::string& missing : names)
                        m_queue.push_back(Change{.node = parent, .name = missing, .bytes = false});
                }
                m_missing.clear();
                m_missingCount = 0;
                flushed = true;
            }
            if (m_missing[folder].insert(name).second) ++m_missingCount;
        }
        if (flushed) m_wake.notify_one();
    }
    void nameTaken(NodeId folder, const std::string& name, bool byKernel) override {
        {
            const std::lock_guard lock(m_mutex);
            const auto found = m_missing.find(folder);
            if (found == m_missing.end() || found->second.erase(name) == 0) return;
            --m_missingCount;
            if (found->second.empty()) m_missing.erase(found);
            if (byKernel) return;
            m_queue.push_back(Change{.node = folder, .name = name, .bytes = false});
        }
        m_wake.notify_one();
    }
    void forgetNode(NodeId node, bool bytes) override {
        queue(Change{.node = node, .name = {}, .bytes = bytes});
    }
    bool caughtUp() const override {
        const std::lock_guard lock(m_mutex);
        return m_queue.empty() && !m_sending;
    }

private:
    struct Change {
        NodeId node = 0;
        // A name in the folder `node`; empty: the node itself.
        std::string name;
        bool bytes = false;
    };

    void queue(Change change) {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(change));
        }
        m_wake.notify_one();
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            std::deque<Change> changes;
            changes.swap(m_queue);
            m_sending = true;
            lock.unlock();
            // ENOENT: the kernel did not have it, which is as good.
            for (const Change& change : changes) {
                if (change.name.empty()) {
                    fuse_lowlevel_notify_inval_inode(m_session, change.node, change.bytes ? 0 : -1,
                                                     0);
                } else {
                    fuse_lowlevel_notify_inval_entry(m_session, change.node, change.name.data(),
                                                     change.name.size());
                }
            }
            lock.lock();
            m_sending = false;
            if (m_queue.empty()) {
                lock.unlock();
                m_host.kernelCacheCaughtUp();
                lock.lock();
            }
        }
    }

    static constexpr std::size_t maxMissing = 100'000;

    fuse_session* m_session;
    DomainHost& m_host;
    mutable std::mutex m_mutex;
    // Names the host answered as missing since the kernel was last told of them: only these can
    // be stale in the kernel as missing when a node takes them from the service's side.
    std::unordered_map<NodeId, std::unordered_set<std::string>> m_missing;
    std::size_t m_missingCount = 0;
    std::condition_variable m_wake;
    std::deque<Change> m_queue;
    bool m_sending = false;
    bool m_stopping = false;
    std::thread m_thread;
};

namespace {

// How long the kernel keeps names and attributes: every change it does not make itself is sent to
// it as an invalidation, so they stay true however long it keeps them.
constexpr double cacheSeconds = 3600;

MountContext& contextOf(fuse_req_t request) {
    return *static_cast<MountContext*>(fuse_req_userdata(request));
}
DomainHost& hostOf(fuse_req_t request) { return contextOf(request).host; }

struct stat statOf(const Attributes& attributes) {
    struct stat status {};
    status.st_ino = attributes.node;
    status.st_mode =
        (attributes.kind == NodeKind::folder ? S_IFDIR : S_IFREG) | attributes.permissions;
    status.st_nlink = attributes.kind == NodeKind::folder ? 2 : 1;
    // Asked once: every answer with attributes carries them, and a system call costs more than
    // the rest of the answer.
    static const uid_t owner = ::getuid();
    static const gid_t group = ::getgid();
    status.st_uid = owner;
    status.st_gid = group;
    status.st_size = attributes.size;
    status.st_blksize = 4096;
    status.st_blocks = (attributes.size + 511) / 512;
    status.st_mtim = timeOf(attributes.modified);
    status.st_ctim = timeOf(attributes.modified);
    status.st_atim = timeOf(attributes.modified);
    return status;
}

fuse_entry_param entryOf(const Attributes& attributes) {
    fuse_entry_param entry{};
    entry.ino = attributes.node;
    entry.attr = statOf(attributes);
    entry.attr_timeout = cacheSeconds;
    entry.entry_timeout = cacheSeconds;
    return entry;
}

// Answers a call that failed with its errno; true when it did.
template <class T>
bool replyFailure(fuse_req_t request, const ErrnoOr<T>& result) {
    if (result.ok()) return false;
    fuse_reply_err(request, result.error());
    return true;
}

void replyEntry(fuse_req_t request, const ErrnoOr<Attributes>& attributes) {
    if (replyFailure(request, attributes)) return;
    const fuse_entry_param entry = entryOf(*attributes);
    fuse_reply_entry(request, &entry);
}

void replyAttributes(fuse_req_t request, const ErrnoOr<Attributes>& attributes) {
    if (replyFailure(request, attributes)) return;
    const struct stat status = statOf(*attributes);
    fuse_reply_attr(request, &status, cacheSeconds);
}

// Hands an open file to the kernel, with the new entry when `created` is given; a handle the
// kernel did not take (the call was interrupted) is closed.
void replyOpen(fuse_req_t request, DomainHost& host, FileHandle handle, fuse_file_info* info,
               const fuse_entry_param* created = nullptr) {
    info->fh = handle;
    const int sent =
        created ? fuse_reply_create(request, created, info) : fuse_reply_open(request, info);
    if (sent != 0) host.close(handle);
}

void onInit(void*, fuse_conn_info* connection) {
    connection->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    if (connection->capable & FUSE_CAP_SPLICE_WRITE) connection->want |= FUSE_CAP_SPLICE_WRITE;
    if (connection->capable & FUSE_CAP_SPLICE_MOVE) connection->want |= FUSE_CAP_SPLICE_MOVE;
    // A listing hands out every entry's attributes: "ls -l" needs no lookup per name.
    if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    // Writes of up to a megabyte each. The kernel's write-back cache stays off: with it the kernel
    // trusts its own size and modification time of a file over the host's, so a file changed on the
    // service would keep showing its old size.
    connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    connection->max_write = 1 << 20;
    connection->max_readahead = std::max(connection->max_readahead, 1u << 20);
    // Bytes the host replaces are invalidated when it replaces them, and cached bytes are dropped
    // when a file is opened after the host replaced them (keep_cache); checking attributes on every
    // read would cost a round trip to the host per read call.
    connection->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    const ErrnoOr<Attributes> attributes = hostOf(request).lookup(parent, name);
    if (attributes.error() == ENOENT) {
        // The kernel keeps the name's absence as long as a name it has (the host notes the answer,
        // and a name arriving from the service is invalidated then): a program that looks twice,
        // or looks and then creates or renames into it, asks once.
        fuse_entry_param absent{};
        absent.entry_timeout = cacheSeconds;
        fuse_reply_entry(request, &absent);
        return;
    }
    replyEntry(request, attributes);
}

void onGetattr(fuse_req_t request, fuse_ino_t node, fuse_file_info*) {
    replyAttributes(request, hostOf(request).attributes(node));
}

void onSetattr(fuse_req_t request, fuse_ino_t node, struct stat* wanted, int which,
               fuse_file_info*) {
    AttributeChange change;
    if (which & FUSE_SET_ATTR_SIZE) change.size = wanted->st_size;
    if (which & FUSE_SET_ATTR_MTIME_NOW) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        change.modified = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    } else if (which & FUSE_SET_ATTR_MTIME) {
        change.modified = static_cast<std::int64_t>(wanted->st_mtim.tv_sec) * 1'000'000'000 +
                          wanted->st_mtim.tv_nsec;
    }
    if (which & FUSE_SET_ATTR_MODE) change.permissions = wanted->st_mode & 07777;
    replyAttributes(request, hostOf(request).setAttributes(node, change));
}

void onMkdir(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t) {
    replyEntry(request, hostOf(request).makeFolder(parent, name));
}

void onMknod(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
    if (!S_ISREG(mode)) {
        fuse_reply_err(request, EPERM);
        return;
    }
    DomainHost& host = hostOf(request);
    const ErrnoOr<CreatedFile> created = host.createFile(parent, name, mode);
    if (replyFailure(request, created)) return;
    host.close(created->handle);
    replyEntry(request, ErrnoOr(created->attributes));
}

void onUnlink(fuse_req_t request, fuse_ino_t parent, const char* name) {
    fuse_reply_err(request, hostOf(request).removeFile(parent, name));
}

void onRmdir(fuse_req_t request, fuse_ino_t parent, const char* name) {
    fuse_reply_err(request, hostOf(request).removeFolder(parent, name));
}

void onRename(fuse_req_t request, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
              const char* newName, unsigned int flags) {
    const RenameMode mode = (flags & RENAME_EXCHANGE)    ? RenameMode::exchange
                            : (flags & RENAME_NOREPLACE) ? RenameMode::noReplace
                                                         : RenameMode::replace;
    fuse_reply_err(request, hostOf(request).rename(parent, name, newParent, newName, mode));
}

void onSymlink(fuse_req_t request, const char*, fuse_ino_t, const char*) {
    fuse_reply_err(request, EPERM);
}

void onLink(fuse_req_t request, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(request, DomainHost::link());
}

void onOpen(fuse_req_t request, fuse_ino_t node, fuse_file_info* info) {
    DomainHost& host = hostOf(request);
    const ErrnoOr<FileHandle> handle = host.open(node, info->flags);
    if (replyFailure(request, handle)) return;
    info->keep_cache = host.cacheStillValid(*handle) ? 1 : 0;
    replyOpen(request, host, *handle, info);
}

void onCreate(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* info) {
    DomainHost& host = hostOf(request);
    const ErrnoOr<CreatedFile> created = host.createFile(parent, name, mode);
    if (replyFailure(request, created)) return;
    const fuse_entry_param entry = entryOf(created->attributes);
    replyOpen(request, host, created->handle, info, &entry);
}

void onRead(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    // A file still arriving answers as soon as these bytes are in.
    if (const int error = hostOf(request).awaitBytes(info->fh, offset, size); error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    const int fd = hostOf(request).descriptor(info->fh);
    if (fd < 0) {
        fuse_reply_err(request, EBADF);
        return;
    }
    // Straight from the content file: libfuse splices the bytes without copying them here.
    fuse_bufvec buffer = FUSE_BUFVEC_INIT(size);
    buffer.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    buffer.buf[0].fd = fd;
    buffer.buf[0].pos = offset;
    fuse_reply_data(request, &buffer, FUSE_BUF_SPLICE_MOVE);
}

void onWrite(fuse_req_t request, fuse_ino_t, const char* bytes, size_t size, off_t offset,
             fuse_file_info* info) {
    if (const int error = hostOf(request).write(info->fh, std::string_view(bytes, size), offset);
        error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    fuse_reply_write(request, size);
}

// A close has nothing to flush (every write reached the content file already): ENOSYS tells the
// kernel once, and it sends no flush per close after that.
void onFlush(fuse_req_t request, fuse_ino_t, fuse_file_info*) { fuse_reply_err(request, ENOSYS); }

void onRelease(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    fuse_reply_err(request, hostOf(request).close(info->fh));
}

void onFsync(fuse_req_t request, fuse_ino_t node, int dataOnly, fuse_file_info* info) {
    fuse_reply_err(request, hostOf(request).synchronize(node, dataOnly != 0, info->fh));
}

void onOpendir(fuse_req_t request, fuse_ino_t node, fuse_file_info* info) {
    ErrnoOr<std::vector<DirectoryEntry>> entries = hostOf(request).list(node);
    if (replyFailure(request, entries)) return;
    MountContext& context = contextOf(request);
    {
        const std::lock_guard lock(context.mutex);
        info->fh = context.next++;
        context.listings.emplace(info->fh, std::move(*entries));
    }
    if (fuse_reply_open(request, info) != 0) {
        const std::lock_guard lock(context.mutex);
        context.listings.erase(info->fh);
    }
}

// One page of an open folder's entries; with `plus`, each with its attributes, which the kernel
// keeps as a lookup would ("." and ".." carry none).
void replyEntries(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
                  fuse_file_info* info, bool plus) {
    MountContext& context = contextOf(request);
    const std::lock_guard lock(context.mutex);
    const auto found = context.listings.find(info->fh);
    if (found == context.listings.end()) {
        fuse_reply_err(request, EBADF);
        return;
    }
    const std::vector<DirectoryEntry>& entries = found->second;
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // Offsets 0 and 1 are "." and ".."; entry i follows at i + 2.
    for (off_t at = offset; at < static_cast<off_t>(entries.size()) + 2; ++at) {
        fuse_entry_param entry{};
        std::string name;
        if (at < 2) {
            name = at == 0 ? "." : "..";
            entry.attr.st_ino = at == 0 ? node : 0;
            entry.attr.st_mode = S_IFDIR;
        } else {
            const DirectoryEntry& listed = entries[static_cast<std::size_t>(at - 2)];
            name = listed.name;
            entry = entryOf(listed.attributes);
        }
        const std::size_t needed =
            plus ? fuse_add_direntry_plus(request, buffer.data() + used, size - used, name.c_str(),
                                          &entry, at + 1)
                 : fuse_add_direntry(request, buffer.data() + used, size - used, name.c_str(),
                                     &entry.attr, at + 1);
        if (needed > size - used) break;
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void onReaddir(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
               fuse_file_info* info) {
    replyEntries(request, node, size, offset, info, false);
}

void onReaddirplus(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset,
                   fuse_file_info* info) {
    replyEntries(request, node, size, offset, info, true);
}

// The mount has no extended attributes: ENOSYS tells the kernel once, and it asks no more.
void onGetxattr(fuse_req_t request, fuse_ino_t, const char*, size_t) {
    fuse_reply_err(request, ENOSYS);
}
void onListxattr(fuse_req_t request, fuse_ino_t, size_t) { fuse_reply_err(request, ENOSYS); }
void onSetxattr(fuse_req_t request, fuse_ino_t, const char*, const char*, size_t, int) {
    fuse_reply_err(request, ENOSYS);
}
void onRemovexattr(fuse_req_t request, fuse_ino_t, const char*) { fuse_reply_err(request, ENOSYS); }

void onReleasedir(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    {
        MountContext& context = contextOf(request);
        const std::lock_guard lock(context.mutex);
        context.listings.erase(info->fh);
    }
    fuse_reply_err(request, 0);
}

void onFsyncdir(fuse_req_t request, fuse_ino_t node, int, fuse_file_info*) {
    fuse_reply_err(request, hostOf(request).synchronize(node));
}

void onStatfs(fuse_req_t request, fuse_ino_t) {
    struct statvfs status {};
    status.f_bsize = 4096;
    status.f_frsize = 4096;
    // The drive's size is the service's business; a large free space keeps programs from refusing.
    status.f_blocks = status.f_bfree = status.f_bavail = 1ULL << 32;
    status.f_files = status.f_ffree = 1ULL << 32;
    status.f_namemax = 255;
    fuse_reply_statfs(request, &status);
}

fuse_lowlevel_ops operations() {
    fuse_lowlevel_ops ops{};
    ops.init = onInit;
    ops.lookup = onLookup;
    ops.getattr = onGetattr;
    ops.setattr = onSetattr;
    ops.mkdir = onMkdir;
    ops.mknod = onMknod;
    ops.unlink = onUnlink;
    ops.rmdir = onRmdir;
    ops.rename = onRename;
    ops.symlink = onSymlink;
    ops.link = onLink;
    ops.open = onOpen;
    ops.create = onCreate;
    ops.read = onRead;
    ops.write = onWrite;
    ops.flush = onFlush;
    ops.release = onRelease;
    ops.fsync = onFsync;
    ops.opendir = onOpendir;
    ops.readdir = onReaddir;
    ops.readdirplus = onReaddirplus;
    ops.getxattr = onGetxattr;
    ops.listxattr = onListxattr;
    ops.setxattr = onSetxattr;
    ops.removexattr = onRemovexattr;
    ops.releasedir = onReleasedir;
    ops.fsyncdir = onFsyncdir;
    ops.statfs = onStatfs;
    return ops;
}

}  // namespace

std::optional<std::string> FuseMount::missingRequirement() {
    if (::access("/dev/fuse", F_OK) != 0)
        return "/dev/fuse is missing (the fuse kernel module is not loaded)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened by this user";
    if (::geteuid() != 0 && !findProgram("fusermount3"))
        return "fusermount3 is missing (install the fuse3 package)";
    return std::nullopt;
}

void FuseMount::clearStaleMount(const std::filesystem::path& mountPoint) {
    struct stat status {};
    if (::stat(mountPoint.c_str(), &status) == 0 || errno != ENOTCONN) return;
    detach(mountPoint);
}

std::string FuseMount::sourceName(std::string_view displayName) {
    std::string name(displayName);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || c == '\\' || byte < 0x20 || byte == 0x7f) c = '_';
    }
    return name;
}

void FuseMount::detach(const std::filesystem::path& mountPoint) {
    if (::geteuid() == 0) {
        ::umount2(mountPoint.c_str(), MNT_DETACH);
        return;
    }
    if (const auto fusermount = findProgram("fusermount3")) {
        runProcess(ProcessRequest{.program = *fusermount,
                                  .arguments = {"-u", "-z", mountPoint.string()},
                                  .environment = {},
                                  .timeout = std::chrono::seconds(10)});
    }
}

FuseMount::FuseMount(DomainHost& host, const std::filesystem::path& mountPoint,
                     const std::string& name)
    : m_host(host), m_context(std::make_unique<MountContext>(host)), m_mountPoint(mountPoint) {
    if (const auto missing = missingRequirement())
        throw std::runtime_error("Cannot mount " + mountPoint.string() + ": " + *missing);
    const std::string options = "fsname=" + sourceName(name) + ",subtype=tidora";
    std::vector<std::string> words{"tidora-fileprovider", "-o", options};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_lowlevel_ops ops = operations();
    m_session = fuse_session_new(&args, &ops, sizeof ops, m_context.get());
    fuse_opt_free_args(&args);
    if (!m_session)
        throw std::runtime_error("Cannot start a FUSE session for " + mountPoint.string());
    if (fuse_session_mount(m_session, mountPoint.c_str()) != 0) {
        fuse_session_destroy(m_session);
        m_session = nullptr;
        throw std::runtime_error("Cannot mount " + mountPoint.string() +
                                 " (see the messages above)");
    }
    m_notifier = std::make_unique<KernelNotifier>(m_session, host);
    host.setKernelCache(m_notifier.get());
    m_loop = std::thread([this] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(config, 0);
        fuse_loop_cfg_set_max_threads(config, 16);
        fuse_session_loop_mt(m_session, config);
        fuse_loop_cfg_destroy(config);
    });
}

FuseMount::~FuseMount() {
    unmount();
    wait();
    m_host.setKernelCache(nullptr);
    m_notifier.reset();
    // The serving has ended: the session's descriptor is no longer read, so it may be closed.
    fuse_session_unmount(m_session);
    fuse_session_destroy(m_session);
}

void FuseMount::unmount() {
    const std::lock_guard lock(m_unmountMutex);
    if (m_unmounted || !m_session) return;
    m_unmounted = true;
    fuse_session_exit(m_session);
    // Lazy: a process still working inside does not keep the mount; the request threads see the
    // end of the connection once the last one has let go.
    detach(m_mountPoint);
}

void FuseMount::wait() {
    if (m_loop.joinable()) m_loop.join();
}

}  // namespace tidora::FileProvider

// The mount's calls: every change applies to the replica at once and queues its operation.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BMCoding/Unicode.h"
#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/HostState.h"

namespace tidora::FileProvider {

namespace {

std::int64_t nowNanoseconds() { return nanoseconds(Date::now()); }

// A file written in more than this gets its bytes sent to the disk while the rest still comes, so
// that an fsync at the end finds little left to write.
constexpr std::int64_t writeOutBytes = 8 << 20;

// Files whose digest is worked out as they are written, at most at once; others are read again
// for it by their upload.
constexpr int maxRunningDigests = 4;

}  // namespace

int DomainHost::checkName(std::string_view name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return EINVAL;
    if (!Unicode::isValidUTF8(name)) return EILSEQ;
    return 0;
}

Attributes DomainHost::attributesOf(const Node& node) const {
    return Attributes{
        .node = node.id,
        .kind = node.kind,
        .size = node.isFolder() ? 0 : node.size,
        .modified = node.modified,
        .created = node.created,
        .permissions = static_cast<mode_t>(node.isFolder() ? 0755 : node.mode & 07777)};
}

void DomainHost::markDirty(Node& node, ItemFields fields) {
    // A creation carries everything the item is when it goes out; what changes while it is under
    // way follows it as a modification.
    if (node.pendingDelete || (node.pendingCreate && !transient(node.id).inFlight)) return;
    if (!node.hasWork()) node.sequence = m_replica->nextSequence();
    node.dirty = node.dirty | fields;
}

int DomainHost::awaitActivity(std::unique_lock<std::mutex>& lock, ActivityMap& activities,
                              NodeId id, const std::function<void()>& start,
                              const std::function<bool(const Activity&)>& enough,
                              std::shared_ptr<Activity>* running) {
    auto& activity = activities[id];
    const bool starter = !activity;
    if (starter) {
        activity = std::make_shared<Activity>();
        activity->node = id;
    }
    const std::shared_ptr<Activity> mine = activity;
    if (starter) {
        lock.unlock();
        start();
        lock.lock();
    }
    m_changed.wait(lock, [&] { return mine->done || m_stopped || (enough && enough(*mine)); });
    if (running) *running = mine;
    return m_stopped ? EIO : mine->error;
}

int DomainHost::ensureListed(std::unique_lock<std::mutex>& lock, NodeId folder) {
    for (;;) {
        if (m_stopped) return EIO;
        const Node* node = m_replica->find(folder);
        if (!node || (!node->visible() && node->id != rootNode)) return ENOENT;
        if (!node->isFolder()) return ENOTDIR;
        // A folder the extension does not know yet holds only what was made here.
        if (node->listed || !node->identifier || node->pendingCreate || node->localOnly) return 0;
        const std::string identifier = *node->identifier;
        if (const int error =
                awaitActivity(lock, m_listings, folder, [&] { startListing(folder, identifier); });
            error != 0) {
            return error;
        }
    }
}

int DomainHost::ensureMaterialised(std::unique_lock<std::mutex>& lock, NodeId id) {
    return ensureLocal(lock, id, nullptr);
}

int DomainHost::ensureReadable(std::unique_lock<std::mutex>& lock, NodeId id,
                               std::shared_ptr<Activity>& streaming) {
    return ensureLocal(lock, id, &streaming);
}

int DomainHost::ensureLocal(std::unique_lock<std::mutex>& lock, NodeId id,
                            std::shared_ptr<Activity>* streaming) {
    for (;;) {
        if (streaming) streaming->reset();
        if (m_stopped) return EIO;
        const Node* node = m_replica->find(id);
        if (!node) return ENOENT;
        if (node->materialised) return 0;
        if (!node->identifier) return EIO;
        const std::string identifier = *node->identifier;
        const ItemVersion version = node->version;
        std::shared_ptr<Activity> fetch;
        const auto named = [](const Activity& activity) { return activity.received.has_value(); };
        if (const int error = awaitActivity(
                lock, m_fetches, id, [&] { startFetch(id, identifier, version); },
                streaming ? std::function<bool(const Activity&)>(named) : nullptr, &fetch);
            error != 0) {
            return error;
        }
        if (streaming && !fetch->done) {
            *streaming = fetch;
            return 0;
        }
    }
}

ErrnoOr<Attributes> DomainHost::lookup(NodeId folder, std::string_view name) {
    return guarded<Attributes>([&](Attributes& out) {
        std::unique_lock lock(m_mutex);
        if (const int error = ensureListed(lock, folder); error != 0) return error;
        const Node* child = m_replica->child(folder, name);
        if (!child) {
            if (m_kernelCache) m_kernelCache->nameMissing(folder, std::string(name));
            return ENOENT;
        }
        out = attributesOf(*child);
        return 0;
    });
}

ErrnoOr<Attributes> DomainHost::attributes(NodeId id) {
    const std::lock_guard lock(m_mutex);
    const Node* node = m_replica->find(id);
    if (!node || node->pendingDelete) return Errno{ENOENT};
    return ErrnoOr(attributesOf(*node));
}

ErrnoOr<std::vector<DirectoryEntry>> DomainHost::list(NodeId folder) {
    return guarded<std::vector<DirectoryEntry>>([&](std::vector<DirectoryEntry>& out) {
        std::unique_lock lock(m_mutex);
        if (const int error = ensureListed(lock, folder); error != 0) return error;
        for (const NodeId id : m_replica->children(folder)) {
            const Node* child = m_replica->find(id);
            if (child->visible())
                out.push_back(
                    DirectoryEntry{.name = child->name, .attributes = attributesOf(*child)});
        }
        return 0;
    });
}

int DomainHost::checkNewName(NodeId folder, std::string_view name) const {
    if (const int error = checkName(name); error != 0) return error;
    // File managers move deleted items into a ".Trash" folder of the volume; refused, they delete.
    if (folder == rootNode && name.starts_with(".Trash")) return EPERM;
    return 0;
}

Node DomainHost::newLocalNode(NodeId folder, std::string_view name, NodeKind kind) {
    Node node;
    node.parent = folder;
    node.name = std::string(name);
    node.kind = kind;
    node.created = node.modified = nowNanoseconds();
    node.pendingCreate = true;
    node.sequence = m_replica->nextSequence();
    return node;
}

ErrnoOr<Attributes> DomainHost::makeFolder(NodeId folder, std::string_view name) {
    return guarded<Attributes>([&](Attributes& out) {
        if (const int error = checkNewName(folder, name); error != 0) return error;
        std::unique_lock lock(m_mutex);
        if (const int error = ensureListed(lock, folder); error != 0) return error;
        if (m_replica->child(folder, name)) return EEXIST;
        Node node = newLocalNode(folder, name, NodeKind::folder);
        node.listed = true;
        const NodeId id = addNode(std::move(node));
        out = attributesOf(*m_replica->find(id));
        lock.unlock();
        wake();
        return 0;
    });
}

ErrnoOr<CreatedFile> DomainHost::createFile(NodeId folder, std::string_view name,
                                            mode_t permissions) {
    return guarded<CreatedFile>([&](CreatedFile& out) {
        if (const int error = checkNewName(folder, name); error != 0) return error;
        std::unique_lock lock(m_mutex);
        if (const int error = ensureListed(lock, folder); error != 0) return error;
        if (m_replica->child(folder, name)) return EEXIST;
        Node node = newLocalNode(folder, name, NodeKind::file);
        node.id = m_replica->newId();
        node.mode = permissions & 07777;
        node.materialised = true;
        node.generation = 1;
        // The content file first: a record never names a file that is not there.
        const auto content = m_replica->contentPath(node);
        Directory::UniqueFd fd(
            ::open(content.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.valid()) return errno;
        try {
            addNode(node);
        } catch (...) {
            ::unlink(content.c_str());
            throw;
        }
        const NodeId id = node.id;
        Transient& state = transient(id);
        state.writers++;
        bytesChanged(state);
        out.handle = m_nextHandle++;
        m_files.emplace(out.handle, OpenFile{.node = id,
                                             .fd = std::move(fd),
                                             .writable = true,
                                             .wrote = true,
                                             .serial = state.contentSerial});
        out.attributes = attributesOf(node);
        return 0;
    });
}

void DomainHost::bytesChanged(Transient& state) {
    state.readyAt = m_clock.now() + (state.writers > 0 ? m_setup.settleDelay : m_setup.closedDelay);
    if (state.writers == 0) m_busyUntil = std::max(m_busyUntil, state.readyAt);
}

void DomainHost::digestWrite(Transient& state, const Node& node, std::int64_t sizeBefore,
                             std::int64_t offset, std::string_view bytes) {
    std::optional<WrittenDigest>& written = state.written;
    const bool followsOn = written && written->running && written->of(node, state.contentSerial) &&
                           offset == written->size && sizeBefore == written->size;
    if (!followsOn) {
        written.reset();
        if (offset != 0 || sizeBefore != 0 || m_runningDigests >= maxRunningDigests) return;
        ++m_runningDigests;
        written = WrittenDigest{
            .running = std::unique_ptr<BackgroundDigest, DigestPlace>(
                new BackgroundDigest(Digest::sha256()), DigestPlace{.taken = &m_runningDigests}),
            .hex = std::nullopt,
            .size = 0,
            .generation = node.generation,
            .serial = state.contentSerial};
    }
    written->running->update(bytes);
    written->size += static_cast<std::int64_t>(bytes.size());
}

std::optional<std::string> DomainHost::writtenDigest(const Node& node) {
    const Transient& state = transient(node.id);
    const std::optional<WrittenDigest>& written = state.written;
    if (!written || !written->hex || written->size != node.size ||
        !written->of(node, state.contentSerial))
        return std::nullopt;
    return written->hex;
}

TimerClock::TimePoint DomainHost::bytesDue(const Transient& state) const {
    return m_busyUntil > state.readyAt ? std::min(m_busyUntil, state.readyAt + m_setup.busyWait)
                                       : state.readyAt;
}

int DomainHost::prepareForWriting(std::unique_lock<std::mutex>& lock, NodeId id,
                                  bool discardBytes) {
    const Node* found = m_replica->find(id);
    if (!found->materialised && !discardBytes) {
        if (const int error = ensureMaterialised(lock, id); error != 0) return error;
        found = m_replica->find(id);
        if (!found) return ENOENT;
    }
    Node node = *found;
    const std::uint64_t generation = node.generation + 1;
    const auto made = m_replica->contentPath(id, generation);
    if (!node.materialised) {
        // Its bytes are about to go: no need to fetch them.
        const Directory::UniqueFd fd(
            ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.valid()) return errno;
    } else if (transient(id).reading == m_replica->contentPath(node)) {
        // An upload reads this file: the writer gets a copy of its own.
        if (const int error = copyFile(m_replica->contentPath(node), made); error != 0) {
            ::unlink(made.c_str());
            return error;
        }
    } else {
        return 0;
    }
    if (!node.materialised) dropContent(node);
    node.generation = generation;
    node.materialised = true;
    try {
        saveNode(node);
    } catch (...) {
        ::unlink(made.c_str());
        throw;
    }
    return 0;
}

ErrnoOr<FileHandle> DomainHost::open(NodeId id, int flags) {
    return guarded<FileHandle>([&](FileHandle& handle) {
        std::unique_lock lock(m_mutex);
        const Node* found = m_replica->find(id);
        if (!found || found->pendingDelete) return ENOENT;
        if (found->isFolder()) return EISDIR;
        const bool writable = (flags & O_ACCMODE) != O_RDONLY;
        const bool truncate = writable && (flags & O_TRUNC) != 0;
        std::shared_ptr<Activity> streaming;
        Directory::UniqueFd fd;
        for (;;) {
            if (writable) {
                if (const int error = prepareForWriting(lock, id, truncate); error != 0)
                    return error;
            } else if (const int error = ensureReadable(lock, id, streaming); error != 0) {
                return error;
            }
            const Node* opened = m_replica->find(id);
            if (!opened) return ENOENT;
            // A file still arriving is read from the fetch's own file while its bytes come.
            const auto path =
                streaming ? streaming->received->file : m_replica->contentPath(*opened);
            fd = Directory::UniqueFd(
                ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
            if (fd.valid()) break;
            // The fetch ended between the two steps: its file is the content file now, or gone.
            if (!streaming || errno != ENOENT) return errno;
        }
        Node node = *m_replica->find(id);
        Transient& state = transient(id);
        OpenFile file{.node = id,
                      .fd = std::move(fd),
                      .writable = writable,
                      .serial = state.contentSerial,
                      .streaming = streaming,
                      .expectedSize = node.size};
        if (truncate) {
            // Recorded before the bytes go, so that the record never calls them unchanged.
            node.size = 0;
            node.modified = nowNanoseconds();
            markDirty(node, ItemFields::contents | ItemFields::contentModificationDate);
            saveNode(node);
            state.written.reset();
            if (::ftruncate(file.fd.get(), 0) != 0) return errno;
            file.wrote = true;
        }
        if (writable) state.writers++;
        if (truncate) bytesChanged(state);
        handle = m_nextHandle++;
        m_files.emplace(handle, std::move(file));
        return 0;
    });
}

int DomainHost::descriptor(FileHandle handle) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_files.find(handle);
    return found == m_files.end() ? -1 : found->second.fd.get();
}

bool DomainHost::cacheStillValid(FileHandle handle) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_files.find(handle);
    if (found == m_files.end()) return false;
    Transient& state = transient(found->second.node);
    const bool valid =
        state.cachedSerial == found->second.serial && state.cachedSerial == state.contentSerial;
    state.cachedSerial = found->second.serial;
    return valid;
}

int DomainHost::awaitBytes(FileHandle handle, std::int64_t offset, std::size_t size) {
    std::unique_lock lock(m_mutex);
    const auto found = m_files.find(handle);
    if (found == m_files.end()) return EBADF;
    const std::shared_ptr<Activity> streaming = found->second.streaming;
    if (!streaming) return 0;
    const std::int64_t end =
        std::min(offset + static_cast<std::int64_t>(size), found->second.expectedSize);
    m_changed.wait(lock, [&] {
        return m_stopped || streaming->done ||
               (streaming->received && streaming->received->bytes >= end);
    });
    if (m_stopped) return EIO;
    if (!streaming->done) return 0;
    // Failed: what it received is not to be trusted. Done: the file is whole.
    if (streaming->error != 0) return EIO;
    if (const auto still = m_files.find(handle); still != m_files.end())
        still->second.streaming.reset();
    return 0;
}

ErrnoOr<std::string> DomainHost::read(FileHandle handle, std::int64_t offset, std::size_t size) {
    if (const int error = awaitBytes(handle, offset, size); error != 0) return Errno{error};
    const int fd = descriptor(handle);
    if (fd < 0) return Errno{EBADF};
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Errno{errno};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return ErrnoOr(std::move(out));
}

int DomainHost::write(FileHandle handle, std::string_view bytes, std::int64_t offset) {
    // The content file, when its write-out is due: started after the lock is let go, since
    // starting it can wait for the disk's queue.
    Directory::UniqueFd writeOut;
    const int result = guarded([&] {
        std::unique_lock lock(m_mutex);
        const auto found = m_files.find(handle);
        if (found == m_files.end()) return EBADF;
        OpenFile& file = found->second;
        if (!file.writable) return EBADF;
        // The disk was full: new bytes wait until the replica's reserve can be made again, so
        // that the records (a deletion that frees space among them) always find room.
        if (!m_replica->hasReserve() && !m_replica->restoreReserve()) return ENOSPC;
        const Node* stored = m_replica->find(file.node);
        const std::int64_t sizeBefore = stored ? stored->size : 0;
        const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
        // Bytes the record does not count are taken back: the file holds what the record says.
        const auto takeBack = [&] {
            if (stored && end > sizeBefore) [[maybe_unused]]
                const int ignored = ::ftruncate(file.fd.get(), sizeBefore);
        };
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(file.fd.get(), bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                takeBack();
                return error;
            }
            done += static_cast<std::size_t>(n);
        }
        file.sinceWriteOut += static_cast<std::int64_t>(bytes.size());
        if (file.sinceWriteOut >= writeOutBytes) {
            file.sinceWriteOut = 0;
            writeOut = file.fd.duplicate();
        }
        if (!stored) return 0;
        Node node = *stored;
        node.size = std::max(node.size, end);
        node.modified = nowNanoseconds();
        if (!node.dirty.contains(ItemFields::contents))
            markDirty(node, ItemFields::contents | ItemFields::contentModificationDate);
        // A file whose record already holds bytes to send changes only its size and time (the
        // marking above changes nothing else): they are written at a full fsync or after its last
        // close, not at every write (a crash loses the time, and the size comes back from the
        // content file).
        const bool sizeAndTimeOnly = stored->hasDirtyBytes() && node.dirty == stored->dirty &&
                                     node.sequence == stored->sequence;
        try {
            if (sizeAndTimeOnly) {
                m_replica->updateSoon(node);
            } else {
                saveNode(node);
            }
        } catch (...) {
            takeBack();
            throw;
        }
        file.wrote = true;
        Transient& state = transient(file.node);
        digestWrite(state, node, sizeBefore, offset, bytes);
        bytesChanged(state);
        wakeFor(file.node);
        return 0;
    });
    // Only starts it: the pages already being written out, and a failure, are the fsync's.
    if (writeOut.valid()) ::sync_file_range(writeOut.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return result;
}

int DomainHost::close(FileHandle handle) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_files.find(handle);
    if (found == m_files.end()) return EBADF;
    const OpenFile file = std::move(found->second);
    m_files.erase(found);
    if (!file.writable) return 0;
    Transient& state = transient(file.node);
    state.writers--;
    if (state.writers == 0 && state.written && state.written->running) {
        state.written->hex = state.written->running->hex();
        state.written->running.reset();
    }
    // The last writer gone, what other handles wrote is due too.
    if (file.wrote || state.writers == 0) bytesChanged(state);
    // The size and time the writes left aside are written at the worker's next look, which comes
    // before the bytes go out, together with those of other files closed meanwhile (a crash
    // before it costs the time, as one during the writes does).
    wakeFor(file.node);
    return 0;
}

ErrnoOr<Attributes> DomainHost::setAttributes(NodeId id, const AttributeChange& change) {
    return guarded<Attributes>([&](Attributes& out) {
        std::unique_lock lock(m_mutex);
        const Node* found = m_replica->find(id);
        if (!found || found->pendingDelete) return ENOENT;
        if (change.size) {
            if (found->isFolder()) return EISDIR;
            if (const int error = prepareForWriting(lock, id, *change.size == 0); error != 0)
                return error;
        }
        if (!m_replica->find(id)) return ENOENT;
        const Node before = *m_replica->find(id);
        Node node = before;
        if (change.size) {
            node.size = *change.size;
            node.modified = nowNanoseconds();
            markDirty(node, ItemFields::contents | ItemFields::contentModificationDate);
        }
        if (change.modified) {
            node.modified = *change.modified;
            markDirty(node, ItemFields::contentModificationDate);
        }
        if (change.permissions && !node.isFolder()) {
            // The replica keeps the whole mode; the service hears of the bit it keeps.
            const bool wasExecutable = node.executable();
            node.mode = *change.permissions & 07777;
            if (node.executable() != wasExecutable) markDirty(node, ItemFields::fileSystemFlags);
        }
        saveNode(node);
        // The new size is recorded before the bytes change, as for an opening that truncates.
        if (change.size) {
            transient(id).written.reset();
            if (::truncate(m_replica->contentPath(node).c_str(), *change.size) != 0) {
                const int error = errno;
                saveNode(before);
                return error;
            }
            bytesChanged(transient(id));
        }
        out = attributesOf(node);
        wakeFor(id);
        return 0;
    });
}

int DomainHost::synchronize(NodeId id, bool dataOnly, std::optional<FileHandle> through) {
    return guarded([&] {
        std::optional<std::filesystem::path> content;
        Directory::UniqueFd held;
        std::uint64_t generation = 0;
        bool named = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped) return EIO;
            const Node* node = m_replica->find(id);
            if (!node) return ENOENT;
            if (node->materialised && !node->isFolder()) {
                content = m_replica->contentPath(*node);
                generation = node->generation;
                named = transient(id).durableGeneration == generation;
                // The program's own descriptor of the bytes spares opening them again.
                const auto file = through ? m_files.find(*through) : m_files.end();
                if (file != m_files.end() && file->second.node == id && !file->second.streaming &&
                    file->second.serial == transient(id).contentSerial) {
                    held = file->second.fd.duplicate();
                }
            }
        }
        // The bytes first (outside the lock: syncing a large file takes a while), then the record
        // that names them. The upload is the worker's business: nothing here waits for the extension.
        if (content) {
            const Directory::UniqueFd fd =
                held.valid() ? std::move(held)
                             : Directory::UniqueFd(::open(content->c_str(), O_RDONLY | O_CLOEXEC));
            // Gone meanwhile: replaced by newer bytes, whose own fsync syncs them. The file's
            // own times are not the item's (the record keeps those).
            if (fd.valid() && ::fdatasync(fd.get()) != 0) return errno;
            // The file's name in its folder needs syncing once, not at every fsync of its bytes.
            if (!named) {
                const Directory::UniqueFd folder(
                    ::open(content->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (folder.valid() && ::fsync(folder.get()) != 0) return errno;
                named = fd.valid() && folder.valid();
            }
        }
        const std::lock_guard lock(m_mutex);
        if (m_stopped) return EIO;
        // The size a write left aside comes back from the content file after a crash; the time
        // is kept only for a full fsync.
        if (!dataOnly) m_replica->saveNow(id);
        m_replica->makeDurable(id);
        if (named) transient(id).durableGeneration = generation;
        return 0;
    });
}

void DomainHost::deleteLocally(Node node) {
    // A creation under way for the identity it took over may still bring it an item to delete.
    if (node.pendingCreate && workUnderWay(node.id) == 0 && m_replica->children(node.id).empty()) {
        // Never reached the extension: nothing to undo there.
        dropNode(node.id);
        return;
    }
    dropContent(node);
    node.pendingDelete = true;
    node.dirty = {};
    node.sequence = m_replica->nextSequence();
    saveNode(node);
}

int DomainHost::removeNode(std::unique_lock<std::mutex>& lock, NodeId folder, std::string_view name,
                           NodeKind kind) {
    if (const int error = ensureListed(lock, folder); error != 0) return error;
    const Node* child = m_replica->child(folder, name);
    if (!child) return ENOENT;
    if (kind == NodeKind::file && child->isFolder()) return EISDIR;
    if (kind == NodeKind::folder) {
        if (!child->isFolder()) return ENOTDIR;
        const NodeId id = child->id;
        if (const int error = ensureListed(lock, id); error != 0) return error;
        child = m_replica->child(folder, name);
        if (!child || child->id != id) return ENOENT;
        // Items whose names this tree cannot show count too: the folder is not empty on the
        // extension's side, and they are not deleted unseen.
        for (const NodeId inside : m_replica->children(id)) {
            if (!m_replica->find(inside)->pendingDelete) return ENOTEMPTY;
        }
    }
    deleteLocally(*child);
    return 0;
}

int DomainHost::removeFile(NodeId folder, std::string_view name) {
    return guarded([&] {
        std::unique_lock lock(m_mutex);
        const int error = removeNode(lock, folder, name, NodeKind::file);
        lock.unlock();
        wake();
        return error;
    });
}

int DomainHost::removeFolder(NodeId folder, std::string_view name) {
    return guarded([&] {
        std::unique_lock lock(m_mutex);
        const int error = removeNode(lock, folder, name, NodeKind::folder);
        lock.unlock();
        wake();
        return error;
    });
}

NodeId DomainHost::workUnderWay(NodeId id) {
    const Transient& state = transient(id);
    // A node's own operation answers for another identity once a save moved that one away.
    return state.inFlight && state.successor == 0 ? id : state.predecessor;
}

void DomainHost::replaceKeepingIdentity(Node moving, const Node& replaced, NodeId newFolder,
                                        std::string_view newName) {
    // Work of the replaced item still under way belongs to the identity that moves over: its
    // answer goes to the moving node, which sends nothing before it.
    const NodeId predecessor = workUnderWay(replaced.id);
    // The moving file's own identity, and the work of it still under way, stay with a hidden
    // node that deletes its item once it has one (to the service's Recently deleted, as a
    // deletion does): the program's rename never waits for the service.
    const NodeId movingWork = workUnderWay(moving.id);
    std::optional<Node> ghost;
    if (moving.identifier || movingWork != 0) {
        Node gone = moving;
        gone.id = 0;
        gone.hidden = true;
        gone.pendingDelete = true;
        gone.materialised = false;
        gone.dirty = {};
        gone.sent = {};
        gone.sequence = m_replica->nextSequence();
        ghost = gone;
    }
    const Node* newFolderNode = m_replica->find(newFolder);
    moving.identifier = replaced.identifier;
    moving.pendingCreate = replaced.pendingCreate;
    moving.version = replaced.version;
    moving.remoteParent = replaced.remoteParent;
    moving.remoteName = replaced.remoteName;
    moving.created = replaced.created;
    moving.sent = {};
    moving.dirty = replaced.dirty;
    if (!moving.pendingCreate) {
        moving.dirty = moving.dirty | ItemFields::contents | ItemFields::contentModificationDate;
        if (moving.remoteName != newName) moving.dirty = moving.dirty | ItemFields::filename;
        if (!newFolderNode || moving.remoteParent != newFolderNode->identifier) {
            moving.dirty = moving.dirty | ItemFields::parentItemIdentifier;
        }
    }
    moving.sequence = replaced.hasWork() ? replaced.sequence : m_replica->nextSequence();
    moving.parent = newFolder;
    moving.name = std::string(newName);
    NodeId ghostId = 0;
    m_replica->batch([&] {
        if (ghost) ghostId = addNode(*ghost);
        dropNode(replaced.id);
        saveNode(moving);
    });
    transient(moving.id).predecessor = 0;
    if (movingWork != 0) {
        transient(movingWork).successor = ghostId;
        transient(ghostId).predecessor = movingWork;
    }
    if (predecessor != 0) {
        transient(predecessor).successor = moving.id;
        transient(moving.id).predecessor = predecessor;
    }
}

int DomainHost::rename(NodeId folder, std::string_view name, NodeId newFolder,
                       std::string_view newName, RenameMode mode) {
    return guarded([&] {
        if (mode == RenameMode::exchange) return EPERM;
        if (const int error = checkNewName(newFolder, newName); error != 0) return error;
        std::unique_lock lock(m_mutex);
        // Set for a move that replaces nothing: then the moved node's is the only work it queues.
        NodeId movedAlone = 0;
        for (;;) {
            if (const int error = ensureListed(lock, folder); error != 0) return error;
            if (const int error = ensureListed(lock, newFolder); error != 0) return error;
            const Node* target = m_replica->child(newFolder, newName);
            if (target && target->isFolder() && !target->listed && target->identifier &&
                !target->pendingCreate) {
                if (const int error = ensureListed(lock, target->id); error != 0) return error;
                continue;
            }
            const Node* source = m_replica->child(folder, name);
            if (!source) return ENOENT;
            const Node* folderNode = m_replica->find(folder);
            const Node* newFolderNode = m_replica->find(newFolder);
            if (!folderNode || !newFolderNode) return ENOENT;
            // Listing may have dropped the lock: check again that both folders are still listed.
            if (!newFolderNode->listed && newFolderNode->identifier &&
                !newFolderNode->pendingCreate)
                continue;
            for (const Node* up = newFolderNode; up; up = m_replica->find(up->parent)) {
                if (up->id == source->id) return EINVAL;
            }
            Node moving = *source;
            if (target && target->id == moving.id) return 0;
            if (target) {
                if (mode == RenameMode::noReplace) return EEXIST;
                if (moving.isFolder() && !target->isFolder()) return ENOTDIR;
                if (!moving.isFolder() && target->isFolder()) return EISDIR;
                if (target->isFolder()) {
                    for (const NodeId inside : m_replica->children(target->id)) {
                        if (m_replica->find(inside)->visible()) return ENOTEMPTY;
                    }
                }
                // A file renamed over a file the service knows (or is being told of) is a save by
                // replacement: the document keeps its identity and gets these bytes as its new
                // contents.
                const bool targetNeverSent = target->pendingCreate && workUnderWay(target->id) == 0;
                if (!moving.isFolder() && !targetNeverSent) {
                    replaceKeepingIdentity(moving, *target, newFolder, newName);
                    break;
                }
            }
            if (moving.parent != newFolder) markDirty(moving, ItemFields::parentItemIdentifier);
            if (moving.name != newName) markDirty(moving, ItemFields::filename);
            moving.parent = newFolder;
            moving.name = std::string(newName);
            m_replica->batch([&] {
                if (target) deleteLocally(*target);
                saveNode(moving);
            });
            if (!target) movedAlone = moving.id;
            break;
        }
        // A replacement also queues the replaced item's deletion, due at once.
        if (movedAlone != 0) {
            wakeFor(movedAlone);
        } else {
            wake();
        }
        return 0;
    });
}

}  // namespace tidora::FileProvider

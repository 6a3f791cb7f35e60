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

}  // namespace

int DomainHost::checkName(std::string_view name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return EINVAL;
    if (!Unicode::isValidUTF8(name)) return EILSEQ;
    return 0;
}

Attributes DomainHost::attributesOf(const Node& node) const {
    return Attributes{.node = node.id,
                      .kind = node.kind,
                      .size = node.isFolder() ? 0 : node.size,
                      .modified = node.modified,
                      .created = node.created,
                      .permissions = static_cast<mode_t>(node.isFolder() || node.executable ? 0755 : 0644)};
}

void DomainHost::markDirty(Node& node, ItemFields fields) {
    // A creation carries everything the item is when it goes out; what changes while it is under
    // way follows it as a modification.
    if (node.pendingDelete || (node.pendingCreate && !transient(node.id).inFlight)) return;
    if (!node.hasWork()) node.sequence = m_replica->nextSequence();
    node.dirty = node.dirty | fields;
}

int DomainHost::awaitActivity(std::unique_lock<std::mutex>& lock, ActivityMap& activities, NodeId id,
                              const std::function<void()>& start) {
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
    m_changed.wait(lock, [&] { return mine->done || m_stopped; });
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
        if (const int error = awaitActivity(lock, m_listings, folder, [&] { startListing(folder, identifier); });
            error != 0) {
            return error;
        }
    }
}

int DomainHost::ensureMaterialised(std::unique_lock<std::mutex>& lock, NodeId id) {
    for (;;) {
        if (m_stopped) return EIO;
        const Node* node = m_replica->find(id);
        if (!node) return ENOENT;
        if (node->materialised) return 0;
        if (!node->identifier) return EIO;
        const std::string identifier = *node->identifier;
        const ItemVersion version = node->version;
        if (const int error = awaitActivity(lock, m_fetches, id, [&] { startFetch(id, identifier, version); });
            error != 0) {
            return error;
        }
    }
}

int DomainHost::lookup(NodeId folder, std::string_view name, Attributes& out) {
    std::unique_lock lock(m_mutex);
    if (const int error = ensureListed(lock, folder); error != 0) return error;
    const Node* child = m_replica->child(folder, name);
    if (!child) return ENOENT;
    out = attributesOf(*child);
    return 0;
}

int DomainHost::attributes(NodeId id, Attributes& out) {
    const std::lock_guard lock(m_mutex);
    const Node* node = m_replica->find(id);
    if (!node || node->pendingDelete) return ENOENT;
    out = attributesOf(*node);
    return 0;
}

int DomainHost::list(NodeId folder, std::vector<DirectoryEntry>& out) {
    std::unique_lock lock(m_mutex);
    if (const int error = ensureListed(lock, folder); error != 0) return error;
    for (const NodeId id : m_replica->children(folder)) {
        const Node* child = m_replica->find(id);
        if (child->visible()) out.push_back(DirectoryEntry{child->id, child->name, child->kind});
    }
    return 0;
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

int DomainHost::makeFolder(NodeId folder, std::string_view name, Attributes& out) {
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
}

int DomainHost::createFile(NodeId folder, std::string_view name, mode_t permissions, Attributes& out,
                           FileHandle& handle) {
    if (const int error = checkNewName(folder, name); error != 0) return error;
    std::unique_lock lock(m_mutex);
    if (const int error = ensureListed(lock, folder); error != 0) return error;
    if (m_replica->child(folder, name)) return EEXIST;
    Node node = newLocalNode(folder, name, NodeKind::file);
    node.executable = (permissions & S_IXUSR) != 0;
    node.materialised = true;
    node.generation = 1;
    const NodeId id = addNode(node);
    node.id = id;
    Directory::UniqueFd fd(::open(m_replica->contentPath(node).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        const int error = errno;
        dropNode(id);
        return error;
    }
    Transient& state = transient(id);
    state.writers++;
    // Held back until its last close; the delay then runs from there.
    state.readyAt = m_clock.now() + m_setup.newFileDelay;
    handle = m_nextHandle++;
    m_files.emplace(handle, OpenFile{.node = id, .fd = std::move(fd), .writable = true, .wrote = true});
    out = attributesOf(node);
    return 0;
}

int DomainHost::prepareForWriting(std::unique_lock<std::mutex>& lock, NodeId id, bool discardBytes) {
    const Node* found = m_replica->find(id);
    if (!found->materialised && !discardBytes) {
        if (const int error = ensureMaterialised(lock, id); error != 0) return error;
        found = m_replica->find(id);
        if (!found) return ENOENT;
    }
    if (!found->materialised) {
        // Its bytes are about to go: no need to fetch them.
        Node node = *found;
        const std::uint64_t generation = node.generation + 1;
        Directory::UniqueFd made(::open(m_replica->contentPath(id, generation).c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!made.valid()) return errno;
        dropContent(node);
        node.generation = generation;
        node.materialised = true;
        saveNode(node);
        return 0;
    }
    Node node = *found;
    if (transient(id).reading == m_replica->contentPath(node)) {
        // An upload reads this file: the writer gets a copy of its own.
        const std::uint64_t generation = node.generation + 1;
        if (const int error = copyFile(m_replica->contentPath(node), m_replica->contentPath(id, generation)); error != 0) {
            return error;
        }
        node.generation = generation;
        saveNode(node);
    }
    return 0;
}

int DomainHost::open(NodeId id, int flags, FileHandle& handle) {
    std::unique_lock lock(m_mutex);
    const Node* found = m_replica->find(id);
    if (!found || found->pendingDelete) return ENOENT;
    if (found->isFolder()) return EISDIR;
    const bool writable = (flags & O_ACCMODE) != O_RDONLY;
    const bool truncate = writable && (flags & O_TRUNC) != 0;
    if (writable) {
        if (const int error = prepareForWriting(lock, id, truncate); error != 0) return error;
    } else if (const int error = ensureMaterialised(lock, id); error != 0) {
        return error;
    }
    const Node* opened = m_replica->find(id);
    if (!opened) return ENOENT;
    Node node = *opened;
    Transient& state = transient(id);
    Directory::UniqueFd fd(::open(m_replica->contentPath(node).c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd.valid()) return errno;
    OpenFile file{.node = id, .fd = std::move(fd), .writable = writable, .serial = state.contentSerial};
    if (truncate) {
        if (::ftruncate(file.fd.get(), 0) != 0) return errno;
        node.size = 0;
        node.modified = nowNanoseconds();
        markDirty(node, ItemFields::contents | ItemFields::contentModificationDate);
        saveNode(node);
        file.wrote = true;
    }
    if (writable) state.writers++;
    handle = m_nextHandle++;
    m_files.emplace(handle, std::move(file));
    return 0;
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
    const bool valid = state.cachedSerial == found->second.serial && state.cachedSerial == state.contentSerial;
    state.cachedSerial = found->second.serial;
    return valid;
}

int DomainHost::read(FileHandle handle, std::int64_t offset, std::size_t size, std::string& out) {
    const int fd = descriptor(handle);
    if (fd < 0) return EBADF;
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return 0;
}

int DomainHost::write(FileHandle handle, std::string_view bytes, std::int64_t offset) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_files.find(handle);
    if (found == m_files.end()) return EBADF;
    OpenFile& file = found->second;
    if (!file.writable) return EBADF;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(file.fd.get(), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    const Node* stored = m_replica->find(file.node);
    if (!stored) return 0;
    Node node = *stored;
    node.size = std::max<std::int64_t>(node.size, offset + static_cast<std::int64_t>(bytes.size()));
    node.modified = nowNanoseconds();
    if (!node.dirty.contains(ItemFields::contents)) markDirty(node, ItemFields::contents | ItemFields::contentModificationDate);
    file.wrote = true;
    saveNode(node);
    return 0;
}

int DomainHost::close(FileHandle handle) {
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_files.find(handle);
        if (found == m_files.end()) return EBADF;
        const OpenFile file = std::move(found->second);
        m_files.erase(found);
        if (file.writable) {
            Transient& state = transient(file.node);
            state.writers--;
            const Node* node = m_replica->find(file.node);
            if (node && node->pendingCreate) state.readyAt = m_clock.now() + m_setup.newFileDelay;
        }
    }
    wake();
    return 0;
}

int DomainHost::setAttributes(NodeId id, const AttributeChange& change, Attributes& out) {
    std::unique_lock lock(m_mutex);
    const Node* found = m_replica->find(id);
    if (!found || found->pendingDelete) return ENOENT;
    if (change.size) {
        if (found->isFolder()) return EISDIR;
        if (const int error = prepareForWriting(lock, id, *change.size == 0); error != 0) return error;
    }
    if (!m_replica->find(id)) return ENOENT;
    Node node = *m_replica->find(id);
    if (change.size) {
        if (::truncate(m_replica->contentPath(node).c_str(), *change.size) != 0) return errno;
        node.size = *change.size;
        node.modified = nowNanoseconds();
        markDirty(node, ItemFields::contents | ItemFields::contentModificationDate);
    }
    if (change.modified) {
        node.modified = *change.modified;
        markDirty(node, ItemFields::contentModificationDate);
    }
    if (change.permissions && !node.isFolder()) {
        const bool executable = (*change.permissions & S_IXUSR) != 0;
        if (executable != node.executable) {
            node.executable = executable;
            markDirty(node, ItemFields::fileSystemFlags);
        }
    }
    saveNode(node);
    out = attributesOf(node);
    lock.unlock();
    wake();
    return 0;
}

int DomainHost::synchronize(NodeId id) {
    std::unique_lock lock(m_mutex);
    const Node* node = m_replica->find(id);
    if (!node) return ENOENT;
    Transient& state = transient(id);
    if (!node->hasWork() && !state.inFlight) return 0;
    const std::uint64_t failuresBefore = state.failures;
    state.forced++;
    lock.unlock();
    wake();
    lock.lock();
    int result = 0;
    m_changed.wait(lock, [&] {
        if (m_stopped) return (result = EIO), true;
        const Node* now = m_replica->find(id);
        if (!now) return true;
        const Transient& current = m_transient[id];
        // A failure after this call began, or one that already holds the item back until the next
        // signal (it would never be sent before then): either is this call's answer.
        if ((current.failures > failuresBefore || current.blocked) && current.lastError) {
            return (result = errnoFor(*current.lastError)), true;
        }
        if (!now->hasWork() && !current.inFlight) return true;
        // A parent whose creation failed holds this item back: that failure is this call's.
        for (const Node* up = m_replica->find(now->parent); up; up = m_replica->find(up->parent)) {
            const auto parentState = m_transient.find(up->id);
            if (up->pendingCreate && parentState != m_transient.end() && parentState->second.blocked &&
                parentState->second.lastError) {
                return (result = errnoFor(*parentState->second.lastError)), true;
            }
        }
        return false;
    });
    if (const auto found = m_transient.find(id); found != m_transient.end()) found->second.forced--;
    return result;
}

void DomainHost::deleteLocally(Node node) {
    const Transient& state = transient(node.id);
    if (node.pendingCreate && !state.inFlight && m_replica->children(node.id).empty()) {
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

int DomainHost::removeNode(std::unique_lock<std::mutex>& lock, NodeId folder, std::string_view name, NodeKind kind) {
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
    std::unique_lock lock(m_mutex);
    const int error = removeNode(lock, folder, name, NodeKind::file);
    lock.unlock();
    wake();
    return error;
}

int DomainHost::removeFolder(NodeId folder, std::string_view name) {
    std::unique_lock lock(m_mutex);
    const int error = removeNode(lock, folder, name, NodeKind::folder);
    lock.unlock();
    wake();
    return error;
}

int DomainHost::rename(NodeId folder, std::string_view name, NodeId newFolder, std::string_view newName,
                       RenameMode mode) {
    if (mode == RenameMode::exchange) return EPERM;
    if (const int error = checkNewName(newFolder, newName); error != 0) return error;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (const int error = ensureListed(lock, folder); error != 0) return error;
        if (const int error = ensureListed(lock, newFolder); error != 0) return error;
        const Node* target = m_replica->child(newFolder, newName);
        if (target && target->isFolder() && !target->listed && target->identifier && !target->pendingCreate) {
            if (const int error = ensureListed(lock, target->id); error != 0) return error;
            continue;
        }
        const Node* source = m_replica->child(folder, name);
        if (!source) return ENOENT;
        const Node* folderNode = m_replica->find(folder);
        const Node* newFolderNode = m_replica->find(newFolder);
        if (!folderNode || !newFolderNode) return ENOENT;
        // Listing may have dropped the lock: check again that both folders are still listed.
        if (!newFolderNode->listed && newFolderNode->identifier && !newFolderNode->pendingCreate) continue;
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
            const Node replaced = *target;
            const bool takesOver = !moving.isFolder() && moving.pendingCreate && !transient(moving.id).inFlight &&
                                   replaced.identifier && !replaced.pendingCreate && !transient(replaced.id).inFlight;
            if (takesOver) {
                // A save by rename: the new file's bytes become the old item's new contents, under
                // the old item's identifier.
                dropNode(replaced.id);
                moving.identifier = replaced.identifier;
                moving.version = replaced.version;
                moving.remoteParent = replaced.remoteParent;
                moving.remoteName = replaced.remoteName;
                moving.pendingCreate = false;
                moving.created = replaced.created;
                moving.dirty = replaced.dirty | ItemFields::contents | ItemFields::contentModificationDate;
                moving.sequence = replaced.hasWork() ? replaced.sequence : m_replica->nextSequence();
                moving.parent = newFolder;
                moving.name = std::string(newName);
                if (moving.remoteName != moving.name) moving.dirty = moving.dirty | ItemFields::filename;
                if (moving.remoteParent != newFolderNode->identifier) {
                    moving.dirty = moving.dirty | ItemFields::parentItemIdentifier;
                }
                saveNode(moving);
                transient(moving.id).readyAt = {};
                break;
            }
            deleteLocally(replaced);
        }
        if (moving.parent != newFolder) markDirty(moving, ItemFields::parentItemIdentifier);
        if (moving.name != newName) markDirty(moving, ItemFields::filename);
        moving.parent = newFolder;
        moving.name = std::string(newName);
        saveNode(moving);
        break;
    }
    lock.unlock();
    wake();
    return 0;
}

}  // namespace tidora::FileProvider

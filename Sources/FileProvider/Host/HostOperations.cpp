// The queued operations: which are ready, sending them, and applying the extension's answers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/HostState.h"
#include "FileProvider/Host/ReplicaItem.h"

namespace tidora::FileProvider {

namespace {

// 1 s after the first failure, doubling up to 5 minutes.
std::chrono::seconds backoff(int attempts) {
    return std::chrono::seconds(std::min<long long>(300, 1LL << std::clamp(attempts - 1, 0, 9)));
}

}  // namespace

bool DomainHost::blockedByOthers(const Node& node) const {
    const Node* parent = m_replica->find(node.parent);
    if (!parent || !parent->identifier) return false;
    // Another item still holds the wanted name on the extension's side: its rename or deletion
    // goes first, or the extension would pick another name for this one.
    const bool holdsItself =
        node.hasWork() && node.remoteParent == parent->identifier && node.remoteName == node.name;
    return m_replica->workNamed(*parent->identifier, node.name) > (holdsItself ? 1 : 0);
}

int DomainHost::uploadContents(Operation& operation) {
    const Node& node = operation.node;
    std::optional<std::filesystem::path>& out = operation.contents;
    const auto content = m_replica->contentPath(node);
    // The file carries the item's own modification time and mode, as an upload of a local file
    // does (the owner keeps reading and writing it).
    const auto stamp = [&](const std::filesystem::path& file) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, timeOf(node.modified)};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        ::chmod(file.c_str(), static_cast<mode_t>((node.mode & 0777) | 0600));
    };
    if (transient(node.id).writers == 0) {
        stamp(content);
        out = content;
        operation.contentsSHA256 = writtenDigest(node);
        return 0;
    }
    // Writers still holding the file keep writing into the content file: the upload reads the
    // bytes as they are now, and what is written later goes out in the next one.
    const auto snapshot = m_replica->temporaryFolder() / ("upload-" + std::to_string(node.id) +
                                                          "-" + std::to_string(++m_snapshots));
    if (const int error = copyFile(content, snapshot); error != 0) {
        ::unlink(snapshot.c_str());
        return error;
    }
    stamp(snapshot);
    out = snapshot;
    return 0;
}

void DomainHost::Sweep::later(TimePoint at) {
    if (!next || at < *next) next = at;
}

std::vector<DomainHost::Operation> DomainHost::takeReadyOperations(TimePoint now,
                                                                   std::optional<TimePoint>& next) {
    std::vector<Operation> ready;
    // Every slot taken: nothing could go, so the queue is not even looked at.
    if (m_stopped || m_operationsInFlight >= m_setup.maxOperations) return ready;
    Sweep sweep{.now = now, .next = next, .heldByName = {}, .vanished = {}, .localOnly = {}};
    for (const auto& [sequence, id] : m_replica->withWork()) {
        if (m_operationsInFlight + ready.size() >= m_setup.maxOperations) break;
        if (auto operation = readyOperation(*m_replica->find(id), sweep))
            ready.push_back(std::move(*operation));
    }
    applySweep(sweep);
    // Items waiting for each other's names (a swap) would wait for ever: the oldest goes, and the
    // extension picks a free name, which comes back in its answer.
    if (ready.empty() && m_operationsInFlight == 0 && sweep.heldByName) {
        if (auto operation = swapBreaker(*sweep.heldByName, sweep))
            ready.push_back(std::move(*operation));
    }
    markSent(ready);
    return ready;
}

std::optional<DomainHost::Operation> DomainHost::readyOperation(const Node& node, Sweep& sweep) {
    Transient& state = transient(node.id);
    if (state.inFlight || state.blocked || state.predecessor != 0) return std::nullopt;
    if (state.retryAt > sweep.now) {
        sweep.later(state.retryAt);
        return std::nullopt;
    }
    return node.pendingDelete ? readyDeletion(node, sweep) : readyChange(node, state, sweep);
}

std::optional<DomainHost::Operation> DomainHost::readyDeletion(const Node& node, Sweep& sweep) {
    if (!node.identifier) {
        sweep.vanished.push_back(node.id);
        return std::nullopt;
    }
    if (node.isFolder()) {
        // Everything inside goes first: its deletions, and its moves out of the folder.
        if (!m_replica->children(node.id).empty()) return std::nullopt;
        if (m_replica->workInside(*node.identifier) > 0) return std::nullopt;
    }
    Operation operation;
    operation.node = node;
    operation.kind = Operation::Kind::delete_;
    return operation;
}

std::optional<DomainHost::Operation> DomainHost::readyChange(const Node& node, Transient& state,
                                                             Sweep& sweep) {
    const Node* parent = m_replica->find(node.parent);
    if (!parent || !parent->identifier || parent->pendingCreate) {
        if (parent && parent->localOnly) sweep.localOnly.push_back(node.id);
        return std::nullopt;
    }
    // Fields still marked as sent belong to an answer that could not be recorded.
    const ItemFields wanted = node.pendingCreate ? ItemFields() : node.dirty | node.sent;
    const bool bytes = carriesBytes(node);
    // Bytes go once they have been left alone for their quiet period: a file written in many
    // calls, or saved by renaming it over another soon after, goes out once.
    // While programs keep closing files, the worker sleeps until their pause, not until each
    // file's own quiet period.
    if (bytes) {
        if (const TimePoint due = bytesDue(state); due > sweep.now) {
            sweep.later(due);
            return std::nullopt;
        }
    }
    const bool naming =
        node.pendingCreate ||
        !(wanted & (ItemFields::filename | ItemFields::parentItemIdentifier)).isEmpty();
    if (naming && blockedByOthers(node)) {
        if (!sweep.heldByName) sweep.heldByName = node.id;
        return std::nullopt;
    }
    Operation operation;
    operation.node = node;
    operation.kind = node.pendingCreate ? Operation::Kind::create : Operation::Kind::modify;
    operation.fields = node.pendingCreate
                           ? ItemFields::filename | ItemFields::parentItemIdentifier |
                                 ItemFields::creationDate | ItemFields::contentModificationDate |
                                 ItemFields::fileSystemFlags |
                                 (node.isFolder() ? ItemFields() : ItemFields::contents)
                           : wanted;
    operation.parentIdentifier = *parent->identifier;
    operation.mayAlreadyExist = state.mayAlreadyExist;
    if (!attachContents(operation, state, sweep)) return std::nullopt;
    return operation;
}

bool DomainHost::attachContents(Operation& operation, Transient& state, Sweep& sweep) {
    const Node& node = operation.node;
    if (node.isFolder() || !operation.fields.contains(ItemFields::contents)) return true;
    const int error = uploadContents(operation);
    if (error == 0) return true;
    // A copy for the upload that could not be made counts as the extension not being reached:
    // tried again after a pause, and an fsync waiting for it returns the errno.
    state.failures++;
    state.lastError = Error::posix(error);
    state.attempts++;
    state.retryAt = sweep.now + backoff(state.attempts);
    sweep.later(state.retryAt);
    return false;
}

void DomainHost::applySweep(const Sweep& sweep) {
    for (const NodeId id : sweep.vanished) dropNode(id);
    for (const NodeId id : sweep.localOnly) {
        Node local = *m_replica->find(id);
        local.localOnly = true;
        saveNode(local);
    }
}

std::optional<DomainHost::Operation> DomainHost::swapBreaker(NodeId id, Sweep& sweep) {
    const Node* node = m_replica->find(id);
    const Node* parent = m_replica->find(node->parent);
    Operation operation;
    operation.node = *node;
    operation.kind = node->pendingCreate ? Operation::Kind::create : Operation::Kind::modify;
    operation.fields = node->pendingCreate
                           ? ItemFields::filename | ItemFields::parentItemIdentifier |
                                 (node->isFolder() ? ItemFields() : ItemFields::contents)
                           : node->dirty | node->sent;
    operation.parentIdentifier = *parent->identifier;
    Transient& state = transient(node->id);
    operation.mayAlreadyExist = state.mayAlreadyExist;
    if (!attachContents(operation, state, sweep)) return std::nullopt;
    return operation;
}

void DomainHost::markSent(std::vector<Operation>& ready) {
    try {
        m_replica->batch([&] {
            for (Operation& operation : ready) {
                Node node = operation.node;
                node.sent = node.sent | node.dirty;
                node.dirty = {};
                saveNode(node);
                operation.node = node;
            }
        });
    } catch (...) {
        // Nothing goes out: the copies made for it go, and the work stays as it was.
        for (const Operation& operation : ready) {
            if (operation.contents &&
                *operation.contents != m_replica->contentPath(operation.node)) {
                ::unlink(operation.contents->c_str());
            }
        }
        throw;
    }
    for (const Operation& operation : ready) {
        Transient& state = transient(operation.node.id);
        state.inFlight = true;
        if (operation.contents) state.reading = operation.contents;
        ++m_operationsInFlight;
    }
}

void DomainHost::saveClosedFiles() {
    std::vector<NodeId> closed;
    for (const NodeId id : m_replica->unsaved()) {
        const auto found = m_transient.find(id);
        if (found == m_transient.end() || found->second.writers == 0) closed.push_back(id);
    }
    if (closed.empty()) return;
    m_replica->batch([&] {
        for (const NodeId id : closed) m_replica->saveNow(id);
    });
}

void DomainHost::send(Operation operation) {
    const std::string what = operation.node.name;
    auto finish = [this, operation](ItemPointer item, bool fetch, std::optional<Error> error) {
        finishOperation(operation, std::move(item), fetch, std::move(error));
    };
    const auto gate = m_gate;
    if (operation.kind == Operation::Kind::delete_) {
        const auto call = openCall("the deletion of " + what, [gate, finish] {
            if (auto pass = gate->enter(); pass.host) finish(nullptr, false, givenUpError());
        });
        const auto progress = m_extension.deleteItem(
            ItemIdentifier(*operation.node.identifier), operation.node.version, DeleteItemOptions(),
            Request{}, [gate, call, finish](std::optional<Error> error) {
                const auto pass = gate->enter();
                if (!pass.host || !call->complete()) return;
                finish(nullptr, false, std::move(error));
            });
        call->setProgress(progress);
        return;
    }
    const auto item = std::make_shared<ReplicaItem>(operation.node, operation.parentIdentifier);
    const auto call = openCall(
        (operation.kind == Operation::Kind::create ? "the creation of " : "the change of ") + what,
        [gate, finish] {
            if (auto pass = gate->enter(); pass.host) finish(nullptr, false, givenUpError());
        });
    auto answer = [gate, call, finish](ItemPointer answered, ItemFields, bool fetch,
                                       std::optional<Error> error) {
        const auto pass = gate->enter();
        if (!pass.host || !call->complete()) return;
        finish(std::move(answered), fetch, std::move(error));
    };
    ProgressPointer progress;
    if (operation.kind == Operation::Kind::create) {
        const CreateItemOptions options =
            operation.mayAlreadyExist ? CreateItemOptions::mayAlreadyExist : CreateItemOptions();
        progress = m_extension.createItem(item, operation.fields, operation.contents, options,
                                          Request{.contentsSHA256 = operation.contentsSHA256},
                                          answer);
    } else {
        progress = m_extension.modifyItem(item, operation.node.version, operation.fields,
                                          operation.contents, ModifyItemOptions(),
                                          Request{.contentsSHA256 = operation.contentsSHA256},
                                          answer);
    }
    call->setProgress(progress);
}

void DomainHost::finishOperation(const Operation& operation, ItemPointer item, bool fetchContents,
                                 std::optional<Error> error) {
    {
        const std::lock_guard lock(m_mutex);
        const ExtensionSide side(*this);
        --m_operationsInFlight;
        Transient& state = transient(operation.node.id);
        state.inFlight = false;
        // A digest that did not see its upload through is not offered again.
        if (error && operation.contentsSHA256) state.written.reset();
        if (state.reading) {
            const std::filesystem::path read = *state.reading;
            state.reading.reset();
            const Node* now = m_replica->find(operation.node.id);
            if (!now || !now->materialised || m_replica->contentPath(*now) != read)
                ::unlink(read.c_str());
        }
        if (const NodeId successor = state.successor; successor != 0) {
            state.successor = 0;
            if (!error && !item) error = Error::fileProvider(ErrorCode::serverUnreachable);
            try {
                m_replica->batch([&] { passToSuccessor(successor, operation, item, error); });
            } catch (const std::exception& failure) {
                m_logger.error("Could not record the answer for " + operation.node.name + ": " +
                               failure.what());
            }
            transient(successor).predecessor = 0;
            if (state.writers == 0 && !m_replica->find(operation.node.id))
                m_transient.erase(operation.node.id);
        } else if (m_replica->find(operation.node.id)) {
            if (!error && !item && operation.kind != Operation::Kind::delete_) {
                error = Error::fileProvider(ErrorCode::serverUnreachable);
            }
            if (error && operation.kind == Operation::Kind::delete_ &&
                error->is(ErrorCode::noSuchItem))
                error.reset();
            try {
                m_replica->batch([&] { applyAnswer(operation, item, fetchContents, error); });
            } catch (const std::exception& failure) {
                // The answer is lost: the work is sent again later, as after a failure to reach the
                // service (a creation then says the item may exist already).
                m_logger.error("Could not record the answer for " + operation.node.name + ": " +
                               failure.what());
                const auto* replicaError = dynamic_cast<const ReplicaError*>(&failure);
                state.failures++;
                state.lastError = Error::posix(replicaError ? replicaError->error() : EIO);
                state.attempts++;
                state.retryAt = m_clock.now() + backoff(state.attempts);
                if (operation.kind == Operation::Kind::create) state.mayAlreadyExist = true;
            }
        }
    }
    m_changed.notify_all();
    wake();
}

void DomainHost::passToSuccessor(NodeId successor, const Operation& operation,
                                 const ItemPointer& item, const std::optional<Error>& error) {
    const Node* found = m_replica->find(successor);
    if (!found) return;
    Node node = *found;
    if (error) {
        // Not done: the successor sends it itself, a creation saying that it may exist already.
        m_logger.error("Could not send " + operation.node.name +
                       " to the extension: " + error->what());
        if (operation.kind == Operation::Kind::create) {
            transient(successor).mayAlreadyExist = true;
        } else if (!node.pendingDelete) {
            node.dirty = node.dirty | operation.node.sent;
        }
    } else {
        node.identifier = item->itemIdentifier().rawValue();
        node.pendingCreate = false;
        node.version = item->itemVersion();
        node.remoteParent = item->parentItemIdentifier().rawValue();
        node.remoteName = item->filename();
        if (!node.pendingDelete) {
            // The successor's bytes and place are its own, newer than what the answer describes.
            node.dirty = node.dirty | ItemFields::contents | ItemFields::contentModificationDate;
            if (node.remoteName != node.name) node.dirty = node.dirty | ItemFields::filename;
            const Node* parent = m_replica->find(node.parent);
            if (!parent || node.remoteParent != parent->identifier)
                node.dirty = node.dirty | ItemFields::parentItemIdentifier;
        }
    }
    saveNode(node);
}

void DomainHost::applyAnswer(const Operation& operation, const ItemPointer& item,
                             bool fetchContents, const std::optional<Error>& error) {
    Node node = *m_replica->find(operation.node.id);
    Transient& state = transient(node.id);
    if (error) {
        operationFailed(operation, node, *error);
        return;
    }
    if (operation.kind == Operation::Kind::delete_) {
        const NodeId parent = node.parent;
        dropNode(node.id);
        refreshHidden(parent);
        return;
    }
    const std::string identifier = item->itemIdentifier().rawValue();
    if (const Node* other = m_replica->byIdentifier(identifier); other && other->id != node.id) {
        // The extension answered with an item the replica already holds (a folder it took
        // over): the two are one, and the one the mount has been using stays.
        const NodeId otherId = other->id;
        for (const NodeId inside : m_replica->children(otherId)) {
            Node moved = *m_replica->find(inside);
            moved.parent = node.id;
            if (m_replica->child(node.id, moved.name)) moved.hidden = true;
            saveNode(moved);
        }
        dropNode(otherId);
    }
    node.identifier = identifier;
    node.pendingCreate = false;
    node.sent = {};
    node.version = item->itemVersion();
    node.remoteParent = item->parentItemIdentifier().rawValue();
    node.remoteName = item->filename();
    if (!(node.dirty & (ItemFields::filename | ItemFields::parentItemIdentifier)).isEmpty() ||
        node.pendingDelete) {
        // Changed again meanwhile: the next operation carries the local place.
    } else if (item->filename() != node.name) {
        // The service chose another name.
        const Node* taken = m_replica->child(node.parent, item->filename());
        if (!taken) {
            const NodeId parent = node.parent;
            node.name = item->filename();
            saveNode(node);
            refreshHidden(parent);
        }
    }
    if (!node.dirty.contains(ItemFields::contents) && !node.isFolder()) {
        const bool uploaded = operation.fields.contains(ItemFields::contents);
        if (fetchContents) {
            dropContent(node);
            node.size = item->documentSize().value_or(node.size);
        } else if (const auto size = item->documentSize();
                   size && (!node.materialised || uploaded)) {
            // The service's size of the bytes it now holds: those of this replica, when they were
            // the upload's.
            node.size = *size;
        }
    }
    state.attempts = 0;
    state.mayAlreadyExist = false;
    saveNode(node);
}

void DomainHost::operationFailed(const Operation& operation, Node& node, const Error& error) {
    Transient& state = transient(node.id);
    state.failures++;
    state.lastError = error;
    m_logger.error("Could not send " + node.name + " to the extension: " + error.what());
    if (operation.kind == Operation::Kind::create) {
        state.mayAlreadyExist = true;
        if (error.is(ErrorCode::excludedFromSync)) {
            // The extension keeps the item off the service: it stays here only.
            node.localOnly = true;
            node.sent = {};
            node.dirty = {};
            saveNode(node);
            return;
        }
    }
    if (operation.kind == Operation::Kind::delete_ && error.is(ErrorCode::directoryNotEmpty)) {
        // Something was added inside meanwhile: the folder comes back, to be listed again.
        node.pendingDelete = false;
        node.listed = false;
        node.hidden = m_replica->child(node.parent, node.name) != nullptr;
        saveNode(node);
        return;
    }
    if (operation.kind == Operation::Kind::modify && error.is(ErrorCode::noSuchItem)) {
        // The item is gone on the service side: local bytes not uploaded yet make it anew.
        if (node.hasDirtyBytes() || node.isFolder()) {
            if (node.identifier) {
                Node cleared = node;
                cleared.identifier.reset();
                saveNode(cleared);
                node = cleared;
            }
            node.pendingCreate = true;
            node.dirty = {};
            node.sent = {};
            node.remoteParent.reset();
            node.remoteName.clear();
            node.listed = node.isFolder() ? true : node.listed;
            saveNode(node);
        } else {
            eraseSubtree(node.id);
        }
        return;
    }
    node.dirty = node.dirty | node.sent;
    node.sent = {};
    saveNode(node);
    if (isRetryable(error)) {
        state.attempts++;
        state.retryAt = m_clock.now() + backoff(state.attempts);
    } else {
        state.blocked = true;
    }
}

}  // namespace tidora::FileProvider

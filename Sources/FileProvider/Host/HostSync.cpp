// The extension's side of the replica: listings, fetches, and the working set's changes.

#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/HostState.h"

namespace tidora::FileProvider {

namespace {

// Moves a file the extension handed over into the replica; 0 or the errno.
int takeOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A plain rename is tried first; it fails with EXDEV when the two paths are on different file
    // systems, and only then are the bytes copied.
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    if (errno != EXDEV) return errno;
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    // An error flag with a zero value is reported as EIO, so a failure never reads as success (0).
    if (error) return error.value() != 0 ? error.value() : EIO;
    ::unlink(from.c_str());
    // After the copy the source is removed without checking the result: the replica's copy is what
    // counts.
    return 0;
}

// Collects one page of a listing for the host.
class ListingObserver final : public EnumerationObserver {
public:
    using Finish =
        std::function<void(std::vector<ItemPointer>, std::optional<Page>, std::optional<Error>)>;
    // `call` tracks how long the listing has gone without progress; each batch of items counts as
    // progress through `touch`.
    ListingObserver(std::shared_ptr<Call> call, Finish finish)
        : m_call(std::move(call)), m_finish(std::move(finish)) {}

    void didEnumerate(std::vector<ItemPointer> items) override {
        const std::lock_guard lock(m_mutex);
        m_call->touch();
        for (auto& item : items) {
            // Null items from the extension are skipped, so `applyRemoteItem` never dereferences
            // one.
            if (item) m_items.push_back(std::move(item));
        }
    }
    void finishEnumerating(std::optional<Page> nextPage) override {
        finish(std::move(nextPage), std::nullopt);
    }
    void finishEnumeratingWithError(Error error) override {
        finish(std::nullopt, std::move(error));
    }

private:
    void finish(std::optional<Page> nextPage, std::optional<Error> error) {
        // The page is handed on only when `complete()` returns true; otherwise the collected items
        // are neither delivered nor cleared.
        if (!m_call->complete()) return;
        std::vector<ItemPointer> items;
        {
            const std::lock_guard lock(m_mutex);
            // The items are taken out under the lock, but `m_finish` runs without it, since the
            // callback may ask for the next page and take the host's own locks.
            items.swap(m_items);
        }
        m_finish(std::move(items), std::move(nextPage), std::move(error));
    }

    std::mutex m_mutex;
    std::shared_ptr<Call> m_call;
    Finish m_finish;
    std::vector<ItemPointer> m_items;
};

// Collects one batch of changes for the host.
class ChangeCollector final : public ChangeObserver {
public:
    using Finish = std::function<void(std::vector<ItemPointer>, std::vector<ItemIdentifier>,
                                      std::optional<SyncAnchor>, bool, std::optional<Error>)>;
    // Same pattern as `ListingObserver`, for one batch of working-set changes: updates and
    // deletions are collected until the extension finishes the batch.
    ChangeCollector(std::shared_ptr<Call> call, Finish finish)
        : m_call(std::move(call)), m_finish(std::move(finish)) {}

    void didUpdate(std::vector<ItemPointer> items) override {
        const std::lock_guard lock(m_mutex);
        m_call->touch();
        for (auto& item : items) {
            if (item) m_updated.push_back(std::move(item));
        }
    }
    void didDeleteItems(std::vector<ItemIdentifier> identifiers) override {
        const std::lock_guard lock(m_mutex);
        m_call->touch();
        // Deleted identifiers are appended as they come, without removing duplicates;
        // `applyRemoteDeletion` ignores an identifier it no longer finds.
        m_deleted.insert(m_deleted.end(), identifiers.begin(), identifiers.end());
    }
    void finishEnumeratingChanges(SyncAnchor anchor, bool moreComing) override {
        finish(std::move(anchor), moreComing, std::nullopt);
    }
    void finishEnumeratingWithError(Error error) override {
        finish(std::nullopt, false, std::move(error));
    }

private:
    void finish(std::optional<SyncAnchor> anchor, bool moreComing, std::optional<Error> error) {
        // As with listings, a batch is delivered only when `complete()` succeeds.
        if (!m_call->complete()) return;
        std::vector<ItemPointer> updated;
        std::vector<ItemIdentifier> deleted;
        {
            const std::lock_guard lock(m_mutex);
            updated.swap(m_updated);
            deleted.swap(m_deleted);
        }
        m_finish(std::move(updated), std::move(deleted), std::move(anchor), moreComing,
                 std::move(error));
    }

    std::mutex m_mutex;
    std::shared_ptr<Call> m_call;
    Finish m_finish;
    std::vector<ItemPointer> m_updated;
    std::vector<ItemIdentifier> m_deleted;
};

// An item with no content type counts as a file.
bool isFolderItem(const Item& item) {
    const auto contentType = item.contentType();
    return contentType && contentType->conforms(ContentType::folder());
}

bool isExecutableItem(const Item& item) {
    // Folders never count as executable, whatever their flags say.
    return !isFolderItem(item) && item.fileSystemFlags().contains(FileSystemFlags::userExecutable);
}

}  // namespace

// ---- listings --------------------------------------------------------------------------------

void DomainHost::startListing(NodeId folder, const std::string& identifier) {
    // The shared pointer is copied out under the lock; the lambdas below keep the activity alive
    // after `end` erases it from `m_listings`.
    std::shared_ptr<Activity> activity;
    {
        const std::lock_guard lock(m_mutex);
        activity = m_listings[folder];
    }
    // Ends the listing: it records the errno and `done` under the lock and removes the entry. It
    // then invalidates the enumerator and wakes the waiters on `m_changed` outside the lock.
    const auto end = [this, activity](int error) {
        {
            const std::lock_guard lock(m_mutex);
            activity->error = error;
            activity->done = true;
            m_listings.erase(activity->node);
        }
        if (activity->enumerator) activity->enumerator->invalidate();
        m_changed.notify_all();
    };
    try {
        // A throw while making the enumerator ends the listing with the errno mapped from the
        // error.
        activity->enumerator = m_extension.enumerator(ItemIdentifier(identifier), Request{});
    } catch (const Error& error) {
        end(errnoFor(error));
        return;
    }
    // A null enumerator ends the listing with EIO before any page is asked for.
    if (!activity->enumerator) {
        end(EIO);
        return;
    }
    listPage(activity, initialPageSortedByName);
}

// Each page gets its own call, with its own timeout and its own observer; later pages come through
// this same function from inside the previous page's callback.
void DomainHost::listPage(const std::shared_ptr<Activity>& activity, Page page) {
    // The gate is copied into every closure, so a callback that arrives after the host has stopped
    // finds `pass.host` null and does nothing.
    const auto gate = m_gate;
    const auto end = [this, activity](int error) {
        {
            const std::lock_guard lock(m_mutex);
            activity->error = error;
            activity->done = true;
            m_listings.erase(activity->node);
        }
        activity->enumerator->invalidate();
        m_changed.notify_all();
    };
    // If the page shows no progress in time, the listing ends with EIO, but only while the host
    // still exists.
    const auto call = openCall("a listing", [gate, end] {
        if (auto pass = gate->enter(); pass.host) end(EIO);
    });
    auto observer = std::make_shared<ListingObserver>(
        call, [this, gate, activity, end](std::vector<ItemPointer> items, std::optional<Page> next,
                                          std::optional<Error> error) {
            // The pass holds the gate's shared lock until the callback returns, so `Gate::close`
            // waits for a callback that is running.
            const auto pass = gate->enter();
            if (!pass.host) return;
            if (error) {
                m_logger.error(std::string("A listing failed: ") + error->what());
                end(errnoFor(*error));
                return;
            }
            {
                const std::lock_guard lock(m_mutex);
                activity->pages.push_back(std::move(items));
                // No next page means this page is the last one; `applyListingPages` finishes the
                // listing only once this flag is set and the queue is empty.
                activity->lastPageArrived = !next;
            }
            if (next) listPage(activity, *next);
            try {
                // Any thread may arrive here, but only the one that finished the listing gets true
                // and ends it with 0; a recording failure ends it with the replica's errno.
                if (applyListingPages(*activity)) end(0);
            } catch (const ReplicaError& failure) {
                m_logger.error(std::string("A listing could not be recorded: ") + failure.what());
                end(failure.error());
            }
        });
    activity->enumerator->enumerateItems(std::move(observer), std::move(page));
}

// At most one thread applies pages at a time: `applying` is tested and set under `m_mutex`. A
// callback that finds it set only leaves its page queued, and the running applier drains it.
bool DomainHost::applyListingPages(Activity& activity) {
    std::unique_lock lock(m_mutex);
    if (activity.applying) return false;
    activity.applying = true;
    try {
        // The loop stops early once the activity is done, for instance after a timeout or an error
        // ended it, and leaves the remaining pages unapplied.
        while (!activity.pages.empty() && !activity.done) {
            const std::vector<ItemPointer> page = std::move(activity.pages.front());
            activity.pages.pop_front();
            // If the folder has left the replica meanwhile, its pages are dropped one by one
            // without being recorded.
            if (!m_replica->find(activity.node)) continue;
            const int error = recordBatch("a listing", [&] {
                for (const ItemPointer& item : page) {
                    applyRemoteItem(*item, activity.node);
                    // Each identifier seen is remembered, so that `finishListing` can tell which
                    // known children the service no longer lists.
                    activity.listed.insert(item->itemIdentifier().rawValue());
                }
            });
            // A failed batch becomes a `ReplicaError`; the catch below clears `applying` so that a
            // later page can still be applied.
            if (error != 0) throw ReplicaError("A listing could not be recorded", error, false);
            // Other calls get the replica between two pages.
            lock.unlock();
            lock.lock();
        }
        activity.applying = false;
        // The listing is finished only when the last page has arrived and nothing is queued. The
        // lock has been held since the loop's last test, so no page can slip in between. Example:
        // page 2 (the last) is queued while this thread records page 1; the loop takes page 2 as
        // well, then finishes.
        if (activity.done || !activity.lastPageArrived || !activity.pages.empty()) return false;
        // Set before the listing is finished, so that no other thread finishes it again.
        activity.lastPageArrived = false;
        finishListing(activity);
        return true;
    } catch (...) {
        activity.applying = false;
        throw;
    }
}

// Runs with `m_mutex` held by `applyListingPages`.
void DomainHost::finishListing(const Activity& activity) {
    const ExtensionSide side(*this);
    const NodeId folder = activity.node;
    const std::unordered_set<std::string>& listed = activity.listed;
    if (!m_replica->find(folder)) return;
    m_replica->batch([&] {
        for (const NodeId id : m_replica->children(folder)) {
            const Node* child = m_replica->find(id);
            // Children without an identifier have never been on the service and are kept; so is
            // any child this listing named.
            if (!child || !child->identifier || listed.contains(*child->identifier)) continue;
            // A child the listing no longer names is erased with its subtree, unless something
            // below it still has work or an upload is in flight.
            if (subtreeHasWork(id) || transient(id).inFlight) continue;
            eraseSubtree(id);
        }
        // Removing children may free names that hidden siblings were waiting for.
        refreshHidden(folder);
        Node node = *m_replica->find(folder);
        // A listed folder puts its children in view, so later changes of the working set add new
        // items under it (see `applyRemoteItem`).
        node.listed = true;
        saveNode(node);
    });
}

// ---- fetching contents -----------------------------------------------------------------------

void DomainHost::startFetch(NodeId id, const std::string& identifier, const ItemVersion& version) {
    std::shared_ptr<Activity> activity;
    {
        const std::lock_guard lock(m_mutex);
        activity = m_fetches[id];
    }
    const auto gate = m_gate;
    const auto end = [this, activity](int error) {
        {
            const std::lock_guard lock(m_mutex);
            activity->error = error;
            activity->done = true;
            m_fetches.erase(activity->node);
        }
        m_changed.notify_all();
    };
    // A fetch that shows no progress in time ends with EIO.
    const auto call = openCall("a fetch of contents", [gate, end] {
        if (auto pass = gate->enter(); pass.host) end(EIO);
    });
    const auto progress = m_extension.fetchContents(
        ItemIdentifier(identifier), version, Request{},
        [this, gate, call, end, id](std::optional<std::filesystem::path> file, ItemPointer item,
                                    std::optional<Error> error) {
            const auto pass = gate->enter();
            // Either the answer or the give-up path ends the fetch, as `complete()` decides, never
            // both.
            if (!pass.host || !call->complete()) return;
            if (error || !file || !item) {
                if (error)
                    m_logger.error(std::string("A fetch of contents failed: ") + error->what());
                // A file handed over with a failed answer is removed, so it is not left behind.
                if (file) ::unlink(file->c_str());
                end(error ? errnoFor(*error) : EIO);
                return;
            }
            const int result = placeFetchedFile(id, *file, *item);
            end(result);
        });
    call->setProgress(progress);
    // Without a progress object there is nothing to follow; readers then wait for the whole file.
    if (progress) followArrivingBytes(progress, call, activity);
}

int DomainHost::placeFetchedFile(NodeId id, const std::filesystem::path& file, const Item& item) {
    const std::lock_guard lock(m_mutex);
    const ExtensionSide side(*this);
    const Node* stored = m_replica->find(id);
    // Bytes written locally, or a node removed meanwhile, win over the fetched file, which is
    // discarded; 0 is returned because nothing failed.
    if (!stored || stored->materialised) {
        // Written or removed meanwhile: those bytes win.
        ::unlink(file.c_str());
        return 0;
    }
    Node node = *stored;
    // The bytes go to a new generation's path, so a file still open on the old generation is never
    // overwritten. Example: generation 3 puts the fetched bytes at `contentPath(id, 4)`.
    const std::uint64_t generation = node.generation + 1;
    const auto content = m_replica->contentPath(id, generation);
    if (const int error = takeOver(file, content); error != 0) return error;
    struct stat status {};
    node.generation = generation;
    node.materialised = true;
    // If `stat` fails, the size recorded before is kept.
    if (::stat(content.c_str(), &status) == 0) node.size = status.st_size;
    // The fetched version is taken only when no local change waits or is being sent; otherwise
    // that change would look as if the service already had it.
    if (node.dirty.isEmpty() && node.sent.isEmpty()) node.version = item.itemVersion();
    try {
        saveNode(node);
        // A new `contentSerial` makes any `WrittenDigest` of the earlier bytes no longer match
        // (`WrittenDigest::of`).
        transient(id).contentSerial++;
    } catch (const ReplicaError& failure) {
        m_logger.error(std::string("A fetched file could not be recorded: ") + failure.what());
        ::unlink(content.c_str());
        return failure.error();
    }
    return 0;
}

void DomainHost::followArrivingBytes(const ProgressPointer& progress,
                                     const std::shared_ptr<Call>& call,
                                     const std::shared_ptr<Activity>& activity) {
    // Readers of the file take its bytes as they arrive; arriving bytes are progress too.
    const auto received = [this, gate = m_gate, call, activity, raw = progress.get()] {
        // The extension's view of the received file is read before the gate is entered.
        std::optional<Progress::ReceivedFile> file = raw->receivedFile();
        const auto pass = gate->enter();
        if (!pass.host) return;
        // Bytes arriving keep the fetch from being given up.
        call->touch();
        {
            const std::lock_guard lock(m_mutex);
            // Readers waiting on `m_changed` read up to the reported size of the arriving file.
            activity->received = std::move(file);
        }
        m_changed.notify_all();
    };
    progress->setReceivedFileHandler(received);
    // What the extension said before the handler was there.
    received();
}

// ---- the working set's changes -----------------------------------------------------------------

void DomainHost::syncStep() {
    // The anchor is read under the lock; everything after it runs without the lock.
    std::optional<SyncAnchor> anchor;
    {
        const std::lock_guard lock(m_mutex);
        anchor = m_replica->anchor();
    }
    EnumeratorPointer enumerator;
    try {
        enumerator = m_extension.enumerator(ItemIdentifier::workingSet(), Request{});
    } catch (const Error& error) {
        // A failure to get the enumerator is handled as a failed read of the changes.
        syncFinished({}, {}, std::nullopt, false, error);
        return;
    }
    const auto gate = m_gate;
    // Without an anchor, only the current anchor is asked for: changes before it are not read.
    // `syncAnchorArrived` records it and sets `m_syncNext`, so the next step reads changes from
    // there.
    if (!anchor) {
        const auto call = openCall("the current sync anchor", [gate, this] {
            // Giving up while waiting for the anchor is treated like the extension giving none.
            if (auto pass = gate->enter(); pass.host) syncAnchorArrived(std::nullopt);
        });
        enumerator->currentSyncAnchor(
            [this, gate, call, enumerator](std::optional<SyncAnchor> current) {
                const auto pass = gate->enter();
                if (!pass.host || !call->complete()) return;
                // The enumerator is invalidated once its single answer is in.
                enumerator->invalidate();
                syncAnchorArrived(std::move(current));
            });
        return;
    }
    const auto call = openCall("the changes of the working set", [gate, this] {
        // Giving up uses `givenUpError`, which `isRetryable` accepts.
        if (auto pass = gate->enter(); pass.host)
            syncFinished({}, {}, std::nullopt, false, givenUpError());
    });
    auto observer = std::make_shared<ChangeCollector>(
        call, [this, gate, enumerator](
                  std::vector<ItemPointer> updated, std::vector<ItemIdentifier> deleted,
                  std::optional<SyncAnchor> next, bool moreComing, std::optional<Error> error) {
            const auto pass = gate->enter();
            if (!pass.host) return;
            enumerator->invalidate();
            // The callback does not take the lock itself; `syncFinished` does.
            syncFinished(std::move(updated), std::move(deleted), std::move(next), moreComing,
                         std::move(error));
        });
    enumerator->enumerateChanges(std::move(observer), *anchor);
}

void DomainHost::syncAnchorArrived(std::optional<SyncAnchor> anchor) {
    {
        const std::lock_guard lock(m_mutex);
        bool recorded = false;
        if (anchor) {
            try {
                // Recording can throw `ReplicaError`; the catch stops this sync run, and the
                // branch below it then does nothing more.
                m_replica->setAnchor(anchor);
                recorded = true;
            } catch (const ReplicaError& failure) {
                m_logger.error(std::string("The sync anchor could not be recorded: ") +
                               failure.what());
                m_syncRunning = false;
            }
        }
        if (recorded) {
            // From the new anchor on, the changes come as for any other.
            m_syncNext = true;
            // Marks the anchor as just fetched, so that its immediate expiry is not answered by
            // fetching yet another anchor.
            m_freshAnchor = true;
        } else if (anchor) {
            // Read again at the next signal.
        } else {
            // No anchor, because the extension gave none or did not answer in time, ends the sync
            // run until the next signal.
            m_logger.error(
                "The extension gave no sync anchor; the changes are read at the next signal");
            m_syncRunning = false;
        }
    }
    m_changed.notify_all();
    // Waiters and the worker are woken outside the lock.
    wake();
}

void DomainHost::syncFinished(std::vector<ItemPointer> updated, std::vector<ItemIdentifier> deleted,
                              std::optional<SyncAnchor> anchor, bool moreComing,
                              std::optional<Error> error) {
    {
        const std::lock_guard lock(m_mutex);
        // A fresh anchor that expires at once would loop forever (fetch anchor, expired, fetch
        // again), so the run stops instead.
        if (error && error->is(ErrorCode::syncAnchorExpired) && m_freshAnchor) {
            m_logger.error(
                "The extension's current sync anchor expired at once; the changes are read at the "
                "next signal");
            m_freshAnchor = false;
            m_syncRunning = false;
        } else if (error && error->is(ErrorCode::syncAnchorExpired)) {
            // The changes since the anchor are lost: every folder is listed afresh when next read,
            // and the changes are followed from the current anchor.
            const bool recorded = recordBatch("the expiry of the changes", [&] {
                                      // Every listed folder known to the service is marked
                                      // unlisted, so its contents are listed again. The anchor is
                                      // cleared, so the next step takes the path without an
                                      // anchor.
                                      for (const NodeId id : m_replica->all()) {
                                          const Node* node = m_replica->find(id);
                                          // Folders not yet created on the service, or never
                                          // listed, have nothing to list again.
                                          if (!node->isFolder() || !node->listed ||
                                              !node->identifier || node->pendingCreate)
                                              continue;
                                          Node forgotten = *node;
                                          forgotten.listed = false;
                                          saveNode(forgotten);
                                      }
                                      m_replica->setAnchor(std::nullopt);
                                  }) == 0;
            // If recording fails, the run stops and the expired anchor stays recorded.
            m_syncNext = recorded;
            m_syncRunning = recorded;
        } else if (error || !anchor) {
            if (error) m_logger.error(std::string("Could not read the changes: ") + error->what());
            // This path also covers `givenUpError` and a finish without an anchor.
            m_syncRunning = false;
        } else {
            // Updates, then deletions, then the new anchor are recorded in one batch; only a batch
            // that succeeds moves the anchor forward.
            const bool recorded = recordBatch("the changes", [&] {
                                      for (const ItemPointer& item : updated)
                                          applyRemoteItem(*item, 0);
                                      for (const ItemIdentifier& identifier : deleted)
                                          applyRemoteDeletion(identifier.rawValue());
                                      m_replica->setAnchor(anchor);
                                  }) == 0;
            m_freshAnchor = false;
            // Changes that could not be recorded are read again from the same anchor at the next
            // signal.
            if (recorded && moreComing) {
                // The extension has more changes after this anchor, so another step follows at
                // once.
                m_syncNext = true;
            } else {
                m_syncRunning = false;
            }
        }
    }
    m_changed.notify_all();
    wake();
}

// ---- applying the extension's items ------------------------------------------------------------

void DomainHost::applyRemoteItem(const Item& item, NodeId listingFolder) {
    const std::string identifier = item.itemIdentifier().rawValue();
    // The root container is never stored as a node.
    if (identifier == ItemIdentifier::rootContainer().rawValue()) return;
    const Node* parent = m_replica->byIdentifier(item.parentItemIdentifier().rawValue());
    // An item is in view when its parent is a folder known here that is not being deleted, and
    // that parent is listed or is the folder being listed now.
    const bool inView = parent && parent->isFolder() && !parent->pendingDelete &&
                        (parent->listed || parent->id == listingFolder);
    if (const Node* existing = m_replica->byIdentifier(identifier)) {
        // A node this replica is deleting ignores the service's updates; its own deletion decides
        // its fate.
        if (!existing->pendingDelete) updateFromRemote(*existing, item, parent, inView);
    } else if (inView) {
        // An unknown item out of view is ignored; it arrives again when its folder is listed.
        addNode(nodeFromRemote(item, *parent));
    }
}

Node DomainHost::nodeFromRemote(const Item& item, const Node& parent) const {
    const bool folder = isFolderItem(item);
    Node node;
    node.parent = parent.id;
    node.name = item.filename();
    node.kind = folder ? NodeKind::folder : NodeKind::file;
    node.identifier = item.itemIdentifier().rawValue();
    // A folder's size is 0, and so is a file's whose size the service omits.
    node.size = folder ? 0 : item.documentSize().value_or(0);
    const std::int64_t now = nanoseconds(Date::now());
    // A missing modification date becomes now; a missing creation date falls back to the
    // modification date.
    node.modified =
        item.contentModificationDate() ? nanoseconds(*item.contentModificationDate()) : now;
    node.created = item.creationDate() ? nanoseconds(*item.creationDate()) : node.modified;
    node.mode = isExecutableItem(item) ? 0755 : 0644;
    node.version = item.itemVersion();
    node.remoteParent = item.parentItemIdentifier().rawValue();
    node.remoteName = node.name;
    // A name that cannot be shown, or that a sibling already holds, is hidden; `refreshHidden`
    // shows it later once the name is free.
    node.hidden = !isShowableName(node.name) || m_replica->child(parent.id, node.name) != nullptr;
    return node;
}

void DomainHost::updateFromRemote(Node node, const Item& item, const Node* parent, bool inView) {
    const std::string name = item.filename();
    const bool executable = isExecutableItem(item);
    const ItemFields busy = node.dirty | node.sent;
    // The bytes count as busy while contents wait to be sent or an upload is in flight.
    const bool bytesBusy = busy.contains(ItemFields::contents) || transient(node.id).inFlight;
    node.remoteParent = item.parentItemIdentifier().rawValue();
    node.remoteName = name;
    if (!bytesBusy) {
        // Local bytes not yet uploaded are never replaced here: their upload meets the
        // extension's conflict handling instead.
        if (!node.isFolder() && item.itemVersion().contentVersion != node.version.contentVersion)
            dropContent(node);
        // The service's size is taken only when it gives one.
        if (!node.isFolder()) node.size = item.documentSize().value_or(node.size);
        node.version = item.itemVersion();
    }
    // A date or mode set here and not sent yet stays; the service keeps only the executable bit of
    // the mode, so a mode that agrees with it on that bit is kept as the program set it.
    if (item.contentModificationDate() && !bytesBusy &&
        !busy.contains(ItemFields::contentModificationDate)) {
        // The service keeps milliseconds: a date that agrees to the millisecond is this replica's
        // own coming back, and keeps its finer part (rsync compares it).
        const std::int64_t remote = nanoseconds(*item.contentModificationDate());
        // Example: local 1'700'000'000'123'456'789 ns and remote 1'700'000'000'123'000'000 ns both
        // divide to 1'700'000'000'123, so the local value stays.
        if (remote / 1'000'000 != node.modified / 1'000'000) node.modified = remote;
    }
    if (!bytesBusy && !busy.contains(ItemFields::fileSystemFlags) &&
        executable != node.executable()) {
        // The mode is rewritten only when the executable bit differs; 0644/0755 stand for any
        // other bits.
        node.mode = executable ? 0755 : 0644;
    }
    const bool placeBusy =
        !(busy & (ItemFields::filename | ItemFields::parentItemIdentifier)).isEmpty();
    // While a rename or move waits to be sent, the local place wins, and the node is saved where
    // it is; this also happens when the service's place equals the local one.
    if (placeBusy || (parent && parent->id == node.parent && name == node.name)) {
        saveNode(node);
    } else if (!inView) {
        if (subtreeHasWork(node.id)) {
            saveNode(node);
        } else {
            // A node that has left view with no work below it goes, with its subtree.
            eraseSubtree(node.id);
        }
    } else {
        moveFromRemote(std::move(node), *parent, name);
    }
}

// The node is saved first in its new place, not hidden. Then `child` is asked who holds the name
// there, and the node is hidden if another node does.
void DomainHost::moveFromRemote(Node node, const Node& parent, const std::string& name) {
    const NodeId oldParent = node.parent;
    node.parent = parent.id;
    node.name = name;
    node.hidden = false;
    saveNode(node);
    const Node* taken = m_replica->child(parent.id, name);
    node.hidden = !isShowableName(name) || (taken && taken->id != node.id);
    saveNode(node);
    // A sibling hidden behind the name the node left may now be shown.
    refreshHidden(oldParent);
}

void DomainHost::applyRemoteDeletion(const std::string& identifier) {
    const Node* found = m_replica->byIdentifier(identifier);
    // The root is never deleted.
    if (!found || found->id == rootNode) return;
    const NodeId id = found->id;
    const NodeId parent = found->parent;
    if (found->pendingDelete) {
        // A node this replica is already deleting goes at once only when no upload is in flight
        // and it has no children; otherwise it stays until that work ends.
        if (!transient(id).inFlight && m_replica->children(id).empty()) dropNode(id);
        refreshHidden(parent);
        return;
    }
    // Post-order: what holds local bytes not uploaded yet is made anew, with the folders above it;
    // the rest goes.
    std::function<bool(NodeId)> settle = [&](NodeId at) -> bool {
        bool keep = false;
        // `settle(inside)` comes before `||`, so every child is settled even after one was kept.
        for (const NodeId inside : m_replica->children(at)) keep = settle(inside) || keep;
        Node node = *m_replica->find(at);
        // A node with an upload in flight is left untouched.
        if (transient(at).inFlight) return true;
        if (node.pendingCreate) return true;
        // Example: in folder A, file b has unsent bytes and file c has none. c is dropped; b, and
        // then A, become new local creations.
        if (!keep && !node.hasDirtyBytes()) {
            dropNode(at);
            return false;
        }
        Node cleared = node;
        // The kept node forgets its service identity and is queued as a new creation with a fresh
        // sequence. A kept folder counts as listed, since the service has nothing to list for it.
        cleared.identifier.reset();
        cleared.pendingCreate = true;
        cleared.pendingDelete = false;
        cleared.dirty = {};
        cleared.sent = {};
        cleared.remoteParent.reset();
        cleared.remoteName.clear();
        cleared.version = {};
        if (cleared.isFolder()) cleared.listed = true;
        cleared.sequence = m_replica->nextSequence();
        saveNode(cleared);
        return true;
    };
    settle(id);
    // Names the deleted nodes held may now free hidden siblings.
    refreshHidden(parent);
}

void DomainHost::eraseSubtree(NodeId id) {
    // Children go before their parent.
    for (const NodeId inside : m_replica->children(id)) eraseSubtree(inside);
    dropNode(id);
}

bool DomainHost::subtreeHasWork(NodeId id) const {
    const Node* node = m_replica->find(id);
    // A node that is not found has no work.
    if (!node) return false;
    if (node->hasWork() || node->hasDirtyBytes()) return true;
    for (const NodeId inside : m_replica->children(id)) {
        if (subtreeHasWork(inside)) return true;
    }
    return false;
}

void DomainHost::refreshHidden(NodeId folder) {
    for (const NodeId id : m_replica->children(folder)) {
        const Node* node = m_replica->find(id);
        // Only hidden children are considered, and a child is shown only when its name is showable
        // and `child` finds no node holding that name. This never hides anything.
        if (!node->hidden || !isShowableName(node->name) || m_replica->child(folder, node->name))
            continue;
        Node shown = *node;
        shown.hidden = false;
        saveNode(shown);
    }
}

}  // namespace tidora::FileProvider

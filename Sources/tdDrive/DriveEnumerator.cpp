/*
 * Answers one container's enumeration requests by running each as a job on the shared workers,
 * with its cancellation recorded so invalidate() can cancel it. A folder's pages go through a
 * Listing that the jobs share: it keeps one PageReadAhead, asks it for the wanted offset, and
 * replaces it with a fresh one started at that offset when it cannot answer. The working set's
 * pages, and changes, come from the service's change feed read from a decoded cursor; the current
 * anchor is the account's cursor.
 */
#include "tdDrive/DriveEnumerator.h"

#include <utility>

#include "BMCoding/DecimalText.h"
#include "tdDrive/DriveItem.h"

namespace tidora::drive {

using FileProvider::ItemIdentifier;

namespace {

// Items of one folder page, and changes of one batch.
constexpr std::int64_t pageLimit = 500;
constexpr std::int64_t changeLimit = 1000;

}  // namespace

// The Listing is given the container's cloud id, which is none for the root, so the root's listing
// asks for top-level children.
DriveEnumerator::DriveEnumerator(FileProvider::ItemIdentifier container,
                                 std::shared_ptr<DriveSession> session,
                                 std::shared_ptr<DriveWorkers> workers)
    : m_container(std::move(container)),
      m_session(std::move(session)),
      m_workers(std::move(workers)),
      m_listing(std::make_shared<Listing>(m_session, m_workers, DriveItem::serverID(m_container))) {
}

// Only the read-ahead is stopped here; jobs already submitted are not cancelled, and they hold
// their own reference to the Listing.
DriveEnumerator::~DriveEnumerator() { m_listing->stop(); }

std::string DriveEnumerator::encode(std::int64_t value) { return std::to_string(value); }

// Both initial page markers mean offset 0. Any other text goes to decimalInteger, so "500" gives
// 500 and unreadable text gives none.
std::optional<std::int64_t> DriveEnumerator::decode(const std::string& data) {
    if (data == FileProvider::initialPageSortedByName ||
        data == FileProvider::initialPageSortedByDate)
        return 0;
    return decimalInteger(data);
}

// The cancellation is recorded under the lock before the job is submitted, so an invalidate() that
// starts after track() returns always reaches it.
void DriveEnumerator::track(std::function<void(const Cancellation&)> body) {
    const Cancellation cancellation = m_workers->jobCancellation();
    {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(cancellation);
    }
    m_workers->submit([cancellation, body = std::move(body)] { body(cancellation); });
}

void DriveEnumerator::invalidate() {
    {
        std::lock_guard lock(m_lock);
        for (const auto& task : m_tasks) task.cancel();
    }
    m_listing->stop();
}

// The read-ahead is swapped out and the cancellation is set under the lock, but the old read-ahead
// is stopped only after the lock is released. A later take() then finds no read-ahead and starts a
// fresh one.
void DriveEnumerator::Listing::stop() {
    std::shared_ptr<PageReadAhead> stopped;
    {
        const std::lock_guard lock(mutex);
        stopped = std::exchange(readAhead, {});
        cancellation.cancel();
    }
    if (stopped) stopped->stop();
}

// The current read-ahead is tried first, outside the lock. When it declines the offset (another
// offset was asked, or it was stopped), it is stopped and replaced by one starting at `offset`
// with a new job cancellation.
void DriveEnumerator::Listing::take(std::int64_t offset, const PageReadAhead::Answer& answer) {
    std::shared_ptr<PageReadAhead> current;
    {
        const std::lock_guard lock(mutex);
        current = readAhead;
    }
    if (current && current->take(offset, answer)) return;
    if (current) current->stop();
    std::shared_ptr<PageReadAhead> fresh;
    {
        const std::lock_guard lock(mutex);
        cancellation = workers->jobCancellation();
        const auto session = this->session;
        const auto parent = this->parent;
        fresh = PageReadAhead::start(
            offset,
            [session, parent](std::int64_t at, const Cancellation& cancelled) {
                // Each page the read-ahead fetches asks for at most pageLimit children of `parent`
                // from offset `at`, under the read-ahead's cancellation.
                return session->run(cancelled, [&](const CloudAPI& api) {
                    return api.childrenAnswer(parent, at, pageLimit);
                });
            },
            [](const CloudAPI::RawPage& raw) {
                // Decoding turns the raw page into host items and keeps the service's next offset,
                // which becomes the host's next page.
                CloudAPI::Page listed = CloudAPI::decodePage(raw);
                PageReadAhead::Page page{.items = {}, .nextOffset = listed.nextOffset};
                page.items.reserve(listed.items.size());
                for (const CloudItem& item : listed.items)
                    page.items.push_back(DriveItem::make(item));
                return page;
            },
            workers, cancellation);
        readAhead = fresh;
    }
    // A fresh read-ahead is on that very offset, unless the enumerator was invalidated meanwhile.
    if (!fresh->take(offset, answer)) {
        answer({}, PageReadAhead::cancelledFailure());
    }
}

void DriveEnumerator::enumerateItems(FileProvider::EnumerationObserverPointer observer,
                                     FileProvider::Page page) {
    // The trash is always one empty, final page.
    if (m_container == ItemIdentifier::trashContainer()) {
        observer->finishEnumerating(std::nullopt);
        return;
    }
    // An unreadable page starts the listing again.
    const std::int64_t start = decode(page).value_or(0);
    if (m_container != ItemIdentifier::workingSet()) {
        track([listing = m_listing, observer = std::move(observer),
               start](const Cancellation& cancellation) {
            // On success the items are given first, then the encoded next offset, or none when the
            // service reports no further page.
            const auto deliver = [observer](PageReadAhead::Page page, std::exception_ptr failure) {
                if (failure) {
                    observer->finishEnumeratingWithError(providerError(failure));
                    return;
                }
                std::optional<FileProvider::Page> next;
                if (page.nextOffset) next = encode(*page.nextOffset);
                observer->didEnumerate(std::move(page.items));
                observer->finishEnumerating(std::move(next));
            };
            // A job cancelled before it runs must not start a read-ahead, so it reports the
            // cancelled failure at once.
            if (cancellation.isCancelled()) {
                deliver({}, PageReadAhead::cancelledFailure());
                return;
            }
            listing->take(start, deliver);
        });
        return;
    }
    // For the working set, a page is a change-feed cursor: from 0, a batch of up to 1000 changes
    // with hasMore and cursor c gives the next page encode(c). Deleted entries are left out of the
    // listing.
    track([session = m_session, observer = std::move(observer),
           start](const Cancellation& cancellation) {
        std::vector<FileProvider::ItemPointer> items;
        std::optional<FileProvider::Page> next;
        try {
            const CloudChanges changes = session->run(
                cancellation, [&](const CloudAPI& api) { return api.changes(start, changeLimit); });
            for (const CloudItem& item : changes.items) {
                if (!item.deleted) items.push_back(DriveItem::make(item));
            }
            if (changes.hasMore) next = encode(changes.cursor);
        } catch (...) {
            observer->finishEnumeratingWithError(providerError(std::current_exception()));
            return;
        }
        observer->didEnumerate(std::move(items));
        observer->finishEnumerating(std::move(next));
    });
}

void DriveEnumerator::enumerateChanges(FileProvider::ChangeObserverPointer observer,
                                       FileProvider::SyncAnchor anchor) {
    // An anchor that does not decode cannot be resumed, so the host is told it expired and has to
    // enumerate again.
    const auto since = decode(anchor);
    if (!since) {
        observer->finishEnumeratingWithError(
            FileProvider::Error::fileProvider(FileProvider::ErrorCode::syncAnchorExpired));
        return;
    }
    if (m_container == ItemIdentifier::trashContainer()) {
        // The trash never changes, so its anchor is handed back as it came, with nothing more to
        // come.
        observer->finishEnumeratingChanges(std::move(anchor), false);
        return;
    }
    track([container = m_container, session = m_session, observer = std::move(observer),
           since = *since](const Cancellation& cancellation) {
        CloudChanges changes;
        try {
            changes = session->run(
                cancellation, [&](const CloudAPI& api) { return api.changes(since, changeLimit); });
        } catch (...) {
            observer->finishEnumeratingWithError(providerError(std::current_exception()));
            return;
        }
        // The working set takes every changed item; a folder takes only those whose parentId
        // equals its cloud id (for the root, items with no parent).
        const bool everything = container == ItemIdentifier::workingSet();
        const auto parent = DriveItem::serverID(container);
        std::vector<FileProvider::ItemPointer> updated;
        std::vector<ItemIdentifier> deleted;
        for (const CloudItem& item : changes.items) {
            // Deletions are reported whatever the container, since a deleted item's parent is not
            // checked.
            if (item.deleted) {
                deleted.emplace_back(item.id);
            } else if (everything || item.parentId == parent) {
                updated.push_back(DriveItem::make(item));
            }
        }
        if (!updated.empty()) observer->didUpdate(std::move(updated));
        if (!deleted.empty()) observer->didDeleteItems(std::move(deleted));
        // The feed's cursor is the new anchor; hasMore makes the host ask again from it.
        observer->finishEnumeratingChanges(encode(changes.cursor), changes.hasMore);
    });
}

void DriveEnumerator::currentSyncAnchor(FileProvider::SyncAnchorHandler handler) {
    track([session = m_session, handler = std::move(handler)](const Cancellation& cancellation) {
        std::optional<FileProvider::SyncAnchor> anchor;
        try {
            const CloudAccount account =
                session->run(cancellation, [](const CloudAPI& api) { return api.account(); });
            anchor = encode(account.cursor);
        } catch (...) {
            // No anchor is the answer when it cannot be had.
        }
        handler(std::move(anchor));
    });
}

}  // namespace tidora::drive

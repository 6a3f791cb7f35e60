#pragma once
// Listing a container and following its changes: the enumerator an extension makes per container,
// the observers it reports to, and the page and sync-anchor data it hands back. Pages and anchors
// are opaque bytes chosen by the extension, except the two initial pages, which the host passes
// to start a listing; they are not decimal text, so no extension can mistake them for a number.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileProvider/Error.h"
#include "FileProvider/Item.h"

namespace tidora::FileProvider {

// Bytes: a position in a listing.
using Page = std::string;
// Bytes: a position in a domain's change history.
using SyncAnchor = std::string;

inline const Page initialPageSortedByName = "\x01initialPageSortedByName";
inline const Page initialPageSortedByDate = "\x01initialPageSortedByDate";

// Receives one page of a listing. An enumerator calls didEnumerate any number of times, then
// exactly one finish call. May be called from any thread.
class EnumerationObserver {
public:
    virtual ~EnumerationObserver() = default;
    virtual void didEnumerate(std::vector<ItemPointer> items) = 0;
    // nextPage absent: the listing is complete.
    virtual void finishEnumerating(std::optional<Page> nextPage) = 0;
    virtual void finishEnumeratingWithError(Error error) = 0;
};

// Receives one batch of changes. An enumerator calls didUpdate and didDeleteItems any number of
// times, then exactly one finish call. May be called from any thread.
class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void didUpdate(std::vector<ItemPointer> items) = 0;
    virtual void didDeleteItems(std::vector<ItemIdentifier> identifiers) = 0;
    // moreComing: another batch follows from `anchor`.
    virtual void finishEnumeratingChanges(SyncAnchor anchor, bool moreComing) = 0;
    virtual void finishEnumeratingWithError(Error error) = 0;
};

using EnumerationObserverPointer = std::shared_ptr<EnumerationObserver>;
using ChangeObserverPointer = std::shared_ptr<ChangeObserver>;
// Receives the current anchor, or nothing when it cannot be had.
using SyncAnchorHandler = std::function<void(std::optional<SyncAnchor>)>;

// Every call returns at once and reports later (or at once) through the observer or handler.
class Enumerator {
public:
    virtual ~Enumerator() = default;
    // The host is done with the enumerator: work it started may be cancelled.
    virtual void invalidate() = 0;
    virtual void enumerateItems(EnumerationObserverPointer observer, Page page) = 0;
    virtual void enumerateChanges(ChangeObserverPointer observer, SyncAnchor anchor) = 0;
    virtual void currentSyncAnchor(SyncAnchorHandler handler) = 0;
};

using EnumeratorPointer = std::shared_ptr<Enumerator>;

}  // namespace tidora::FileProvider

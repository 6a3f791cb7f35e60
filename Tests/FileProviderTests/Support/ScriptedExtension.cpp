/*
 * Serves a File Provider replicated extension from a Backing for the host's tests, with every
 * operation passing through dispatch, which logs a description, then either runs the operation,
 * fails it with a queued error, or parks it as a HeldCall for the test to run later. Each
 * operation captures its work in a lambda; the lambda reads the backing, converts records to items
 * through ScriptedItem and BackingError codes through providerError, and answers one or two times
 * according to answerTwice. Enumerators keep a reference to the extension and use its backing,
 * page size and delivery count the same way. One mutex guards all script and record state, and
 * operation bodies take it only briefly.
 */
#include "FileProviderTests/Support/ScriptedExtension.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>

namespace tidora::FileProvider::testing {

namespace {

// Read-only Item view of one BackingItem snapshot; later changes in the backing are not reflected
// in it.
class ScriptedItem final : public Item {
public:
    explicit ScriptedItem(BackingItem item) : m_item(std::move(item)) {}
    ItemIdentifier itemIdentifier() const override { return ItemIdentifier(m_item.id); }
    // A record without a parent id sits at the top of the drive, so it is reported under the root
    // container.
    ItemIdentifier parentItemIdentifier() const override {
        return m_item.parentId ? ItemIdentifier(*m_item.parentId) : ItemIdentifier::rootContainer();
    }
    std::string filename() const override { return m_item.name; }
    // The content version is the backing's content tag and the metadata version is its version
    // number as text; modify reads that text back with decimal to detect an upload based on an old
    // version.
    ItemVersion itemVersion() const override {
        return {m_item.contentTag, std::to_string(m_item.version)};
    }
    std::optional<ContentType> contentType() const override {
        return m_item.folder ? ContentType::folder() : ContentType::data();
    }
    // Folders report no size, so a folder's stored size is never shown.
    std::optional<std::int64_t> documentSize() const override {
        if (m_item.folder) return std::nullopt;
        return m_item.size;
    }
    // The backing keeps milliseconds and Date takes microseconds: mtime 1500 becomes 1,500,000 µs.
    std::optional<Date> contentModificationDate() const override {
        return Date::fromMicrosecondsSince1970(m_item.mtime * 1000);
    }

private:
    BackingItem m_item;
};

ItemPointer itemOf(BackingItem item) { return std::make_shared<ScriptedItem>(std::move(item)); }

// The root and the trash both map to no server id, which the backing calls treat as the top level;
// every other identifier is passed on as the backing's own id.
std::optional<std::string> serverID(const ItemIdentifier& identifier) {
    if (identifier == ItemIdentifier::rootContainer() ||
        identifier == ItemIdentifier::trashContainer()) {
        return std::nullopt;
    }
    return identifier.rawValue();
}

// Strict parse of a whole string: "42" gives 42, while "4x" gives nothing because from_chars stops
// before the end, and "" gives nothing.
std::optional<std::int64_t> decimal(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Builds the suffix of a modify call's description, in a fixed order: contents plus filename gives
// " contents filename". Fields outside this table are left out.
std::string describeFields(ItemFields fields) {
    std::string text;
    const std::pair<ItemFields, const char*> names[] = {
        {ItemFields::contents, "contents"},
        {ItemFields::filename, "filename"},
        {ItemFields::parentItemIdentifier, "parent"},
        {ItemFields::contentModificationDate, "date"},
        {ItemFields::fileSystemFlags, "flags"}};
    for (const auto& [field, name] : names) {
        if (fields.contains(field)) text += std::string(" ") + name;
    }
    return text;
}

}  // namespace

// Maps the backing's error codes to the domain errors the host acts on; any other code becomes a
// generic write error that carries the code as its text.
Error providerError(const BackingError& error) {
    if (error.code == "not_found") return Error::fileProvider(ErrorCode::noSuchItem);
    if (error.code == "name_conflict") return Error::fileProvider(ErrorCode::filenameCollision);
    if (error.code == "network") return Error::fileProvider(ErrorCode::serverUnreachable);
    if (error.code == "cursor_expired") return Error::fileProvider(ErrorCode::syncAnchorExpired);
    if (error.code == "quota_exceeded") return Error::fileProvider(ErrorCode::insufficientQuota);
    return Error::cocoa(CocoaErrorCode::fileWriteUnknown, error.code);
}

// ---- enumerator ------------------------------------------------------------------------------

class ScriptedEnumerator final : public Enumerator {
public:
    // Holds a reference to the extension, so the extension has to outlive this enumerator and any
    // of its held calls.
    ScriptedEnumerator(ScriptedExtension& extension, ItemIdentifier container)
        : m_extension(extension), m_container(std::move(container)) {}

    void invalidate() override {}

    // The two initial page markers start at 0; any other page is the number the previous answer
    // sent as next, and a page that is not a number also starts at 0.
    void enumerateItems(EnumerationObserverPointer observer, Page page) override {
        const std::int64_t start =
            page == initialPageSortedByName || page == initialPageSortedByDate
                ? 0
                : decimal(page).value_or(0);
        // Captured by copy or by reference into the lambda, because a held call can run after this
        // enumerator is gone.
        auto& extension = m_extension;
        const ItemIdentifier container = m_container;
        m_extension.dispatch(
            CallKind::list, "list " + describe(),
            [&extension, container, observer, start](std::optional<Error> failure) {
                if (failure) {
                    observer->finishEnumeratingWithError(*failure);
                    return;
                }
                try {
                    std::vector<ItemPointer> items;
                    std::optional<Page> next;
                    // The working set is listed from the change feed (at most 1000 changes from
                    // the start cursor), with deletions skipped; the next page is the feed's
                    // cursor whenever more changes remain.
                    if (container == ItemIdentifier::workingSet()) {
                        const BackingChanges changes = extension.m_backing.changes(start, 1000);
                        for (const auto& item : changes.items) {
                            if (!item.deleted) items.push_back(itemOf(item));
                        }
                        if (changes.hasMore) next = std::to_string(changes.cursor);
                    } else {
                        // Other containers are paged by offset with the configured page size; the
                        // backing's next offset becomes the next page, and no offset ends the
                        // listing.
                        const BackingPage page = extension.m_backing.children(
                            serverID(container), start, extension.m_pageSize);
                        for (const auto& item : page.items) items.push_back(itemOf(item));
                        if (page.nextOffset) next = std::to_string(*page.nextOffset);
                    }
                    observer->didEnumerate(std::move(items));
                    // With answerTwice set, the finish is sent twice after a single didEnumerate,
                    // so tests can check how the host handles a repeated finish.
                    for (int i = 0; i < extension.deliveries(); ++i)
                        observer->finishEnumerating(next);
                } catch (const BackingError& error) {
                    observer->finishEnumeratingWithError(providerError(error));
                }
            });
    }

    void enumerateChanges(ChangeObserverPointer observer, SyncAnchor anchor) override {
        // An anchor that is not a number is refused at once with syncAnchorExpired, before
        // dispatch, so it neither appears in calls() nor consults the script.
        const auto since = decimal(anchor);
        if (!since) {
            observer->finishEnumeratingWithError(Error::fileProvider(ErrorCode::syncAnchorExpired));
            return;
        }
        auto& extension = m_extension;
        const ItemIdentifier container = m_container;
        m_extension.dispatch(
            CallKind::changes, "changes",
            [&extension, container, observer, since](std::optional<Error> failure) {
                if (failure) {
                    observer->finishEnumeratingWithError(*failure);
                    return;
                }
                try {
                    // Reads up to 1000 changes after the anchor; tombstones become deletions and
                    // the rest become updates, and each group is reported only when it is not
                    // empty.
                    const BackingChanges changes = extension.m_backing.changes(*since, 1000);
                    std::vector<ItemPointer> updated;
                    std::vector<ItemIdentifier> deleted;
                    for (const auto& item : changes.items) {
                        if (item.deleted) {
                            deleted.emplace_back(item.id);
                        } else {
                            updated.push_back(itemOf(item));
                        }
                    }
                    if (!updated.empty()) observer->didUpdate(std::move(updated));
                    if (!deleted.empty()) observer->didDeleteItems(std::move(deleted));
                    for (int i = 0; i < extension.deliveries(); ++i) {
                        // The new anchor is the feed's cursor, and hasMore tells the host to ask
                        // again from it.
                        observer->finishEnumeratingChanges(std::to_string(changes.cursor),
                                                           changes.hasMore);
                    }
                } catch (const BackingError& error) {
                    observer->finishEnumeratingWithError(providerError(error));
                }
            });
    }

    void currentSyncAnchor(SyncAnchorHandler handler) override {
        auto& extension = m_extension;
        m_extension.dispatch(
            CallKind::anchor, "anchor", [&extension, handler](std::optional<Error> failure) {
                // A scripted failure answers with no anchor, once, regardless of answerTwice.
                if (failure) {
                    handler(std::nullopt);
                    return;
                }
                const std::string anchor = std::to_string(extension.m_backing.cursor());
                for (int i = 0; i < extension.deliveries(); ++i) handler(anchor);
            });
    }

private:
    std::string describe() const {
        if (m_container == ItemIdentifier::rootContainer()) return "root";
        if (m_container == ItemIdentifier::workingSet()) return "working set";
        return m_container.rawValue();
    }

    ScriptedExtension& m_extension;
    ItemIdentifier m_container;
};

// ---- the script --------------------------------------------------------------------------------

void ScriptedExtension::dispatch(CallKind kind, std::string description,
                                 std::function<void(std::optional<Error>)> run) {
    // Failures come before holding: when both are set, a queued error is used and the call is not
    // held. The call is logged in every case before either check, so waitForCalls sees it.
    std::optional<Error> failure;
    {
        std::unique_lock lock(m_mutex);
        m_calls.push_back(description);
        m_callsChanged.notify_all();
        if (auto& queue = m_failures[kind]; !queue.empty()) {
            failure = queue.front();
            queue.pop_front();
        } else if (m_holding[kind]) {
            // A held call keeps its run function and is not answered until the test takes it and
            // calls run.
            m_held.push_back(HeldCall{kind, std::move(description), std::move(run)});
            m_heldChanged.notify_all();
            return;
        }
    }
    // Runs outside the lock because the operation bodies lock m_mutex again (deliveries, fetch
    // counters), and std::mutex is not recursive.
    run(failure);
}

int ScriptedExtension::deliveries() const {
    const std::lock_guard lock(m_mutex);
    return m_twice ? 2 : 1;
}

void ScriptedExtension::failNext(CallKind kind, Error error, int times) {
    const std::lock_guard lock(m_mutex);
    // Each of the next `times` calls of that kind takes one error from the front of the queue;
    // times of zero or less queues nothing.
    for (int i = 0; i < times; ++i) m_failures[kind].push_back(error);
}

void ScriptedExtension::hold(CallKind kind) {
    const std::lock_guard lock(m_mutex);
    m_holding[kind] = true;
}

// Only affects calls dispatched from now on; calls already held stay in m_held until taken.
void ScriptedExtension::release(CallKind kind) {
    const std::lock_guard lock(m_mutex);
    m_holding[kind] = false;
}

std::optional<HeldCall> ScriptedExtension::takeHeld() {
    std::unique_lock lock(m_mutex);
    // Held calls are taken oldest first; after 30 s with none, nothing is returned.
    if (!m_heldChanged.wait_for(lock, std::chrono::seconds(30), [&] { return !m_held.empty(); }))
        return std::nullopt;
    HeldCall call = std::move(m_held.front());
    m_held.pop_front();
    return call;
}

void ScriptedExtension::streamFetches(std::optional<std::int64_t> bytes) {
    const std::lock_guard lock(m_mutex);
    m_streamed = bytes;
}

void ScriptedExtension::answerTwice(bool twice) {
    const std::lock_guard lock(m_mutex);
    m_twice = twice;
}

void ScriptedExtension::setTemporaryDirectory(std::filesystem::path folder) {
    const std::lock_guard lock(m_mutex);
    m_temporary = std::move(folder);
}

void ScriptedExtension::setPageSize(std::int64_t size) {
    const std::lock_guard lock(m_mutex);
    m_pageSize = size;
}

std::vector<std::string> ScriptedExtension::calls() const {
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

bool ScriptedExtension::waitForCalls(const std::string& prefix, long count) {
    std::unique_lock lock(m_mutex);
    // Counts every logged call with that prefix, including ones made before this wait; it returns
    // false if the count is still short after 30 s.
    return m_callsChanged.wait_for(lock, std::chrono::seconds(30), [&] {
        return std::count_if(m_calls.begin(), m_calls.end(), [&](const std::string& call) {
                   return call.starts_with(prefix);
               }) >= count;
    });
}

std::vector<bool> ScriptedExtension::creationOptions() const {
    const std::lock_guard lock(m_mutex);
    return m_creationOptions;
}

std::vector<ScriptedExtension::Asked> ScriptedExtension::asked() const {
    const std::lock_guard lock(m_mutex);
    return m_asked;
}

// The contents file's status is read here, when the host asks, before dispatch. It therefore
// records the file as handed over even when the call then fails or is held. A failed stat leaves
// contents empty.
void ScriptedExtension::remember(const ItemPointer& item,
                                 const std::optional<std::filesystem::path>& contents,
                                 const Request& request) {
    Asked asked{.item = item, .contents = std::nullopt, .contentsSHA256 = request.contentsSHA256};
    struct stat status {};
    if (contents && ::stat(contents->c_str(), &status) == 0) asked.contents = status;
    const std::lock_guard lock(m_mutex);
    m_asked.push_back(std::move(asked));
}

// ---- operations ---------------------------------------------------------------------------------

ProgressPointer ScriptedExtension::item(const ItemIdentifier& identifier, const Request&,
                                        ItemHandler completion) {
    // Progress objects are returned at once for the host to hold, while the answer may come later
    // through dispatch.
    auto progress = Progress::withTotalUnitCount(1);
    dispatch(CallKind::item, "item " + identifier.rawValue(),
             [this, identifier, completion](std::optional<Error> failure) {
                 ItemPointer found;
                 if (!failure) {
                     try {
                         const BackingItem item = m_backing.item(identifier.rawValue());
                         // A tombstone is answered as noSuchItem, the same as an unknown id.
                         if (item.deleted) {
                             failure = Error::fileProvider(ErrorCode::noSuchItem);
                         } else {
                             found = itemOf(item);
                         }
                     } catch (const BackingError& error) {
                         failure = providerError(error);
                     }
                 }
                 // On failure found stays null, so the handler gets a null item with the error.
                 for (int i = 0; i < deliveries(); ++i) completion(found, failure);
             });
    return progress;
}

ProgressPointer ScriptedExtension::fetchContents(const ItemIdentifier& identifier,
                                                 const std::optional<ItemVersion>&, const Request&,
                                                 ContentsHandler completion) {
    auto progress = Progress::withTotalUnitCount(100);
    dispatch(CallKind::fetch, "fetch " + identifier.rawValue(),
             [this, identifier, completion, progress](std::optional<Error> failure) {
                 std::optional<std::filesystem::path> target;
                 ItemPointer found;
                 if (!failure) {
                     try {
                         const BackingItem item = m_backing.item(identifier.rawValue());
                         // Folders and deleted records have no contents to fetch and are answered
                         // as not_found.
                         if (item.folder || item.deleted) throw BackingError("not_found");
                         {
                             const std::lock_guard lock(m_mutex);
                             // Each fetch gets a new numbered file (fetch-1, fetch-2, ...) in the
                             // temporary folder, taken under the lock so concurrent fetches never
                             // share a name.
                             target = m_temporary / ("fetch-" + std::to_string(++m_fetches));
                         }
                         m_backing.download(item.id, *target);
                         found = itemOf(item);
                         std::optional<std::int64_t> streamed;
                         {
                             const std::lock_guard lock(m_mutex);
                             streamed = m_streamed;
                         }
                         // In streaming mode the answer is left to the held remainder, so
                         // completion is not called here and answerTwice does not apply.
                         if (streamed) {
                             streamRest(*target, *streamed, found, progress, completion);
                             return;
                         }
                         progress->setCompletedUnitCount(100);
                     } catch (const BackingError& error) {
                         failure = providerError(error);
                         // The path is dropped so a failed fetch never names a file.
                         target.reset();
                     }
                 }
                 for (int i = 0; i < deliveries(); ++i) completion(target, found, failure);
             });
    return progress;
}

// With first = 4 and a 10-byte download, the file is cut to 4 bytes and announced with size 4, and
// the other 6 bytes are held. When first is at least the file's size, the remainder is empty and
// the held call only completes the fetch.
void ScriptedExtension::streamRest(const std::filesystem::path& target, std::int64_t first,
                                   ItemPointer item, const ProgressPointer& progress,
                                   const ContentsHandler& completion) {
    std::string bytes;
    {
        std::ifstream in(target, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string rest =
        bytes.substr(static_cast<std::size_t>(std::min<std::int64_t>(first, bytes.size())));
    // Keeps only the first part in bytes; the held call adds rest.size() back to report the full
    // size.
    bytes.resize(bytes.size() - rest.size());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    progress->setReceivedFile(target, static_cast<std::int64_t>(bytes.size()));
    const std::lock_guard lock(m_mutex);
    // Pushed straight onto m_held with no hold() and no entry in calls(), so takeHeld returns it
    // even when fetch calls are not being held.
    m_held.push_back(
        HeldCall{CallKind::fetch, "the rest of a fetch", [=](std::optional<Error> failure) {
                     // A failure removes the partial file and answers with no file and no item.
                     if (failure) {
                         std::filesystem::remove(target);
                         completion(std::nullopt, nullptr, failure);
                         return;
                     }
                     std::ofstream(target, std::ios::binary | std::ios::app) << rest;
                     progress->setReceivedFile(
                         target, static_cast<std::int64_t>(bytes.size() + rest.size()));
                     progress->setCompletedUnitCount(100);
                     completion(target, item, std::nullopt);
                 }});
    m_heldChanged.notify_all();
}

ScriptedExtension::Answer ScriptedExtension::create(
    const Item& itemTemplate, const std::optional<std::filesystem::path>& contents) {
    // Takes the parent's server id from the template, where root gives none.
    const auto parent = serverID(itemTemplate.parentItemIdentifier());
    const std::string name = itemTemplate.filename();
    // .DS_Store is refused with excludedFromSync before the backing is touched.
    if (name == ".DS_Store")
        return {nullptr, false, Error::fileProvider(ErrorCode::excludedFromSync)};
    const auto type = itemTemplate.contentType().value_or(ContentType::data());
    if (type.conforms(ContentType::folder())) {
        try {
            return {itemOf(m_backing.createFolder(parent, name)), false, std::nullopt};
        } catch (const BackingError& error) {
            // On a name conflict an existing folder of that name is reused as the created item,
            // searching up to 1,048,576 children of the parent; any other error, or a clash with a
            // file, is thrown again.
            if (error.code != "name_conflict") throw;
            // A folder of that name is taken over.
            if (const auto existing = m_backing.children(parent, 0, 1 << 20); true) {
                for (const auto& item : existing.items) {
                    if (item.name == name && item.folder)
                        return {itemOf(item), false, std::nullopt};
                }
            }
            throw;
        }
    }
    // A file created without a contents file is answered as noSuchItem.
    if (!contents) return {nullptr, false, Error::fileProvider(ErrorCode::noSuchItem)};
    // File uploads are new items with no base version, and a name clash is resolved by the backing
    // renaming the upload.
    return {itemOf(m_backing.upload(*contents, parent, name, std::nullopt, std::nullopt,
                                    OnConflict::rename)),
            false, std::nullopt};
}

ScriptedExtension::Answer ScriptedExtension::modify(
    const Item& item, const ItemVersion& baseVersion, ItemFields fields,
    const std::optional<std::filesystem::path>& contents) {
    const std::string id = item.itemIdentifier().rawValue();
    BackingItem current = m_backing.item(id);
    // A deleted record cannot be modified; not_found reaches the host through providerError.
    if (current.deleted) throw BackingError("not_found");
    if (fields.contains(ItemFields::filename) ||
        fields.contains(ItemFields::parentItemIdentifier)) {
        // A rename and a move are made in a single backing call, using the template's name and
        // parent, whichever of the two fields changed.
        current = m_backing.move(id, item.filename(), serverID(item.parentItemIdentifier()));
    }
    const bool newContents = fields.contains(ItemFields::contents) && contents && !current.folder;
    // A date change is applied only when no new contents go up, so an upload is not followed by a
    // date change on the new version.
    if (!newContents && fields.contains(ItemFields::contentModificationDate)) {
        if (const auto date = item.contentModificationDate()) {
            current = m_backing.setModified(id, date->microsecondsSince1970() / 1000);
        }
    }
    if (newContents) {
        try {
            // The upload replaces item id only if the service is still at the base's metadata
            // version; a base that is not a number is sent as no version.
            current = m_backing.upload(*contents, current.parentId, current.name, id,
                                       decimal(baseVersion.metadataVersion), OnConflict::fail);
        } catch (const BackingError& error) {
            if (error.code != "version_conflict") throw;
            // The local edit lives on as a copy; the service's version is fetched over it.
            const std::size_t dot = current.name.rfind('.');
            // The local edit is saved beside the original: "a.txt" becomes "a (conflict on
            // Test).txt", while "notes" and ".bashrc" (dot at 0) get the suffix at the end.
            const std::string copy = dot == std::string::npos || dot == 0
                                         ? current.name + " (conflict on Test)"
                                         : current.name.substr(0, dot) + " (conflict on Test)" +
                                               current.name.substr(dot);
            m_backing.upload(*contents, current.parentId, copy, std::nullopt, std::nullopt,
                             OnConflict::rename);
            // Answers with the service's current record and fetchContents set, so the host
            // downloads the service version over the local file.
            return {itemOf(m_backing.item(id)), true, std::nullopt};
        }
    }
    return {itemOf(current), false, std::nullopt};
}

ProgressPointer ScriptedExtension::createItem(ItemPointer itemTemplate, ItemFields,
                                              const std::optional<std::filesystem::path>& contents,
                                              CreateItemOptions options, const Request& request,
                                              ChangeHandler completion) {
    auto progress = Progress::withTotalUnitCount(100);
    {
        const std::lock_guard lock(m_mutex);
        // Logged before dispatch, so a creation that fails or is held is still counted here, in
        // call order.
        m_creationOptions.push_back(options.contains(CreateItemOptions::mayAlreadyExist));
    }
    remember(itemTemplate, contents, request);
    dispatch(CallKind::create, "create " + itemTemplate->filename(),
             [this, itemTemplate, contents, completion](std::optional<Error> failure) {
                 // A scripted failure is answered with no item and that error; BackingErrors from
                 // create become domain errors, and other exceptions are not caught.
                 Answer answer{nullptr, false, failure};
                 if (!failure) {
                     try {
                         answer = create(*itemTemplate, contents);
                     } catch (const BackingError& error) {
                         answer = {nullptr, false, providerError(error)};
                     }
                 }
                 for (int i = 0; i < deliveries(); ++i)
                     completion(answer.item, {}, answer.fetchContents, answer.error);
             });
    return progress;
}

ProgressPointer ScriptedExtension::modifyItem(ItemPointer item, const ItemVersion& baseVersion,
                                              ItemFields changedFields,
                                              const std::optional<std::filesystem::path>& contents,
                                              ModifyItemOptions, const Request& request,
                                              ChangeHandler completion) {
    auto progress = Progress::withTotalUnitCount(100);
    remember(item, contents, request);
    // The description lists the changed fields, so a test can wait for "modify a.txt contents".
    dispatch(CallKind::modify, "modify " + item->filename() + describeFields(changedFields),
             [this, item, baseVersion, changedFields, contents,
              completion](std::optional<Error> failure) {
                 Answer answer{nullptr, false, failure};
                 if (!failure) {
                     try {
                         answer = modify(*item, baseVersion, changedFields, contents);
                     } catch (const BackingError& error) {
                         answer = {nullptr, false, providerError(error)};
                     }
                 }
                 for (int i = 0; i < deliveries(); ++i)
                     completion(answer.item, {}, answer.fetchContents, answer.error);
             });
    return progress;
}

ProgressPointer ScriptedExtension::deleteItem(const ItemIdentifier& identifier, const ItemVersion&,
                                              DeleteItemOptions options, const Request&,
                                              DeletionHandler completion) {
    auto progress = Progress::withTotalUnitCount(1);
    dispatch(CallKind::delete_, "delete " + identifier.rawValue(),
             [this, identifier, options, completion](std::optional<Error> failure) {
                 if (!failure) {
                     try {
                         const BackingItem item = m_backing.item(identifier.rawValue());
                         // Deleting a record that is already a tombstone succeeds without a
                         // backing call.
                         if (!item.deleted) {
                             // A folder that is not deleted recursively is refused if the backing
                             // lists even one child; looking at one child is enough to decide.
                             if (item.folder && !options.contains(DeleteItemOptions::recursive) &&
                                 !m_backing.children(item.id, 0, 1).items.empty()) {
                                 failure = Error::fileProvider(ErrorCode::directoryNotEmpty);
                             } else {
                                 m_backing.remove(item.id);
                             }
                         }
                     } catch (const BackingError& error) {
                         // not_found counts as success, so deleting an item already gone from the
                         // service does not fail.
                         if (error.code != "not_found") failure = providerError(error);
                     }
                 }
                 for (int i = 0; i < deliveries(); ++i) completion(failure);
             });
    return progress;
}

EnumeratorPointer ScriptedExtension::enumerator(const ItemIdentifier& container, const Request&) {
    // Each request gets a new enumerator bound to this extension and to the container.
    return std::make_shared<ScriptedEnumerator>(*this, container);
}

}  // namespace tidora::FileProvider::testing

/*
 * Keeps a whole drive in memory behind the Backing interface. Every mutation goes through record,
 * which bumps the item's version and moves it to a new feed position at the end; changes then
 * pages through the feed by position. Each public method holds m_mutex for its work. upload and
 * download do their file I/O outside the lock, while entry, taken, freeName and record expect it
 * held. Removed items stay in the map with deleted set, so the feed can still report them.
 */
#include "FileProviderTests/Support/MemoryBacking.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tidora::FileProvider::testing {

namespace {

// Reads the whole file as binary; a file that cannot be opened raises "unreadable".
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BackingError("unreadable");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Finds live and deleted entries alike; an unknown id raises "not_found".
MemoryBacking::Entry& MemoryBacking::entry(const std::string& id) {
    const auto found = m_items.find(id);
    if (found == m_items.end()) throw BackingError("not_found");
    return found->second;
}

// Example: with the cursor at 4 and the item at feed position 2, the version goes up by one,
// position 2 is erased, and the item lands at 5, which becomes the new cursor.
BackingItem MemoryBacking::record(Entry& entry) {
    entry.item.version++;
    // The feed keeps one place per item: its latest change.
    for (auto it = m_feed.begin(); it != m_feed.end(); ++it) {
        if (it->second == entry.item.id) {
            m_feed.erase(it);
            break;
        }
    }
    m_feed[++m_cursor] = entry.item.id;
    return entry.item;
}

// Deleted entries and the entry named by `except` never count, so a move onto its own current name
// is no conflict; a nullopt parent matches only other root items.
bool MemoryBacking::taken(const std::optional<std::string>& parentId, const std::string& name,
                          const std::string& except) {
    for (const auto& [id, e] : m_items) {
        if (id != except && !e.item.deleted && e.item.parentId == parentId && e.item.name == name)
            return true;
    }
    return false;
}

// Example: with "report.txt" taken it tries "report 2.txt", "report 3.txt" and so on up to "report
// 99.txt". A name without a dot, or with only a leading dot such as ".profile", keeps the whole
// name as stem, giving ".profile 2". It returns nullopt once all 98 candidates are taken.
std::optional<std::string> MemoryBacking::freeName(const std::optional<std::string>& parentId,
                                                   const std::string& name) {
    if (!taken(parentId, name)) return name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 2; n < 100; ++n) {
        const std::string candidate = stem + " " + std::to_string(n) + extension;
        if (!taken(parentId, candidate)) return candidate;
    }
    return std::nullopt;
}

BackingPage MemoryBacking::children(const std::optional<std::string>& parentId, std::int64_t offset,
                                    std::int64_t limit) {
    const std::lock_guard lock(m_mutex);
    // A named parent must exist, be a folder and not be deleted; the root, given as nullopt, is
    // not checked.
    if (parentId) {
        const Entry& parent = entry(*parentId);
        if (!parent.item.folder || parent.item.deleted) throw BackingError("not_found");
    }
    std::vector<BackingItem> all;
    // Children come in the map's id order, which is string order, so "i10" lists before "i2".
    for (const auto& [id, e] : m_items) {
        if (!e.item.deleted && e.item.parentId == parentId) all.push_back(e.item);
    }
    BackingPage page;
    // Example: five children with offset 0 and limit 2 give items 0 and 1 and nextOffset 2; offset
    // 4 gives item 4 alone and no nextOffset, since 6 is not below 5.
    for (std::int64_t i = offset; i < static_cast<std::int64_t>(all.size()) && i < offset + limit;
         ++i) {
        page.items.push_back(all[static_cast<std::size_t>(i)]);
    }
    if (offset + limit < static_cast<std::int64_t>(all.size())) page.nextOffset = offset + limit;
    return page;
}

BackingItem MemoryBacking::item(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    return entry(id).item;
}

BackingItem MemoryBacking::createFolder(const std::optional<std::string>& parentId,
                                        const std::string& name) {
    const std::lock_guard lock(m_mutex);
    if (taken(parentId, name)) throw BackingError("name_conflict");
    const std::string id = "i" + std::to_string(m_nextId++);
    Entry& e = m_items[id];
    e.item = BackingItem{
        .id = id, .parentId = parentId, .name = name, .folder = true, .contentTag = "folder"};
    return record(e);
}

BackingItem MemoryBacking::upload(const std::filesystem::path& file,
                                  const std::optional<std::string>& parentId,
                                  const std::string& name,
                                  const std::optional<std::string>& replaceId,
                                  std::optional<std::int64_t> baseVersion, OnConflict onConflict) {
    // The file is read and stat'ed before the lock is taken, so file access does not hold up other
    // calls.
    std::string bytes = readAll(file);
    struct stat status {};
    // Modification time in milliseconds: 12 s and 345,000,000 ns give 12345; it is 0 when stat
    // fails.
    const std::int64_t mtime = ::stat(file.c_str(), &status) == 0
                                   ? static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 +
                                         status.st_mtim.tv_nsec / 1'000'000
                                   : 0;
    const std::lock_guard lock(m_mutex);
    // Replacing keeps the item's name and parent and ignores parentId, name and onConflict; the
    // version check runs only when a base version is given.
    if (replaceId) {
        Entry& e = entry(*replaceId);
        if (baseVersion && *baseVersion != e.item.version) throw BackingError("version_conflict");
        e.bytes = std::move(bytes);
        e.item.size = static_cast<std::int64_t>(e.bytes.size());
        e.item.mtime = mtime;
        // Every upload gets a new content tag from the counter, even when the bytes are unchanged.
        e.item.contentTag = "c" + std::to_string(m_nextContent++);
        return record(e);
    }
    std::optional<std::string> chosen = name;
    // With OnConflict::rename, a taken name becomes the first free numbered variant. With fail, or
    // when no variant is free, the upload raises "name_conflict".
    if (taken(parentId, name)) {
        if (onConflict == OnConflict::fail) throw BackingError("name_conflict");
        chosen = freeName(parentId, name);
        if (!chosen) throw BackingError("name_conflict");
    }
    const std::string id = "i" + std::to_string(m_nextId++);
    Entry& e = m_items[id];
    e.bytes = std::move(bytes);
    e.item = BackingItem{.id = id,
                         .parentId = parentId,
                         .name = *chosen,
                         .size = static_cast<std::int64_t>(e.bytes.size()),
                         .contentTag = "c" + std::to_string(m_nextContent++),
                         .mtime = mtime};
    return record(e);
}

// Copies the bytes under the lock and writes the file after releasing it; a folder raises
// "not_found".
void MemoryBacking::download(const std::string& id, const std::filesystem::path& to) {
    std::string bytes;
    {
        const std::lock_guard lock(m_mutex);
        const Entry& e = entry(id);
        if (e.item.folder) throw BackingError("not_found");
        bytes = e.bytes;
    }
    std::ofstream(to, std::ios::binary) << bytes;
}

BackingItem MemoryBacking::move(const std::string& id, const std::string& name,
                                const std::optional<std::string>& parentId) {
    const std::lock_guard lock(m_mutex);
    Entry& e = entry(id);
    // Checks the target name in the new parent, leaving the item itself out.
    if (taken(parentId, name, id)) throw BackingError("name_conflict");
    e.item.name = name;
    e.item.parentId = parentId;
    return record(e);
}

BackingItem MemoryBacking::setModified(const std::string& id, std::int64_t mtime) {
    const std::lock_guard lock(m_mutex);
    Entry& e = entry(id);
    e.item.mtime = mtime;
    return record(e);
}

BackingItem MemoryBacking::remove(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    Entry& e = entry(id);
    // The entry is kept and only flagged, so item() and the change feed still return it.
    e.item.deleted = true;
    return record(e);
}

BackingChanges MemoryBacking::changes(std::int64_t since, std::int64_t limit) {
    const std::lock_guard lock(m_mutex);
    // Any `since` below the mark set by forgetChangesBefore raises "cursor_expired", even though
    // the feed still holds those positions.
    if (since < m_forgotten) throw BackingError("cursor_expired");
    BackingChanges batch;
    batch.cursor = since;
    // upper_bound starts strictly after `since`. The limit is checked before adding, so hasMore is
    // set only when a further entry exists; with limit 0 and any pending entry, the batch is empty
    // and hasMore is true.
    for (auto it = m_feed.upper_bound(since); it != m_feed.end(); ++it) {
        if (static_cast<std::int64_t>(batch.items.size()) == limit) {
            batch.hasMore = true;
            break;
        }
        batch.items.push_back(m_items.at(it->second).item);
        batch.cursor = it->first;
    }
    // A finished batch reports at least the current cursor, so an empty feed still moves a caller
    // from 0 to the starting cursor of 1; with hasMore, the cursor is the last delivered position
    // and the next call resumes after it.
    if (!batch.hasMore) batch.cursor = std::max(batch.cursor, m_cursor);
    return batch;
}

std::int64_t MemoryBacking::cursor() {
    const std::lock_guard lock(m_mutex);
    return m_cursor;
}

// Stands for another device's new file: there is no name conflict check, and the mtime is a fixed
// constant rather than taken from a file.
BackingItem MemoryBacking::putFile(const std::optional<std::string>& parentId,
                                   const std::string& name, const std::string& bytes) {
    const std::lock_guard lock(m_mutex);
    const std::string id = "i" + std::to_string(m_nextId++);
    Entry& e = m_items[id];
    e.bytes = bytes;
    e.item = BackingItem{.id = id,
                         .parentId = parentId,
                         .name = name,
                         .size = static_cast<std::int64_t>(bytes.size()),
                         .contentTag = "c" + std::to_string(m_nextContent++),
                         .mtime = 1'700'000'000'000};
    return record(e);
}

// Unlike createFolder, this does not check for a taken name.
BackingItem MemoryBacking::putFolder(const std::optional<std::string>& parentId,
                                     const std::string& name) {
    const std::lock_guard lock(m_mutex);
    const std::string id = "i" + std::to_string(m_nextId++);
    Entry& e = m_items[id];
    e.item = BackingItem{
        .id = id, .parentId = parentId, .name = name, .folder = true, .contentTag = "folder"};
    return record(e);
}

// Changes contents as another device would: new size and content tag, no version check, and the
// mtime is left as it was.
BackingItem MemoryBacking::replace(const std::string& id, const std::string& bytes) {
    const std::lock_guard lock(m_mutex);
    Entry& e = entry(id);
    e.bytes = bytes;
    e.item.size = static_cast<std::int64_t>(bytes.size());
    e.item.contentTag = "c" + std::to_string(m_nextContent++);
    return record(e);
}

// Folders return their empty bytes; deleted items still return theirs.
std::string MemoryBacking::bytes(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    return entry(id).bytes;
}

// Returns the first live match in id order.
std::optional<BackingItem> MemoryBacking::find(const std::optional<std::string>& parentId,
                                               const std::string& name) {
    const std::lock_guard lock(m_mutex);
    for (const auto& [id, e] : m_items) {
        if (!e.item.deleted && e.item.parentId == parentId && e.item.name == name) return e.item;
    }
    return std::nullopt;
}

// Only sets the threshold; the feed itself is not trimmed.
void MemoryBacking::forgetChangesBefore(std::int64_t cursor) {
    const std::lock_guard lock(m_mutex);
    m_forgotten = cursor;
}

}  // namespace tidora::FileProvider::testing

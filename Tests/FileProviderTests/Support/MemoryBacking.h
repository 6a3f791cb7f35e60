/*
 * Declares the in-memory backing: items keyed by id with their bytes, and a feed that maps each
 * change position to the item changed there. Test-only hooks change the drive directly or expire
 * old cursors.
 */
#pragma once
// A drive in memory, with a change feed: every change moves the cursor and puts the item at the
// end of the feed. Tests also change it directly, as another device would.

#include <map>
#include <mutex>

#include "FileProviderTests/Support/Backing.h"

namespace tidora::FileProvider::testing {

class MemoryBacking final : public Backing {
public:
    BackingPage children(const std::optional<std::string>& parentId, std::int64_t offset,
                         std::int64_t limit) override;
    BackingItem item(const std::string& id) override;
    BackingItem createFolder(const std::optional<std::string>& parentId,
                             const std::string& name) override;
    BackingItem upload(const std::filesystem::path& file,
                       const std::optional<std::string>& parentId, const std::string& name,
                       const std::optional<std::string>& replaceId,
                       std::optional<std::int64_t> baseVersion, OnConflict onConflict) override;
    void download(const std::string& id, const std::filesystem::path& to) override;
    BackingItem move(const std::string& id, const std::string& name,
                     const std::optional<std::string>& parentId) override;
    BackingItem remove(const std::string& id) override;
    BackingItem setModified(const std::string& id, std::int64_t mtime) override;
    BackingChanges changes(std::int64_t since, std::int64_t limit) override;
    std::int64_t cursor() override;

    BackingItem putFile(const std::optional<std::string>& parentId, const std::string& name,
                        const std::string& bytes) override;
    BackingItem putFolder(const std::optional<std::string>& parentId,
                          const std::string& name) override;
    BackingItem replace(const std::string& id, const std::string& bytes) override;
    std::string bytes(const std::string& id) override;
    std::optional<BackingItem> find(const std::optional<std::string>& parentId,
                                    const std::string& name) override;

    // Changes before `cursor` can no longer be read ("cursor_expired").
    void forgetChangesBefore(std::int64_t cursor);

private:
    // Pairs an item's metadata with its contents; bytes stay empty for folders.
    struct Entry {
        BackingItem item;
        std::string bytes;
    };
    // Bumps the version and requeues the item at the end of the feed; the caller holds m_mutex.
    BackingItem record(Entry& entry);
    std::optional<std::string> freeName(const std::optional<std::string>& parentId,
                                        const std::string& name);
    // An empty `except` excludes nothing, since generated ids always start with "i".
    bool taken(const std::optional<std::string>& parentId, const std::string& name,
               const std::string& except = {});
    Entry& entry(const std::string& id);

    // Guards every member below; the private helpers above run with it already held.
    std::mutex m_mutex;
    // Ordered by id string, which sets the listing and find order.
    std::map<std::string, Entry> m_items;
    // Change position -> item id.
    std::map<std::int64_t, std::string> m_feed;
    // Starts at 1, so the first recorded change gets position 2.
    std::int64_t m_cursor = 1;
    // Set by forgetChangesBefore; at 0, any non-negative `since` is accepted.
    std::int64_t m_forgotten = 0;
    // Ids "i1", "i2" and so on are never reused, even after remove.
    int m_nextId = 1;
    // Feeds the "c1", "c2" and following content tags.
    int m_nextContent = 1;
};

}  // namespace tidora::FileProvider::testing

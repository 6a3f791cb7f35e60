#pragma once
// The drive behind the scripted extension: the seam the host's tests swap. The in-memory backing
// serves the tests without a service; a backing over the loopback fake cloud service serves the
// same tests through the real cloud client. Calls may come from any thread.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidora::FileProvider::testing {

struct BackingItem {
    std::string id;
    // Absent at the top level.
    std::optional<std::string> parentId;
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    // Changes exactly when the bytes change.
    std::string contentTag;
    std::int64_t version = 0;
    // Milliseconds since 1970.
    std::int64_t mtime = 0;
    bool deleted = false;
};

// A failure of the drive, with the cloud service's codes: "not_found", "name_conflict",
// "version_conflict", "network", "cursor_expired".
struct BackingError : std::exception {
    explicit BackingError(std::string code) : code(std::move(code)) {}
    const char* what() const noexcept override { return code.c_str(); }
    std::string code;
};

struct BackingChanges {
    std::vector<BackingItem> items;
    std::int64_t cursor = 0;
    bool hasMore = false;
};

struct BackingPage {
    std::vector<BackingItem> items;
    std::optional<std::int64_t> nextOffset;
};

enum class OnConflict { rename, fail };

class Backing {
public:
    virtual ~Backing() = default;

    virtual BackingPage children(const std::optional<std::string>& parentId, std::int64_t offset,
                                 std::int64_t limit) = 0;
    virtual BackingItem item(const std::string& id) = 0;
    virtual BackingItem createFolder(const std::optional<std::string>& parentId,
                                     const std::string& name) = 0;
    // A new file, or new contents for `replaceId` (refused with "version_conflict" when
    // `baseVersion` is given and no longer current); the item takes the file's modification time,
    // as the service takes the upload's.
    virtual BackingItem upload(const std::filesystem::path& file,
                               const std::optional<std::string>& parentId, const std::string& name,
                               const std::optional<std::string>& replaceId,
                               std::optional<std::int64_t> baseVersion, OnConflict onConflict) = 0;
    virtual void download(const std::string& id, const std::filesystem::path& to) = 0;
    // A new name and parent (nullopt parent: the top level).
    virtual BackingItem move(const std::string& id, const std::string& name,
                             const std::optional<std::string>& parentId) = 0;
    virtual BackingItem remove(const std::string& id) = 0;
    // A new modification time (milliseconds since 1970), as the extension's date change sends it.
    virtual BackingItem setModified(const std::string& id, std::int64_t mtime) = 0;
    virtual BackingChanges changes(std::int64_t since, std::int64_t limit) = 0;
    virtual std::int64_t cursor() = 0;

    // ---- what another device does, and what tests read back --------------------------------
    virtual BackingItem putFile(const std::optional<std::string>& parentId, const std::string& name,
                                const std::string& bytes) = 0;
    virtual BackingItem putFolder(const std::optional<std::string>& parentId,
                                  const std::string& name) = 0;
    // New bytes for an existing file.
    virtual BackingItem replace(const std::string& id, const std::string& bytes) = 0;
    virtual std::string bytes(const std::string& id) = 0;
    // The item of that name under the parent that is not deleted; nothing when there is none.
    virtual std::optional<BackingItem> find(const std::optional<std::string>& parentId,
                                            const std::string& name) = 0;
};

}  // namespace tidora::FileProvider::testing

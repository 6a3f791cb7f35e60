#pragma once
// One row of the host's replica: a file or folder as the mount shows it, what the extension
// knows of it, and the local changes not yet acknowledged. The node number is the mount's inode
// number and never changes; the identifier is the extension's and is absent until the extension
// has created the item.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FileProvider/ItemProperties.h"

namespace tidora::FileProvider {

using NodeId = std::uint64_t;
// The mount point (FUSE's root inode number).
inline constexpr NodeId rootNode = 1;

enum class NodeKind { file = 0, folder = 1 };

struct Node {
    NodeId id = 0;
    // 0 for the root.
    NodeId parent = 0;
    std::string name;
    NodeKind kind = NodeKind::file;
    std::optional<std::string> identifier{};

    std::int64_t size = 0;
    // Nanoseconds since 1970.
    std::int64_t modified = 0;
    std::int64_t created = 0;
    // Permission bits of a file as the program set them (folders show 0755 whatever they hold).
    std::uint32_t mode = 0644;
    // The version the last answer or listing gave: the base of local changes.
    ItemVersion version{};

    // A folder whose every child is in the replica.
    bool listed = false;
    // A file whose content file holds its bytes.
    bool materialised = false;
    // The content file's number: a new one whenever the bytes are replaced while an upload still
    // reads the old file.
    std::uint64_t generation = 0;

    // Local state not yet acknowledged by the extension.
    bool pendingCreate = false;
    // Deleted locally, not yet remotely: invisible, kept until the deletion is acknowledged.
    bool pendingDelete = false;
    ItemFields dirty{};
    // Sent in the operation under way (put back into `dirty` should it fail).
    ItemFields sent{};
    // Order of the item's unsent work among all items.
    std::int64_t sequence = 0;
    // Where and under what name the extension last knew the item: later changes are ordered by it.
    std::optional<std::string> remoteParent{};
    std::string remoteName{};

    // A name from the extension that this tree cannot show (empty, ".", "..", holding "/", or taken).
    bool hidden = false;
    // The extension keeps the item off the service: it lives in the replica only.
    bool localOnly = false;

    bool isFolder() const { return kind == NodeKind::folder; }
    // The bit the service keeps of the mode (the File Provider's user-executable flag).
    bool executable() const { return (mode & 0100) != 0; }
    bool visible() const { return !pendingDelete && !hidden; }
    // Something of it still has to reach the extension.
    bool hasWork() const {
        return !localOnly &&
               (pendingCreate || pendingDelete || !dirty.isEmpty() || !sent.isEmpty());
    }
    // Local bytes the service does not hold yet.
    bool hasDirtyBytes() const {
        return materialised && (pendingCreate || (dirty | sent).contains(ItemFields::contents));
    }

    friend bool operator==(const Node&, const Node&) = default;
};

// A name that is one entry of a folder: the extension's items may carry any text.
inline bool isShowableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace tidora::FileProvider

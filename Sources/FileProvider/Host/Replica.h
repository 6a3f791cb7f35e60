#pragma once
// The host's replica of one domain: every node in memory, written through to SQLite
// ("replica.sqlite") so that the tree, the local changes and the sync anchor survive a restart,
// and the content files of materialised files ("content/<node>-<generation>"), all inside the
// domain's state folder, with the extension's temporary folder "tmp/" beside them on the same
// file system (a fetched file moves into place by renaming).
//
// Not thread-safe: the host calls it under its own lock. Failures of SQLite throw
// std::runtime_error; the host treats them as input/output errors.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FileProvider/Host/Node.h"

struct sqlite3;

namespace tidora::FileProvider {

class Replica {
public:
    // Opens (creating when missing) the replica in `folder`. The root node exists afterwards,
    // with `rootIdentifier`.
    Replica(std::filesystem::path folder, std::string rootIdentifier);
    ~Replica();
    Replica(const Replica&) = delete;
    Replica& operator=(const Replica&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path temporaryFolder() const { return m_folder / "tmp"; }
    std::filesystem::path contentPath(const Node& node) const;
    std::filesystem::path contentPath(NodeId node, std::uint64_t generation) const;

    const Node* find(NodeId id) const;
    const Node* byIdentifier(std::string_view identifier) const;
    // The visible child of that name.
    const Node* child(NodeId parent, std::string_view name) const;
    // Every node whose parent is `parent` (hidden and deleted ones included).
    std::vector<NodeId> children(NodeId parent) const;
    // Every node, in no particular order.
    std::vector<NodeId> all() const;

    // A new node with the next number; returns that number.
    NodeId insert(Node node);
    // Replaces the stored node of the same number.
    void update(const Node& node);
    void erase(NodeId id);

    std::int64_t nextSequence() { return ++m_sequence; }

    std::optional<std::string> anchor() const;
    void setAnchor(const std::optional<std::string>& anchor);

    // Groups the writes of `work` into one SQLite transaction (a listing of thousands of items).
    void batch(const std::function<void()>& work);

private:
    void execute(const char* sql);
    void save(const Node& node);
    void load();
    struct Statement;
    std::unique_ptr<Statement> m_save;
    std::unique_ptr<Statement> m_remove;

    std::filesystem::path m_folder;
    sqlite3* m_db = nullptr;
    std::unordered_map<NodeId, Node> m_nodes;
    std::unordered_map<std::string, NodeId> m_byIdentifier;
    std::unordered_map<NodeId, std::map<std::string, NodeId, std::less<>>> m_visibleChildren;
    std::unordered_map<NodeId, std::set<NodeId>> m_children;
    NodeId m_nextId = rootNode + 1;
    std::int64_t m_sequence = 0;
    std::optional<std::string> m_anchor;
    int m_batchDepth = 0;

    void indexAdd(const Node& node);
    void indexRemove(const Node& node);
};

}  // namespace tidora::FileProvider

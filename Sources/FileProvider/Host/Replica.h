#pragma once
// The host's replica of one domain: every node in memory, written through to SQLite
// ("replica.sqlite") so that the tree, the local changes and the sync anchor survive a restart,
// and the content files of materialised files ("content/<node>-<generation>"), all inside the
// domain's state folder, with the extension's temporary folder "tmp/" beside them on the same
// file system (a fetched file moves into place by renaming).
//
// The nodes in memory are always the ones the database holds: a write reaches the database first
// and memory only once it is made, and a batch that fails is rolled back in both. The one exception
// is a file being written (`updateSoon`): its growing size and its time reach the database with the
// node's next write, or when the host saves it (`saveNow`); a crash before that loses that time,
// and the size, which reconcileContent takes back from the content file. Content files a
// change lets go of are removed only once that change is in the database. So a full disk or a
// failing one costs the change that met it, never the agreement between the records and the
// content files.
//
// A full disk would leave the host unable to record anything, even the deletion that frees space:
// the replica keeps a reserve file of `reserveBytes`, and gives it up to the first write that
// finds the disk full. Callers run that write again (the failure says so), and hold back new
// content while the reserve cannot be made again.
//
// Not thread-safe: the host calls it under its own lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "FileProvider/Host/Node.h"

struct sqlite3;

namespace tidora::FileProvider {

// A write the replica could not make. `error` is ENOSPC for a full disk, else EIO. What the replica
// holds is what it held before the write (before the whole batch, inside one).
class ReplicaError : public std::runtime_error {
public:
    ReplicaError(const std::string& what, int error, bool reserveReleased)
        : std::runtime_error(what), m_error(error), m_reserveReleased(reserveReleased) {}
    int error() const { return m_error; }
    // This failure gave up the reserve: the same write made again finds room.
    bool reserveReleased() const { return m_reserveReleased; }

private:
    int m_error;
    bool m_reserveReleased;
};

class Replica {
public:
    static constexpr std::int64_t reserveBytes = 4 * 1024 * 1024;

    // Opens (creating when missing) the replica in `folder`. The root node exists afterwards,
    // with `rootIdentifier`. Throws std::runtime_error when the database cannot be opened or read.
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
    // The nodes with work for the extension (Node::hasWork), as (sequence, node), oldest first.
    using WorkQueue = std::set<std::pair<std::int64_t, NodeId>>;
    const WorkQueue& withWork() const { return m_withWork; }
    // How many nodes with work hold that name on the extension's side (their remote parent and
    // name), and how many sit in that remote folder.
    std::size_t workNamed(const std::string& remoteParent, const std::string& remoteName) const;
    std::size_t workInside(const std::string& remoteParent) const;

    // A number no node has had, for a node about to be inserted.
    NodeId newId() { return m_nextId++; }
    // A new node, numbered by newId() unless it has a number from it already; returns its number.
    // Throws ReplicaError.
    NodeId insert(Node node);
    // Replaces the stored node of the same number. Throws ReplicaError.
    void update(const Node& node);
    // Replaces the node in memory only, for a change of nothing but its size and modification
    // time; the database gets it from saveNow or a later update. Not inside a batch.
    void updateSoon(const Node& node);
    // Writes the node's change kept by updateSoon, if any. Throws ReplicaError (it is kept then).
    void saveNow(NodeId id);
    // The nodes whose size and time kept by updateSoon saveNow has not written yet.
    const std::unordered_set<NodeId>& unsaved() const { return m_unsaved; }
    // Throws ReplicaError.
    void erase(NodeId id);
    // Gives the file to takeRemovedFiles once the changes made so far are in the database (at
    // once outside a batch, when the batch commits inside one; never when the batch fails).
    void removeFileLater(const std::filesystem::path& file);
    // The files no record names any more, for the owner to remove outside its lock: removing a
    // file of many blocks takes a while. Those left when the replica closes are removed then.
    std::vector<std::filesystem::path> takeRemovedFiles();
    bool hasRemovedFiles() const { return !m_removed.empty(); }
    // Removes files takeRemovedFiles gave; one already gone is no failure.
    static void removeFiles(const std::vector<std::filesystem::path>& files);

    std::int64_t nextSequence() { return ++m_sequence; }

    std::optional<std::string> anchor() const;
    // Throws ReplicaError.
    void setAnchor(const std::optional<std::string>& anchor);

    // Groups the writes of `work` into one SQLite transaction (a listing of thousands of items, or
    // the steps of one change). When `work` throws, every write it made is undone, in the database
    // and in memory, and the exception goes on.
    void batch(const std::function<void()>& work);

    // Makes every write made so far survive a power loss (the writes themselves only reach the
    // operating system; changes kept by updateSoon are not writes); nothing to do when none was
    // made since the last time. Not inside a batch. Throws ReplicaError.
    void makeDurable();
    // The same, for what the node's fsync needs: nothing when a file's row is durable already
    // (other rows written since wait for their own), everything written for a folder (the names
    // inside it are its children's rows).
    void makeDurable(NodeId id);

    bool hasReserve() const { return m_reserve; }
    // Makes the reserve again when there is room for it; whether it is there now.
    bool restoreReserve();

    // At start, with nothing under way: a materialised node whose content file is missing is no
    // longer materialised (a new file is dropped), a materialised file's size is its content
    // file's, and content and temporary files no node names are removed. Returns the nodes whose
    // bytes not yet uploaded were lost with their file. Throws ReplicaError.
    std::vector<Node> reconcileContent();

private:
    struct Statement;
    struct Undo {
        NodeId id = 0;
        // Absent: the node did not exist before.
        std::optional<Node> before;
    };

    void execute(const char* sql);
    bool hasColumn(const char* table, const char* column);
    // The failure of the last statement as a ReplicaError; gives up the reserve on a full disk.
    [[noreturn]] void writeFailed(const std::string& what);
    void save(const Node& node);
    void load();
    void remember(NodeId id);
    void put(Node node);
    void drop(NodeId id);
    void removePendingFiles();
    void indexAdd(const Node& node);
    void indexRemove(const Node& node);
    std::filesystem::path reservePath() const { return m_folder / "reserve"; }

    class Checkpointer;

    std::filesystem::path m_folder;
    sqlite3* m_db = nullptr;
    // Copies the log into the database from a connection and a thread of its own, so that the
    // syncs that takes never run inside a write (nor under the host's lock).
    std::unique_ptr<Checkpointer> m_checkpointer;
    std::unique_ptr<Statement> m_save;
    std::unique_ptr<Statement> m_remove;
    std::unordered_map<NodeId, Node> m_nodes;
    std::unordered_map<std::string, NodeId> m_byIdentifier;
    std::unordered_map<NodeId, std::map<std::string, NodeId, std::less<>>> m_visibleChildren;
    std::unordered_map<NodeId, std::set<NodeId>> m_children;
    WorkQueue m_withWork;
    // Counts over m_withWork, so that the worker's checks for held names and non-empty folders
    // are lookups rather than walks through the queue.
    std::map<std::pair<std::string, std::string>, std::size_t> m_workNames;
    std::unordered_map<std::string, std::size_t> m_workInside;
    NodeId m_nextId = rootNode + 1;
    std::int64_t m_sequence = 0;
    std::optional<std::string> m_anchor;
    bool m_reserve = false;
    // Writes counted from the start, which counts as the first (what the start read may not be
    // durable yet: the host before may have stopped without syncing); the count made durable by
    // makeDurable; and each node's count at its last row.
    static constexpr std::uint64_t firstWrite = 1;
    std::uint64_t m_writes = firstWrite;
    std::uint64_t m_durableWrites = 0;
    std::unordered_map<NodeId, std::uint64_t> m_nodeWrites;
    // Nodes whose size and time in memory are newer than their row (updateSoon).
    std::unordered_set<NodeId> m_unsaved;

    int m_batchDepth = 0;
    std::vector<Undo> m_undo;
    std::optional<std::optional<std::string>> m_anchorBefore;
    std::vector<std::filesystem::path> m_pendingRemovals;
    std::vector<std::filesystem::path> m_removed;
};

}  // namespace tidora::FileProvider

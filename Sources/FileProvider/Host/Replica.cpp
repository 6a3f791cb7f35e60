/*
 * Keeps the replica's nodes in memory and mirrors each one as a row of an SQLite database in WAL
 * mode, with in-memory indexes by identifier, by parent, by visible name and by unsent work. Every
 * change goes through insert, update or erase, which write the row before changing memory. batch
 * wraps such changes in one transaction and, if one fails, puts memory back from an undo log.
 * Files that a change lets go of are queued and handed to the owner only once that change has
 * committed. A Checkpointer thread on a second connection copies the log into the database, a
 * reserve file frees space on a full disk, and makeDurable syncs the log when asked.
 */
#include "FileProvider/Host/Replica.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "BMPlatform/Directory.h"

namespace tidora::FileProvider {

namespace {

// The columns are in the order that save binds its 24 placeholders and load reads them.
// `executable` is still written so that a NULL `mode` can be rebuilt from it.
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS node("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, kind INTEGER NOT NULL,"
    " identifier BLOB, size INTEGER NOT NULL, modified INTEGER NOT NULL, created INTEGER NOT NULL,"
    " executable INTEGER NOT NULL, contentVersion BLOB NOT NULL, metadataVersion BLOB NOT NULL,"
    " listed INTEGER NOT NULL, materialised INTEGER NOT NULL, generation INTEGER NOT NULL,"
    " pendingCreate INTEGER NOT NULL, pendingDelete INTEGER NOT NULL, dirty INTEGER NOT NULL,"
    " sent INTEGER NOT NULL, sequence INTEGER NOT NULL, remoteParent BLOB, remoteName BLOB NOT "
    "NULL,"
    " hidden INTEGER NOT NULL, localOnly INTEGER NOT NULL, mode INTEGER);"
    "CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value BLOB);";

// Used for reads and prepares. Writes go through writeFailed instead, which also tells a full disk
// apart.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("Replica database: " + what + ": " +
                             (db ? sqlite3_errmsg(db) : "cannot open"));
}

// SQLITE_FULL alone misses some cases, so the OS error is checked too, including EDQUOT (a quota
// reached).
bool diskFull(sqlite3* db) {
    return sqlite3_errcode(db) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC ||
           sqlite3_system_errno(db) == EDQUOT;
}

// Reads the column as raw bytes, so names holding NUL survive. A NULL column or a zero-length blob
// gives an empty string.
std::string columnBytes(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? std::string(bytes,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement is
// stepped.
void bindBytes(sqlite3_stmt* statement, int index, std::string_view bytes) {
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

}  // namespace

// The log's pages go into the database once this many have gathered (SQLite's own default).
constexpr int checkpointPages = 1000;

// Its own connection and thread run the checkpoints. The writer has automatic checkpoints turned
// off and only reports its log size through onCommit, so a commit never waits on a copy.
class Replica::Checkpointer {
public:
    // Throws std::runtime_error when its connection cannot be opened.
    explicit Checkpointer(const std::filesystem::path& database) {
        const bool opened = sqlite3_open(database.c_str(), &m_db) == SQLITE_OK;
        if (opened) sqlite3_busy_timeout(m_db, 10'000);
        // A connection finds the database in WAL mode only once it has read it; until then a
        // checkpoint does nothing and the log grows for as long as the host runs.
        if (!opened || sqlite3_exec(m_db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr,
                                    nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open";
            sqlite3_close(m_db);
            throw std::runtime_error("Replica database: " + message);
        }
        // Started last: run uses m_db, and a constructor that throws earlier leaves no thread to
        // join.
        m_thread = std::thread([this] { run(); });
    }
    ~Checkpointer() {
        {
            const std::lock_guard lock(m_mutex);
            // Set under the lock, so the notify cannot fall between run's predicate check and its
            // wait.
            m_stopping = true;
        }
        m_wake.notify_one();
        // Joined before the connection the thread uses is closed.
        m_thread.join();
        sqlite3_close(m_db);
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Called by SQLite after each commit of the writing connection, with the log's size in pages.
    static int onCommit(void* self, sqlite3*, const char*, int pages) {
        // Runs on the writer's thread inside its commit. It only sets a flag and notifies, so the
        // commit is not held up.
        if (pages >= checkpointPages) static_cast<Checkpointer*>(self)->request();
        return SQLITE_OK;
    }

private:
    void request() {
        {
            const std::lock_guard lock(m_mutex);
            // Requests made before the thread wakes merge into a single checkpoint.
            m_wanted = true;
        }
        m_wake.notify_one();
    }
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The predicate covers spurious wakeups and a request that came in while the last
            // checkpoint ran unlocked.
            m_wake.wait(lock, [&] { return m_stopping || m_wanted; });
            // Stopping wins over a pending request. The last connection to close copies the rest
            // of the log anyway.
            if (m_stopping) return;
            m_wanted = false;
            // Unlocked during the checkpoint, so request() from the writer never blocks behind it.
            lock.unlock();
            // Passive: it never waits for the writer, nor makes it wait. A failure (a full disk)
            // leaves the pages in the log, where they are as safe; the next commit asks again.
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
    }

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// One prepared statement, kept for the replica's life.
struct Replica::Statement {
    Statement(sqlite3* db, const char* sql) {
        // Throws through fail, so no Statement ever holds a failed preparation.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(statement); }
    // Runs it and makes it ready for the next bindings; whether it was done.
    bool run() {
        const int result = sqlite3_step(statement);
        // Reset and clear, so that a later use that misses a bind writes NULL rather than an
        // earlier node's value.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        // These statements return no rows, so only SQLITE_DONE counts as success.
        return result == SQLITE_DONE;
    }
    sqlite3_stmt* statement = nullptr;
};

Replica::Replica(std::filesystem::path folder, std::string rootIdentifier)
    : m_folder(std::move(folder)) {
    // `content` holds file bytes named by node and generation, and `tmp` holds temporaries. All
    // are private to the user (0700).
    for (const auto& sub : {m_folder, m_folder / "content", m_folder / "tmp"}) {
        if (const int error = Directory::makeFolders(sub.string(), 0700); error != 0) {
            throw std::runtime_error("Cannot create " + sub.string() + ": " +
                                     std::string(std::strerror(error)));
        }
    }
    // sqlite3_open can hand back a connection even when it fails, so it is closed before the
    // throw.
    if (sqlite3_open((m_folder / "replica.sqlite").c_str(), &m_db) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close(m_db);
        throw std::runtime_error("Replica database: " + message);
    }
    try {
        // A host that is just stopping may still hold the database for a moment.
        sqlite3_busy_timeout(m_db, 10'000);
        // WAL lets the checkpointer's connection copy the log while this connection writes.
        execute("PRAGMA journal_mode=WAL");
        // Under NORMAL a commit does not sync the log; makeDurable raises this when a sync is
        // needed.
        execute("PRAGMA synchronous=NORMAL");
        execute(schema);
        // Replicas made before the mode was kept know only whether a file was executable.
        if (!hasColumn("node", "mode")) execute("ALTER TABLE node ADD COLUMN mode INTEGER");
        m_save = std::make_unique<Statement>(
            m_db,
            "INSERT OR REPLACE INTO node VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        m_remove = std::make_unique<Statement>(m_db, "DELETE FROM node WHERE id = ?");
        // Fills memory, m_nextId and m_sequence before anything can be inserted.
        load();
        m_checkpointer = std::make_unique<Checkpointer>(m_folder / "replica.sqlite");
        // Turned off only once the checkpointer exists, so from here only its thread copies the
        // log.
        execute("PRAGMA wal_autocheckpoint=0");
        // The hook gets the checkpointer's address. Every teardown clears the hook before freeing
        // it, so SQLite never calls into a freed object.
        sqlite3_wal_hook(m_db, &Checkpointer::onCommit, m_checkpointer.get());
        // Only on first start: a stored root keeps its identifier, and `rootIdentifier` is then
        // unused.
        if (!find(rootNode)) {
            Node root;
            root.id = rootNode;
            root.kind = NodeKind::folder;
            root.identifier = std::move(rootIdentifier);
            // The row is written first, so a failed write leaves memory without the root.
            save(root);
            put(std::move(root));
        }
    } catch (...) {
        sqlite3_wal_hook(m_db, nullptr, nullptr);
        m_checkpointer.reset();
        m_save.reset();
        m_remove.reset();
        sqlite3_close(m_db);
        throw;
    }
    // The result is not checked: the replica runs without a reserve if one cannot be made.
    restoreReserve();
}

Replica::~Replica() {
    // A stop keeps the sizes and times of files still being written; a failure here costs only
    // what a crash would.
    try {
        batch([&] {
            // The ids are copied because saveNow can erase from m_unsaved. One batch writes all
            // these rows in a single transaction.
            for (const NodeId id : std::vector(m_unsaved.begin(), m_unsaved.end())) saveNow(id);
        });
    } catch (...) {
    }
    // Files let go of by committed changes are unlinked before the connection closes.
    removeFiles(takeRemovedFiles());
    sqlite3_wal_hook(m_db, nullptr, nullptr);
    m_checkpointer.reset();
    m_save.reset();
    m_remove.reset();
    // The last connection to close copies what is left in the log into the database.
    sqlite3_close(m_db);
}

bool Replica::hasColumn(const char* table, const char* column) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("PRAGMA table_info(") + table + ")";
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(m_db, "read");
    bool found = false;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Column 1 of each table_info row is the column's name.
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        if (name && std::strcmp(name, column) == 0) found = true;
    }
    sqlite3_finalize(statement);
    return found;
}

void Replica::execute(const char* sql) {
    // Even non-writes such as BEGIN fail through writeFailed, so they too can release the reserve.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) writeFailed(sql);
}

void Replica::writeFailed(const std::string& what) {
    // The files the failed change would have let go of are still named (a batch that fails drops
    // its own when it rolls back).
    if (m_batchDepth == 0) m_pendingRemovals.clear();
    const bool full = diskFull(m_db);
    const std::string message = "Replica database: " + what + ": " + sqlite3_errmsg(m_db);
    bool released = false;
    if (full && m_reserve) {
        ::unlink(reservePath().c_str());
        m_reserve = false;
        released = true;
    }
    // ENOSPC for a full disk, otherwise EIO. `released` tells the caller whether space was just
    // freed.
    throw ReplicaError(message, full ? ENOSPC : EIO, released);
}

// True when a reserve is in place, whether it already was or has just been made.
bool Replica::restoreReserve() {
    if (m_reserve) return true;
    // On a full disk the space of files let go of is wanted now, not at the owner's next turn.
    removeFiles(takeRemovedFiles());
    const Directory::UniqueFd fd(
        ::open(reservePath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    // posix_fallocate claims real blocks rather than only setting a size, so unlinking the file
    // later frees that much space. A failed attempt removes its partial file.
    if (::posix_fallocate(fd.get(), 0, reserveBytes) != 0) {
        ::unlink(reservePath().c_str());
        return false;
    }
    m_reserve = true;
    return true;
}

void Replica::load() {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT * FROM node", -1, &statement, nullptr) != SQLITE_OK)
        fail(m_db, "read");
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Node node;
        // `c` steps over every column in schema order, including NULL ones (hence the bare ++c
        // after each optional column).
        int c = 0;
        node.id = static_cast<NodeId>(sqlite3_column_int64(statement, c++));
        node.parent = static_cast<NodeId>(sqlite3_column_int64(statement, c++));
        node.name = columnBytes(statement, c++);
        // Any stored value other than 1 loads as a file.
        node.kind = sqlite3_column_int(statement, c++) == 1 ? NodeKind::folder : NodeKind::file;
        if (sqlite3_column_type(statement, c) != SQLITE_NULL)
            node.identifier = columnBytes(statement, c);
        ++c;
        node.size = sqlite3_column_int64(statement, c++);
        node.modified = sqlite3_column_int64(statement, c++);
        node.created = sqlite3_column_int64(statement, c++);
        // Read only as the fallback for a NULL `mode` below.
        const bool executable = sqlite3_column_int(statement, c++) != 0;
        node.version.contentVersion = columnBytes(statement, c++);
        node.version.metadataVersion = columnBytes(statement, c++);
        node.listed = sqlite3_column_int(statement, c++) != 0;
        node.materialised = sqlite3_column_int(statement, c++) != 0;
        node.generation = static_cast<std::uint64_t>(sqlite3_column_int64(statement, c++));
        node.pendingCreate = sqlite3_column_int(statement, c++) != 0;
        node.pendingDelete = sqlite3_column_int(statement, c++) != 0;
        // `sent` is folded into `dirty`, so after a load `sent` is always empty.
        node.dirty = ItemFields(static_cast<std::uint64_t>(sqlite3_column_int64(statement, c++)));
        // Work that was under way when the host stopped is sent again.
        node.dirty = node.dirty |
                     ItemFields(static_cast<std::uint64_t>(sqlite3_column_int64(statement, c++)));
        node.sequence = sqlite3_column_int64(statement, c++);
        if (sqlite3_column_type(statement, c) != SQLITE_NULL)
            node.remoteParent = columnBytes(statement, c);
        ++c;
        node.remoteName = columnBytes(statement, c++);
        node.hidden = sqlite3_column_int(statement, c++) != 0;
        node.localOnly = sqlite3_column_int(statement, c++) != 0;
        // A row from before `mode` was kept: executable 1 becomes 0755 and 0 becomes 0644.
        node.mode = sqlite3_column_type(statement, c) == SQLITE_NULL
                        ? (executable ? 0755 : 0644)
                        : static_cast<std::uint32_t>(sqlite3_column_int(statement, c));
        ++c;
        // m_nextId ends one past the largest stored id, and m_sequence ends at the largest stored
        // sequence.
        m_nextId = std::max(m_nextId, node.id + 1);
        m_sequence = std::max(m_sequence, node.sequence);
        // put also builds every index for the node.
        put(std::move(node));
    }
    sqlite3_finalize(statement);

    if (sqlite3_prepare_v2(m_db, "SELECT value FROM state WHERE key = 'anchor'", -1, &statement,
                           nullptr) != SQLITE_OK) {
        fail(m_db, "read");
    }
    // A missing row or a NULL value leaves m_anchor untouched.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        m_anchor = columnBytes(statement, 0);
    }
    sqlite3_finalize(statement);
}

void Replica::save(const Node& node) {
    // Records the value of the write counter for this node, so makeDurable(id) can tell whether
    // its last write has been synced. The counter moves even if the write then fails.
    m_nodeWrites[node.id] = ++m_writes;
    sqlite3_stmt* s = m_save->statement;
    int i = 1;
    sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(node.id));
    sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(node.parent));
    bindBytes(s, i++, node.name);
    sqlite3_bind_int(s, i++, node.isFolder() ? 1 : 0);
    if (node.identifier) {
        bindBytes(s, i++, *node.identifier);
    } else {
        sqlite3_bind_null(s, i++);
    }
    sqlite3_bind_int64(s, i++, node.size);
    sqlite3_bind_int64(s, i++, node.modified);
    sqlite3_bind_int64(s, i++, node.created);
    // Only the 0100 bit is kept in this column, so 0755 is stored as 1 and 0644 as 0.
    sqlite3_bind_int(s, i++, node.executable());
    bindBytes(s, i++, node.version.contentVersion);
    bindBytes(s, i++, node.version.metadataVersion);
    sqlite3_bind_int(s, i++, node.listed);
    sqlite3_bind_int(s, i++, node.materialised);
    sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(node.generation));
    sqlite3_bind_int(s, i++, node.pendingCreate);
    sqlite3_bind_int(s, i++, node.pendingDelete);
    sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(node.dirty.rawValue));
    sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(node.sent.rawValue));
    sqlite3_bind_int64(s, i++, node.sequence);
    if (node.remoteParent) {
        bindBytes(s, i++, *node.remoteParent);
    } else {
        sqlite3_bind_null(s, i++);
    }
    bindBytes(s, i++, node.remoteName);
    sqlite3_bind_int(s, i++, node.hidden);
    sqlite3_bind_int(s, i++, node.localOnly);
    sqlite3_bind_int(s, i++, static_cast<int>(node.mode));
    // INSERT OR REPLACE lets the same call create the row or overwrite it.
    if (!m_save->run()) writeFailed("write");
}

std::filesystem::path Replica::contentPath(const Node& node) const {
    return contentPath(node.id, node.generation);
}

std::filesystem::path Replica::contentPath(NodeId node, std::uint64_t generation) const {
    // For example, node 42 at generation 3 maps to content/42-3. Each generation is its own file.
    return m_folder / "content" / (std::to_string(node) + "-" + std::to_string(generation));
}

const Node* Replica::find(NodeId id) const {
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : &found->second;
}

const Node* Replica::byIdentifier(std::string_view identifier) const {
    const auto found = m_byIdentifier.find(std::string(identifier));
    // Goes back through m_nodes, so the pointer is to the stored node.
    return found == m_byIdentifier.end() ? nullptr : find(found->second);
}

const Node* Replica::child(NodeId parent, std::string_view name) const {
    // Only visible children are indexed by name, so a node that is pendingDelete or hidden is
    // never found here.
    const auto folder = m_visibleChildren.find(parent);
    if (folder == m_visibleChildren.end()) return nullptr;
    const auto found = folder->second.find(name);
    return found == folder->second.end() ? nullptr : find(found->second);
}

std::vector<NodeId> Replica::children(NodeId parent) const {
    const auto found = m_children.find(parent);
    if (found == m_children.end()) return {};
    // Every child, including invisible ones, returned as a copy so the caller may change the
    // replica while going through it.
    return {found->second.begin(), found->second.end()};
}

std::vector<NodeId> Replica::all() const {
    std::vector<NodeId> ids;
    ids.reserve(m_nodes.size());
    // A snapshot of the ids, so a caller's loop may erase nodes as it goes.
    for (const auto& [id, node] : m_nodes) ids.push_back(id);
    return ids;
}

void Replica::remember(NodeId id) {
    // Outside a batch there is nothing to roll back. Inside one, it must run before put or drop,
    // so that it records the state before the change.
    if (m_batchDepth == 0) return;
    const Node* before = find(id);
    m_undo.push_back(Undo{id, before ? std::optional<Node>(*before) : std::nullopt});
}

void Replica::put(Node node) {
    // In place when it is there: callers may hold pointers to the nodes.
    if (const auto found = m_nodes.find(node.id); found != m_nodes.end()) {
        // The indexes are keyed by the old name, parent and sequence, so they are cleared before
        // those values are overwritten.
        indexRemove(found->second);
        found->second = std::move(node);
        indexAdd(found->second);
        return;
    }
    indexAdd(node);
    const NodeId id = node.id;
    m_nodes.emplace(id, std::move(node));
}

// Memory only; the database row is left alone.
void Replica::drop(NodeId id) {
    const auto found = m_nodes.find(id);
    if (found == m_nodes.end()) return;
    indexRemove(found->second);
    m_nodes.erase(found);
}

NodeId Replica::insert(Node node) {
    // An id of 0 asks for a new one.
    if (node.id == 0) node.id = newId();
    // The row is written first, so a failed write throws before memory changes.
    save(node);
    remember(node.id);
    const NodeId id = node.id;
    put(std::move(node));
    // Outside a batch the change has already committed, so the files it let go of can now be
    // handed over.
    if (m_batchDepth == 0) removePendingFiles();
    return id;
}

void Replica::update(const Node& node) {
    if (!find(node.id)) throw std::logic_error("update of a node the replica does not hold");
    save(node);
    remember(node.id);
    put(node);
    // Inside a batch the row may still be rolled back: the node counts as written once it commits.
    if (m_batchDepth == 0) {
        m_unsaved.erase(node.id);
        removePendingFiles();
    }
}

void Replica::updateSoon(const Node& node) {
    if (!find(node.id)) throw std::logic_error("update of a node the replica does not hold");
    // Memory only. The row catches up at the next update of the node, at saveNow or in the
    // destructor, and a crash before then loses it.
    put(node);
    m_unsaved.insert(node.id);
}

void Replica::saveNow(NodeId id) {
    const auto unsaved = m_unsaved.find(id);
    // Does nothing unless the node was updated with updateSoon. A node erased since then just
    // leaves the set.
    if (unsaved == m_unsaved.end()) return;
    if (const Node* node = find(id)) {
        update(*node);
    } else {
        m_unsaved.erase(unsaved);
    }
}

void Replica::erase(NodeId id) {
    if (!find(id)) return;
    // The counter moves so that makeDurable will sync the deletion. An unknown id returns above
    // without writing.
    ++m_writes;
    m_nodeWrites.erase(id);
    sqlite3_bind_int64(m_remove->statement, 1, static_cast<sqlite3_int64>(id));
    if (!m_remove->run()) writeFailed("write");
    remember(id);
    drop(id);
    if (m_batchDepth == 0) {
        m_unsaved.erase(id);
        removePendingFiles();
    }
}

void Replica::removeFileLater(const std::filesystem::path& file) {
    // The file stays in place until the change that let go of it has committed, when
    // removePendingFiles hands it on.
    m_pendingRemovals.push_back(file);
}

void Replica::removePendingFiles() {
    m_removed.insert(m_removed.end(), std::make_move_iterator(m_pendingRemovals.begin()),
                     std::make_move_iterator(m_pendingRemovals.end()));
    m_pendingRemovals.clear();
}

std::vector<std::filesystem::path> Replica::takeRemovedFiles() {
    // Returns the committed removals and empties the list. The caller unlinks them, outside any
    // transaction.
    return std::exchange(m_removed, {});
}

void Replica::removeFiles(const std::vector<std::filesystem::path>& files) {
    // Unlink errors are ignored; a leftover in content is removed by reconcileContent.
    for (const auto& file : files) ::unlink(file.c_str());
}

std::size_t Replica::workNamed(const std::string& remoteParent,
                               const std::string& remoteName) const {
    // The number of nodes with unsent work that last sat under this remote parent and name, or 0
    // for none.
    const auto found = m_workNames.find({remoteParent, remoteName});
    return found == m_workNames.end() ? 0 : found->second;
}

std::size_t Replica::workInside(const std::string& remoteParent) const {
    const auto found = m_workInside.find(remoteParent);
    return found == m_workInside.end() ? 0 : found->second;
}

void Replica::indexAdd(const Node& node) {
    if (node.identifier) m_byIdentifier[*node.identifier] = node.id;
    if (node.hasWork()) {
        // Keyed by sequence and then id, so iteration gives unsent work in the order it was made.
        m_withWork.emplace(node.sequence, node.id);
        if (node.remoteParent) {
            ++m_workNames[{*node.remoteParent, node.remoteName}];
            ++m_workInside[*node.remoteParent];
        }
    }
    // The root is never anyone's child.
    if (node.id == rootNode) return;
    m_children[node.parent].insert(node.id);
    // emplace does not replace, so if two visible nodes share a name, the first one keeps the
    // entry.
    if (node.visible()) m_visibleChildren[node.parent].emplace(node.name, node.id);
}

void Replica::indexRemove(const Node& node) {
    // The counts go down only when the node was in m_withWork, which matches the increments in
    // indexAdd. That needs the same field values, and put ensures this by calling it on the stored
    // node before replacing it.
    if (m_withWork.erase({node.sequence, node.id}) > 0 && node.remoteParent) {
        const auto named = m_workNames.find({*node.remoteParent, node.remoteName});
        if (--named->second == 0) m_workNames.erase(named);
        const auto inside = m_workInside.find(*node.remoteParent);
        if (--inside->second == 0) m_workInside.erase(inside);
    }
    if (node.identifier) {
        const auto found = m_byIdentifier.find(*node.identifier);
        // Removed only if it still points to this node, since another node may have taken the
        // identifier since.
        if (found != m_byIdentifier.end() && found->second == node.id) m_byIdentifier.erase(found);
    }
    if (node.id == rootNode) return;
    if (const auto folder = m_children.find(node.parent); folder != m_children.end()) {
        folder->second.erase(node.id);
        if (folder->second.empty()) m_children.erase(folder);
    }
    if (const auto folder = m_visibleChildren.find(node.parent);
        folder != m_visibleChildren.end()) {
        const auto found = folder->second.find(node.name);
        // The same check applies to names: another node may now show under this name.
        if (found != folder->second.end() && found->second == node.id) folder->second.erase(found);
        if (folder->second.empty()) m_visibleChildren.erase(folder);
    }
}

std::optional<std::string> Replica::anchor() const { return m_anchor; }

void Replica::setAnchor(const std::optional<std::string>& anchor) {
    ++m_writes;
    // Prepared on each call. The row is written before memory changes.
    Statement statement(m_db, "INSERT OR REPLACE INTO state VALUES('anchor', ?)");
    if (anchor) {
        bindBytes(statement.statement, 1, *anchor);
    } else {
        sqlite3_bind_null(statement.statement, 1);
    }
    if (!statement.run()) writeFailed("write");
    // Inside a batch, keeps only the anchor from before the first change, for rollback.
    if (m_batchDepth > 0 && !m_anchorBefore) m_anchorBefore = m_anchor;
    m_anchor = anchor;
}

void Replica::batch(const std::function<void()>& work) {
    // A nested call runs inside the outer transaction. Its failure passes upward, and the
    // outermost batch undoes everything.
    if (m_batchDepth > 0) {
        ++m_batchDepth;
        try {
            work();
        } catch (...) {
            --m_batchDepth;
            throw;
        }
        --m_batchDepth;
        return;
    }
    // IMMEDIATE takes the write lock at the start, so a busy database fails here rather than
    // partway through the work.
    execute("BEGIN IMMEDIATE");
    m_batchDepth = 1;
    try {
        work();
        execute("COMMIT");
    } catch (...) {
        m_batchDepth = 0;
        // A statement that failed may have ended the transaction itself.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Replayed newest first, so each node ends in the state recorded before its first change.
        for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo) {
            if (undo->before) {
                put(std::move(*undo->before));
            } else {
                drop(undo->id);
            }
        }
        if (m_anchorBefore) m_anchor = *m_anchorBefore;
        m_undo.clear();
        m_anchorBefore.reset();
        m_pendingRemovals.clear();
        throw;
    }
    m_batchDepth = 0;
    // Nodes written in the committed batch no longer need a save from updateSoon.
    for (const Undo& undo : m_undo) m_unsaved.erase(undo.id);
    m_undo.clear();
    m_anchorBefore.reset();
    removePendingFiles();
}

void Replica::makeDurable() {
    // Nothing to do when every write so far is already synced. For example, with m_writes at 7 and
    // m_durableWrites at 5, it syncs and sets the latter to 7.
    if (m_durableWrites == m_writes) return;
    // Taken before the marker write, so any count it covers really is synced.
    const std::uint64_t writes = m_writes;
    // In WAL mode a commit under synchronous=FULL syncs the log, and with it every commit before.
    execute("PRAGMA synchronous=FULL");
    try {
        execute("INSERT OR REPLACE INTO state VALUES('durable', NULL)");
    } catch (...) {
        // Puts NORMAL back before rethrowing, so later commits don't stay slow.
        execute("PRAGMA synchronous=NORMAL");
        throw;
    }
    execute("PRAGMA synchronous=NORMAL");
    m_durableWrites = writes;
}

void Replica::makeDurable(NodeId id) {
    const Node* node = find(id);
    // Folders and unknown ids always sync the whole log.
    if (node && !node->isFolder()) {
        const auto written = m_nodeWrites.find(id);
        // A node not written since the start is as durable as what the start found.
        if ((written == m_nodeWrites.end() ? firstWrite : written->second) <= m_durableWrites)
            return;
    }
    makeDurable();
}

// Meant for start-up. Checks each materialised file's content file, drops what was lost, corrects
// sizes from the disk and returns the nodes whose unsent bytes are gone. After the batch commits,
// it deletes the content files that no node names and empties the tmp folder.
std::vector<Node> Replica::reconcileContent() {
    std::unordered_set<std::string> named;
    std::vector<Node> lostChanges;
    batch([&] {
        for (const NodeId id : all()) {
            const Node* node = find(id);
            if (!node->materialised || node->isFolder()) continue;
            const auto path = contentPath(*node);
            const auto status = Directory::entryStatus(path.string());
            if (!status || !S_ISREG(status->st_mode)) {
                if (node->hasDirtyBytes()) lostChanges.push_back(*node);
                // A new file that has no children is erased outright; one that has children stays
                // so they keep a parent.
                if (node->pendingCreate && children(id).empty()) {
                    // Nothing of it is left to send.
                    erase(id);
                    continue;
                }
                // What the service holds is fetched again when the file is next read.
                Node lost = *node;
                lost.materialised = false;
                // Contents are taken out of both `dirty` and `sent`, since nothing is left to
                // upload.
                lost.dirty = lost.dirty - ItemFields::contents;
                lost.sent = lost.sent - ItemFields::contents;
                update(lost);
                continue;
            }
            named.insert(path.filename().string());
            // The size follows the disk: a stored 100 against a 120-byte file becomes 120.
            if (status->st_size != node->size) {
                Node sized = *node;
                sized.size = status->st_size;
                update(sized);
            }
        }
    });
    std::vector<std::string> names;
    Directory::listNames((m_folder / "content").string(), names);
    for (const auto& name : names) {
        // Runs only after the batch has committed, so only names that were kept survive. If the
        // batch throws, no file is deleted.
        if (!named.contains(name)) ::unlink((m_folder / "content" / name).c_str());
    }
    names.clear();
    Directory::listNames(temporaryFolder().string(), names);
    for (const auto& name : names) {
        std::error_code ignored;
        // Errors are ignored: whatever cannot be removed is simply left in place.
        std::filesystem::remove_all(temporaryFolder() / name, ignored);
    }
    return lostChanges;
}

}  // namespace tidora::FileProvider

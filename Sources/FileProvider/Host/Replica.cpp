#include "FileProvider/Host/Replica.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "BMPlatform/Directory.h"

namespace tidora::FileProvider {

namespace {

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS node("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, kind INTEGER NOT NULL,"
    " identifier BLOB, size INTEGER NOT NULL, modified INTEGER NOT NULL, created INTEGER NOT NULL,"
    " executable INTEGER NOT NULL, contentVersion BLOB NOT NULL, metadataVersion BLOB NOT NULL,"
    " listed INTEGER NOT NULL, materialised INTEGER NOT NULL, generation INTEGER NOT NULL,"
    " pendingCreate INTEGER NOT NULL, pendingDelete INTEGER NOT NULL, dirty INTEGER NOT NULL,"
    " sent INTEGER NOT NULL, sequence INTEGER NOT NULL, remoteParent BLOB, remoteName BLOB NOT NULL,"
    " hidden INTEGER NOT NULL, localOnly INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value BLOB);";

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("Replica database: " + what + ": " + (db ? sqlite3_errmsg(db) : "cannot open"));
}

std::string columnBytes(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

void bindBytes(sqlite3_stmt* statement, int index, std::string_view bytes) {
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

}  // namespace

// One prepared statement, kept for the replica's life.
struct Replica::Statement {
    Statement(sqlite3* db, const char* sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(statement); }
    void run() {
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (result != SQLITE_DONE) fail(db, "write");
    }
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};

Replica::Replica(std::filesystem::path folder, std::string rootIdentifier) : m_folder(std::move(folder)) {
    for (const auto& sub : {m_folder, m_folder / "content", m_folder / "tmp"}) {
        if (const int error = Directory::makeFolders(sub.string(), 0700); error != 0) {
            throw std::runtime_error("Cannot create " + sub.string() + ": " + std::string(std::strerror(error)));
        }
    }
    if (sqlite3_open((m_folder / "replica.sqlite").c_str(), &m_db) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close(m_db);
        throw std::runtime_error("Replica database: " + message);
    }
    // A host that is just stopping may still hold the database for a moment.
    sqlite3_busy_timeout(m_db, 10'000);
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=NORMAL");
    execute(schema);
    m_save = std::make_unique<Statement>(
        m_db, "INSERT OR REPLACE INTO node VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    m_remove = std::make_unique<Statement>(m_db, "DELETE FROM node WHERE id = ?");
    load();
    if (!find(rootNode)) {
        Node root;
        root.id = rootNode;
        root.kind = NodeKind::folder;
        root.identifier = std::move(rootIdentifier);
        indexAdd(root);
        save(root);
        m_nodes.emplace(rootNode, std::move(root));
    }
}

Replica::~Replica() {
    m_save.reset();
    m_remove.reset();
    sqlite3_close(m_db);
}

void Replica::execute(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(m_db, sql);
}

void Replica::load() {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT * FROM node", -1, &statement, nullptr) != SQLITE_OK) fail(m_db, "read");
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Node node;
        int c = 0;
        node.id = static_cast<NodeId>(sqlite3_column_int64(statement, c++));
        node.parent = static_cast<NodeId>(sqlite3_column_int64(statement, c++));
        node.name = columnBytes(statement, c++);
        node.kind = sqlite3_column_int(statement, c++) == 1 ? NodeKind::folder : NodeKind::file;
        if (sqlite3_column_type(statement, c) != SQLITE_NULL) node.identifier = columnBytes(statement, c);
        ++c;
        node.size = sqlite3_column_int64(statement, c++);
        node.modified = sqlite3_column_int64(statement, c++);
        node.created = sqlite3_column_int64(statement, c++);
        node.executable = sqlite3_column_int(statement, c++) != 0;
        node.version.contentVersion = columnBytes(statement, c++);
        node.version.metadataVersion = columnBytes(statement, c++);
        node.listed = sqlite3_column_int(statement, c++) != 0;
        node.materialised = sqlite3_column_int(statement, c++) != 0;
        node.generation = static_cast<std::uint64_t>(sqlite3_column_int64(statement, c++));
        node.pendingCreate = sqlite3_column_int(statement, c++) != 0;
        node.pendingDelete = sqlite3_column_int(statement, c++) != 0;
        node.dirty = ItemFields(static_cast<std::uint64_t>(sqlite3_column_int64(statement, c++)));
        // Work that was under way when the host stopped is sent again.
        node.dirty = node.dirty | ItemFields(static_cast<std::uint64_t>(sqlite3_column_int64(statement, c++)));
        node.sequence = sqlite3_column_int64(statement, c++);
        if (sqlite3_column_type(statement, c) != SQLITE_NULL) node.remoteParent = columnBytes(statement, c);
        ++c;
        node.remoteName = columnBytes(statement, c++);
        node.hidden = sqlite3_column_int(statement, c++) != 0;
        node.localOnly = sqlite3_column_int(statement, c++) != 0;
        m_nextId = std::max(m_nextId, node.id + 1);
        m_sequence = std::max(m_sequence, node.sequence);
        indexAdd(node);
        m_nodes.emplace(node.id, std::move(node));
    }
    sqlite3_finalize(statement);

    if (sqlite3_prepare_v2(m_db, "SELECT value FROM state WHERE key = 'anchor'", -1, &statement, nullptr) != SQLITE_OK) {
        fail(m_db, "read");
    }
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        m_anchor = columnBytes(statement, 0);
    }
    sqlite3_finalize(statement);
}

void Replica::save(const Node& node) {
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
    sqlite3_bind_int(s, i++, node.executable);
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
    m_save->run();
}

std::filesystem::path Replica::contentPath(const Node& node) const { return contentPath(node.id, node.generation); }

std::filesystem::path Replica::contentPath(NodeId node, std::uint64_t generation) const {
    return m_folder / "content" / (std::to_string(node) + "-" + std::to_string(generation));
}

const Node* Replica::find(NodeId id) const {
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : &found->second;
}

const Node* Replica::byIdentifier(std::string_view identifier) const {
    const auto found = m_byIdentifier.find(std::string(identifier));
    return found == m_byIdentifier.end() ? nullptr : find(found->second);
}

const Node* Replica::child(NodeId parent, std::string_view name) const {
    const auto folder = m_visibleChildren.find(parent);
    if (folder == m_visibleChildren.end()) return nullptr;
    const auto found = folder->second.find(name);
    return found == folder->second.end() ? nullptr : find(found->second);
}

std::vector<NodeId> Replica::children(NodeId parent) const {
    const auto found = m_children.find(parent);
    if (found == m_children.end()) return {};
    return {found->second.begin(), found->second.end()};
}

std::vector<NodeId> Replica::all() const {
    std::vector<NodeId> ids;
    ids.reserve(m_nodes.size());
    for (const auto& [id, node] : m_nodes) ids.push_back(id);
    return ids;
}

NodeId Replica::insert(Node node) {
    node.id = m_nextId++;
    indexAdd(node);
    save(node);
    const NodeId id = node.id;
    m_nodes.emplace(id, std::move(node));
    return id;
}

void Replica::update(const Node& node) {
    const auto found = m_nodes.find(node.id);
    if (found == m_nodes.end()) throw std::logic_error("update of a node the replica does not hold");
    indexRemove(found->second);
    found->second = node;
    indexAdd(node);
    save(node);
}

void Replica::erase(NodeId id) {
    const auto found = m_nodes.find(id);
    if (found == m_nodes.end()) return;
    indexRemove(found->second);
    m_nodes.erase(found);
    m_children.erase(id);
    m_visibleChildren.erase(id);
    sqlite3_bind_int64(m_remove->statement, 1, static_cast<sqlite3_int64>(id));
    m_remove->run();
}

void Replica::indexAdd(const Node& node) {
    if (node.identifier) m_byIdentifier[*node.identifier] = node.id;
    if (node.id == rootNode) return;
    m_children[node.parent].insert(node.id);
    if (node.visible()) m_visibleChildren[node.parent].emplace(node.name, node.id);
}

void Replica::indexRemove(const Node& node) {
    if (node.identifier) {
        const auto found = m_byIdentifier.find(*node.identifier);
        if (found != m_byIdentifier.end() && found->second == node.id) m_byIdentifier.erase(found);
    }
    if (node.id == rootNode) return;
    if (const auto folder = m_children.find(node.parent); folder != m_children.end()) folder->second.erase(node.id);
    if (const auto folder = m_visibleChildren.find(node.parent); folder != m_visibleChildren.end()) {
        const auto found = folder->second.find(node.name);
        if (found != folder->second.end() && found->second == node.id) folder->second.erase(found);
    }
}

std::optional<std::string> Replica::anchor() const { return m_anchor; }

void Replica::setAnchor(const std::optional<std::string>& anchor) {
    m_anchor = anchor;
    Statement statement(m_db, "INSERT OR REPLACE INTO state VALUES('anchor', ?)");
    if (anchor) {
        bindBytes(statement.statement, 1, *anchor);
    } else {
        sqlite3_bind_null(statement.statement, 1);
    }
    statement.run();
}

void Replica::batch(const std::function<void()>& work) {
    if (m_batchDepth++ == 0) execute("BEGIN IMMEDIATE");
    try {
        work();
    } catch (...) {
        if (--m_batchDepth == 0) execute("COMMIT");
        throw;
    }
    if (--m_batchDepth == 0) execute("COMMIT");
}

}  // namespace tidora::FileProvider

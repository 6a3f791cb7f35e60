/*
 * Keeps the operation history in the SQLite tables operation and operationItem and returns whole
 * operations as OperationSummary values. Construction prepares the database file and its folder,
 * applies any missing migrations and, when a path is given, opens the item journal beside the
 * file. Most public methods take m_mutex, call flushPendingItems, and then work inside one
 * SqliteTransaction. The private helpers summary and quarantineEntries rely on their caller
 * holding the mutex. Rows pass through ItemRow, which keeps each enum field as its stored text and
 * turns into an OperationItem only when read back.
 */
#include "BMEngine/Store/OperationStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "BMEngine/Store/StoredDate.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// Where a store keeps the items it has recorded but not yet written into the tables.
constexpr const char* journalSuffix = "-items";

// The rows an operation's recording writes.
constexpr std::string_view operationInsert =
    "INSERT INTO operation (id, createdAt, actorKind, actorName, actorVersion, "
    "planID) VALUES (?, ?, ?, ?, ?, ?)";
// insertItemRow binds parameters 1 to 13 in this column order.
constexpr std::string_view itemInsert =
    "INSERT INTO operationItem (operationId, position, itemID, path, ruleID, "
    "category, scope, sizeBytes, action, status, message, storedPath, "
    "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Creates the folder that holds the database file, with its parents (for the user alone), and
// makes sure the history is readable by the user alone: a new file is made 0600, an existing one
// and its companions lose every permission beyond that.
std::optional<std::string> withFolder(std::optional<std::string> path) {
    // Without a path the value is returned as it is, and no folder or file is made.
    if (!path) return path;
    const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
    if (!folder.empty()) {
        // A nonzero result is an error number and stops the construction.
        if (const int error = Directory::makeFolders(folder.string(), 0700)) {
            throw SystemError("Could not create the folder " + folder.string(), error);
        }
    }
    // O_NOFOLLOW stops a symbolic link at the path from being followed. An existing file is only
    // opened and closed; a failure here is left for the database open to report.
    const int created = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    // journalSuffix is in the list so the item journal file gets the same 0600 limit as the
    // database and its companions.
    for (const char* suffix : {"", "-wal", "-shm", "-journal", journalSuffix}) {
        // A file that cannot be tightened still opens; a failure to open is what reports trouble.
        Directory::restrictMode(*path + suffix, 0600);
    }
    return path;
}

// Any migration may find its tables already there: a file of the former product carries them
// under another bookkeeping. Everything is created only when missing, so a migration that its
// tables show as done is recorded, never re-run into a failure.
void migrateV1(SqliteDatabase& db) {
    db.execute(
        "CREATE TABLE IF NOT EXISTS operation ("
        "id TEXT NOT NULL PRIMARY KEY, "
        "createdAt DATETIME NOT NULL, "
        "actorKind TEXT NOT NULL, "
        "actorName TEXT NOT NULL, "
        "actorVersion TEXT NOT NULL, "
        "planID TEXT NOT NULL)");
    db.execute("CREATE INDEX IF NOT EXISTS operation_on_createdAt ON operation(createdAt)");
    // operationItem rows are deleted with their operation only while foreign_keys is ON, which the
    // constructor sets on every connection.
    db.execute(
        "CREATE TABLE IF NOT EXISTS operationItem ("
        "rowid INTEGER PRIMARY KEY AUTOINCREMENT, "
        "operationId TEXT NOT NULL REFERENCES operation(id) ON DELETE CASCADE, "
        "position INTEGER NOT NULL, "
        "itemID TEXT NOT NULL, "
        "path TEXT NOT NULL, "
        "ruleID TEXT NOT NULL, "
        "category TEXT NOT NULL, "
        "scope TEXT NOT NULL, "
        "sizeBytes INTEGER NOT NULL, "
        "action TEXT NOT NULL, "
        "status TEXT NOT NULL, "
        "message TEXT, "
        "storedPath TEXT, "
        "updatedAt DATETIME NOT NULL)");
    db.execute(
        "CREATE INDEX IF NOT EXISTS index_operationItem_on_operationId ON "
        "operationItem(operationId)");
    db.execute("CREATE INDEX IF NOT EXISTS operationItem_on_itemID ON operationItem(itemID)");
    db.execute("CREATE INDEX IF NOT EXISTS operationItem_on_status ON operationItem(status)");
}

std::int64_t characterCount(std::string_view text) {
    // Counted as SQLite's substr and length count: a byte from 0xC0 up starts a character that
    // takes the continuation bytes after it; any other byte is a character of its own.
    std::int64_t count = 0;
    // For example, "é/" is the bytes C3 A9 2F: C3 starts a character that takes A9, and 2F is a
    // character of its own, so the count is 2.
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead >= 0xC0) {
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return count;
}

// Why the history file the connection holds is no longer the one at `path`, and what brings it
// back: the connection cannot write any more, and a restart opens what is at the path then.
std::string movedFileProblem(const std::string& path) {
    // Picks one of three messages from what the path names now: nothing, a folder, or any other
    // entry.
    const std::optional<struct stat> status = Directory::entryStatus(path);
    if (!status) {
        return path +
               " was deleted or moved away while the agent was running. Restart the agent to "
               "start a new history file there.";
    }
    if (S_ISDIR(status->st_mode)) {
        return "a folder was put at " + path +
               " in place of the history file while the agent was running. Move the folder away "
               "and restart the agent.";
    }
    return "another file was put at " + path +
           " in place of the history file while the agent was running. Restart the agent to open "
           "the file that is there now.";
}

}  // namespace

// ---- opening --------------------------------------------------------------------------------

OperationStore::OperationStore(std::optional<std::string> path)
    : m_database(withFolder(path)), m_path(std::move(path)) {
    // Turned on before the migrations, so later statements on this connection enforce the
    // REFERENCES clause, the cascade from operation to operationItem included.
    m_database.execute("PRAGMA foreign_keys = ON");
    migrate();
    // Only a store opened with a path gets a journal file, named after the database plus
    // journalSuffix.
    if (m_path) openJournal();
}

// Meaningful only for a store opened with a path.
std::filesystem::path OperationStore::journalPath() const { return *m_path + journalSuffix; }

OperationStore::~OperationStore() {
    // Holding the mutex keeps other calls out while the pending items are written. Every exception
    // is caught below, because a destructor must not throw.
    const std::lock_guard lock(m_mutex);
    try {
        flushPendingItems();
        // Unconfirmed moves and updates stay in the journal, for the next open to settle, and so
        // do the staging entries of downloads still running.
        if (m_journal && m_pendingMoves.empty() && m_pendingUpdates.empty() && m_stagings.empty()) {
            // Removed only when nothing in it is still unsettled. The lock is still held, so
            // another store that opens the name meanwhile finds the file gone and tries again, as
            // ItemJournal::open does.
            m_journal->remove();
        }
    } catch (const std::exception&) {
        // The items stay in the journal; the next open writes them.
    }
}

void OperationStore::migrate() {
    m_database.execute(
        "CREATE TABLE IF NOT EXISTS tidora_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    // Applied in this order: v1 first, then those added by registerLearningMigrations and
    // registerSettingsMigrations. Each identifier is recorded once its migration is applied.
    std::vector<Migration> migrations{{"v1", migrateV1}};
    registerLearningMigrations(migrations);
    registerSettingsMigrations(migrations);
    std::unordered_set<std::string> applied;
    {
        // The applied identifiers are read outside any write transaction.
        auto query = m_database.prepare("SELECT identifier FROM tidora_migrations");
        while (query.step()) applied.insert(query.text(0));
    }
    for (const Migration& migration : migrations) {
        // Only a missing migration takes the write lock, so opening an up-to-date file writes nothing.
        if (applied.contains(migration.identifier)) continue;
        // Each missing migration gets its own write transaction, so a later one that throws leaves
        // the earlier ones committed.
        SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
        // Another process may have applied it in the meantime.
        auto again = m_database.prepare("SELECT 1 FROM tidora_migrations WHERE identifier = ?");
        // When the identifier is already recorded, the loop moves on without committing.
        if (again.bindText(1, migration.identifier).step()) continue;
        migration.apply(m_database);
        m_database.prepare("INSERT INTO tidora_migrations (identifier) VALUES (?)")
            .bindText(1, migration.identifier)
            .run();
        transaction.commit();
    }
}

// ---- rows -----------------------------------------------------------------------------------

// The column positions of an operationItem row in one result, found by name once per query.
struct OperationStore::ItemColumns {
    // Each name is looked up in the statement's result once. quarantineEntries looks up its extra
    // operationCreatedAt column separately.
    explicit ItemColumns(const SqliteStatement& s)
        : operationId(s.column("operationId")),
          position(s.column("position")),
          itemID(s.column("itemID")),
          path(s.column("path")),
          ruleID(s.column("ruleID")),
          category(s.column("category")),
          scope(s.column("scope")),
          sizeBytes(s.column("sizeBytes")),
          action(s.column("action")),
          status(s.column("status")),
          message(s.column("message")),
          storedPath(s.column("storedPath")),
          updatedAt(s.column("updatedAt")) {}
    int operationId, position, itemID, path, ruleID, category, scope, sizeBytes, action, status,
        message, storedPath, updatedAt;
};

OperationStore::ItemRow OperationStore::readItemRow(const SqliteStatement& query,
                                                    const ItemColumns& c) {
    return ItemRow{query.text(c.operationId),
                   query.integer(c.position),
                   query.text(c.itemID),
                   query.text(c.path),
                   query.text(c.ruleID),
                   query.text(c.category),
                   query.text(c.scope),
                   query.integer(c.sizeBytes),
                   query.text(c.action),
                   query.text(c.status),
                   query.optionalText(c.message),
                   query.optionalText(c.storedPath),
                   StoredDate::read(query, c.updatedAt)};
}

OperationStore::ItemRow OperationStore::itemRow(const std::string& operationID,
                                                std::int64_t position, const OperationItem& item,
                                                Date updatedAt) {
    return ItemRow{operationID,
                   position,
                   item.itemID,
                   item.path,
                   item.ruleID,
                   std::string(item.category.raw()),
                   std::string(item.scope.raw()),
                   item.sizeBytes,
                   std::string(item.action.raw()),
                   std::string(item.status.raw()),
                   item.message,
                   item.storedPath,
                   updatedAt};
}

// A stored text that no enum recognises falls back to a fixed value (appCaches, whole, delete_,
// failed) instead of failing the read.
OperationItem OperationStore::ItemRow::item() const {
    return OperationItem{
        .itemID = itemID,
        .path = path,
        .ruleID = ruleID,
        .category = CleanCategory::fromRaw(category).value_or(CleanCategory::appCaches),
        .scope = ItemScope::fromRaw(scope).value_or(ItemScope::whole),
        .sizeBytes = sizeBytes,
        .action = ItemAction::fromRaw(action).value_or(ItemAction::delete_),
        .status = ItemStatus::fromRaw(status).value_or(ItemStatus::failed),
        .message = message,
        .storedPath = storedPath};
}

// The checks run from cheapest to a real read: a moved file, a read-only connection, an unwritable
// folder, and then a read plus two statement compilations. The first problem found is returned as
// text, and nullopt means none was found. flushPendingItems is not called here.
std::optional<std::string> OperationStore::recordingProblem() {
    const std::lock_guard lock(m_mutex);
    try {
        // A connection keeps the file it opened even once its path names another or nothing.
        if (m_path && m_database.fileHasMoved()) return movedFileProblem(*m_path);
        if (m_database.isReadOnly()) return "attempt to write a readonly database";
        // A write makes its rollback journal beside the file.
        if (m_path) {
            const std::filesystem::path folder = std::filesystem::path(*m_path).parent_path();
            // AT_EACCESS checks with the effective ids. errno is read right after the failing
            // call, before anything else can change it.
            if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                return "cannot write in the folder " + folder.string() + ": " +
                       std::generic_category().message(errno);
            }
        }
        SqliteTransaction read(m_database, SqliteTransaction::Kind::read);
        // Reads the file's header, and its schema again when another hand changed it; the
        // statements an operation's recording needs are then checked against that schema.
        m_database.prepare("SELECT 1 FROM operation LIMIT 1").step();
        // Compiling the two inserts without running them reports a schema that lacks a column they
        // name.
        m_database.compile(operationInsert);
        m_database.compile(itemInsert);
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

// Binds in operationInsert's column order; createdAt is stored as StoredDate text.
void OperationStore::insertOperationRow(const OperationRow& row) {
    m_database.prepare(operationInsert)
        .bindText(1, row.id)
        .bindText(2, StoredDate::text(row.createdAt))
        .bindText(3, row.actorKind)
        .bindText(4, row.actorName)
        .bindText(5, row.actorVersion)
        .bindText(6, row.planID)
        .run();
}

void OperationStore::insertItemRow(const ItemRow& row) {
    m_database.prepare(itemInsert)
        .bindText(1, row.operationId)
        .bindInteger(2, row.position)
        .bindText(3, row.itemID)
        .bindText(4, row.path)
        .bindText(5, row.ruleID)
        .bindText(6, row.category)
        .bindText(7, row.scope)
        .bindInteger(8, row.sizeBytes)
        .bindText(9, row.action)
        .bindText(10, row.status)
        .bindOptionalText(11, row.message)
        .bindOptionalText(12, row.storedPath)
        .bindText(13, StoredDate::text(row.updatedAt))
        .run();
}

// The caller holds the mutex and a transaction. Items come back ordered by position, and an
// actorKind no ClientKind recognises falls back to cli.
OperationSummary OperationStore::summary(const OperationRow& row) {
    std::vector<OperationItem> items;
    auto query =
        m_database.prepare("SELECT * FROM operationItem WHERE operationId = ? ORDER BY position");
    query.bindText(1, row.id);
    const ItemColumns c(query);
    while (query.step()) items.push_back(readItemRow(query, c).item());
    const ClientInfo actor{ClientKind::fromRaw(row.actorKind).value_or(ClientKind::cli),
                           row.actorName, row.actorVersion};
    return OperationSummary::make(row.id, row.createdAt, actor, row.planID, false,
                                  std::move(items));
}

// ---- operations -----------------------------------------------------------------------------

void OperationStore::save(const OperationSummary& summary) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    insertOperationRow(OperationRow{summary.id, summary.createdAt,
                                    std::string(summary.actor.kind.raw()), summary.actor.name,
                                    summary.actor.version, summary.planID});
    // Each item's position is its index in summary.items, from 0 up, and each item's updatedAt is
    // the operation's createdAt.
    for (std::size_t position = 0; position < summary.items.size(); ++position) {
        const OperationItem& item = summary.items[position];
        insertItemRow(
            itemRow(summary.id, static_cast<std::int64_t>(position), item, summary.createdAt));
    }
    // The commit comes after the last item insert, so the operation and its items are written
    // together.
    transaction.commit();
}

std::vector<OperationSummary> OperationStore::history(std::int64_t limit) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::vector<OperationRow> rows;
    {
        auto query = m_database.prepare("SELECT * FROM operation ORDER BY createdAt DESC LIMIT ?");
        // A limit below 1 is raised to 1, so a limit of 0 or -5 gives the single newest operation.
        query.bindInteger(1, std::max<std::int64_t>(limit, 1));
        // The column indexes are found once for the whole loop.
        const int id = query.column("id"), createdAt = query.column("createdAt"),
                  actorKind = query.column("actorKind"), actorName = query.column("actorName"),
                  actorVersion = query.column("actorVersion"), planID = query.column("planID");
        while (query.step()) {
            rows.push_back(OperationRow{query.text(id), StoredDate::read(query, createdAt),
                                        query.text(actorKind), query.text(actorName),
                                        query.text(actorVersion), query.text(planID)});
        }
    }
    std::vector<OperationSummary> summaries;
    summaries.reserve(rows.size());
    // The item queries run after the operation query's block has closed, inside the same read
    // transaction as the operation rows.
    for (const OperationRow& row : rows) summaries.push_back(summary(row));
    transaction.commit();
    return summaries;
}

std::optional<OperationSummary> OperationStore::operation(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::optional<OperationRow> row;
    {
        auto query = m_database.prepare("SELECT * FROM operation WHERE id = ?");
        query.bindText(1, id);
        if (query.step()) {
            row = OperationRow{query.text(query.column("id")),
                               StoredDate::read(query, query.column("createdAt")),
                               query.text(query.column("actorKind")),
                               query.text(query.column("actorName")),
                               query.text(query.column("actorVersion")),
                               query.text(query.column("planID"))};
        }
    }
    std::optional<OperationSummary> result;
    // When no operation has that id, the result is nullopt.
    if (row) result = summary(*row);
    transaction.commit();
    return result;
}

void OperationStore::updateItem(const std::string& operationID, const std::string& itemID,
                                ItemStatus status, const std::optional<std::string>& message,
                                Date now) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    // Matches by operation and itemID, so every row with that pair is updated; when no row
    // matches, nothing changes and no error is raised.
    m_database
        .prepare(
            "UPDATE operationItem SET status = ?, message = ?, updatedAt = ?\n"
            "WHERE operationId = ? AND itemID = ?")
        .bindText(1, status.raw())
        .bindOptionalText(2, message)
        .bindText(3, StoredDate::text(now))
        .bindText(4, operationID)
        .bindText(5, itemID)
        .run();
    transaction.commit();
    // The pending update is forgotten only after the commit, and clearJournalIfSettled runs only
    // when one was actually removed.
    if (m_pendingUpdates.erase({operationID, itemID}) > 0) clearJournalIfSettled();
}

// Takes no lock of its own; quarantine and quarantinedItems hold m_mutex when they call it.
std::vector<OperationStore::QuarantineEntry> OperationStore::quarantineEntries(
    Date before, const std::optional<std::string>& failedMovesInside) {
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::vector<QuarantineEntry> entries;
    {
        auto query = m_database.prepare(
            "SELECT operationItem.*, operation.createdAt AS operationCreatedAt FROM operationItem\n"
            "JOIN operation ON operation.id = operationItem.operationId\n"
            "WHERE operationItem.action = ? AND operationItem.status IN (?, ?) AND "
            "operation.createdAt < ?\n"
            "ORDER BY operation.createdAt, operationItem.position");
        // Selects done and failed quarantine rows from operations created strictly before
        // `before`, oldest operation first, then by position.
        query.bindText(1, ItemAction(ItemAction::quarantine).raw())
            .bindText(2, ItemStatus(ItemStatus::done).raw())
            .bindText(3, ItemStatus(ItemStatus::failed).raw())
            .bindText(4, StoredDate::text(before));
        const ItemColumns c(query);
        const int operationCreatedAt = query.column("operationCreatedAt");
        // Stored paths are written as the folder, "/" and the rest, so a byte prefix decides.
        const std::optional<std::string> inside =
            failedMovesInside ? std::optional<std::string>(*failedMovesInside + "/") : std::nullopt;
        while (query.step()) {
            const ItemRow row = readItemRow(query, c);
            // A done row always passes; a failed row passes only when its storedPath is under
            // inside. With failedMovesInside "/q", "/q/a" is kept and "/qq/a" is not; without
            // failedMovesInside only done rows remain.
            if (row.status != ItemStatus(ItemStatus::done).raw() &&
                !(inside && row.storedPath && row.storedPath->starts_with(*inside))) {
                continue;
            }
            entries.push_back(QuarantineEntry{
                row.operationId, StoredDate::read(query, operationCreatedAt), row.item()});
        }
    }
    transaction.commit();
    return entries;
}

std::vector<OperationStore::QuarantineEntry> OperationStore::quarantine(
    Date before, const std::optional<std::string>& failedMovesInside) {
    const std::lock_guard lock(m_mutex);
    return quarantineEntries(before, failedMovesInside);
}

std::vector<OperationStore::QuarantinedItemEntry> OperationStore::quarantinedItems(
    Date before, const std::optional<std::string>& failedMovesInside) {
    const std::lock_guard lock(m_mutex);
    std::vector<QuarantinedItemEntry> items;
    // Gives the same rows as quarantine without the operation's createdAt. The mutex is taken here
    // because quarantineEntries takes none.
    for (QuarantineEntry& entry : quarantineEntries(before, failedMovesInside)) {
        items.push_back(QuarantinedItemEntry{std::move(entry.operationID), std::move(entry.item)});
    }
    return items;
}

// ---- the former product's data --------------------------------------------------------------

std::int64_t OperationStore::rebaseStoredPaths(const std::string& from, const std::string& to) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    // SQLite's substr counts characters, not bytes, so the prefix length is counted the same way;
    // a byte count would be too long for a non-ASCII path.
    const std::int64_t length = characterCount(from);
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    // With from "/S/Old/" (7 characters) and to "/S/New", a storedPath of "/S/Old/x" matches, and
    // substr from position 7 keeps "/x", giving "/S/New/x". The "/" that ends from is kept this
    // way, which is why to has none. A row with a NULL storedPath never matches.
    m_database
        .prepare(
            "UPDATE operationItem SET storedPath = ? || substr(storedPath, ?)\n"
            "WHERE substr(storedPath, 1, ?) = ?")
        .bindText(1, to)
        .bindInteger(2, length)
        .bindInteger(3, length)
        .bindText(4, from)
        .run();
    // changes counts the rows the UPDATE altered, and it is read before the commit.
    const std::int64_t changed = m_database.changes();
    transaction.commit();
    return changed;
}

}  // namespace tidora

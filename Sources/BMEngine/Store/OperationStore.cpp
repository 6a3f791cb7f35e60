#include "BMEngine/Store/OperationStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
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

// Creates the folder that holds the database file, with its parents.
std::optional<std::string> withFolder(std::optional<std::string> path) {
    if (!path) return path;
    const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) throw SystemError("Could not create the folder " + folder.string(), error.value());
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
    db.execute("CREATE INDEX IF NOT EXISTS index_operationItem_on_operationId ON operationItem(operationId)");
    db.execute("CREATE INDEX IF NOT EXISTS operationItem_on_itemID ON operationItem(itemID)");
    db.execute("CREATE INDEX IF NOT EXISTS operationItem_on_status ON operationItem(status)");
}

std::int64_t characterCount(std::string_view text) {
    // Counted as SQLite's substr and length count: a byte from 0xC0 up starts a character that
    // takes the continuation bytes after it; any other byte is a character of its own.
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead >= 0xC0) {
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return count;
}

}  // namespace

// ---- opening --------------------------------------------------------------------------------

OperationStore::OperationStore(std::optional<std::string> path) : m_database(withFolder(path)) {
    m_database.execute("PRAGMA foreign_keys = ON");
    migrate();
    if (path) {
        m_journalPath = *path + journalSuffix;
        openJournal();
    }
}

OperationStore::~OperationStore() {
    const std::lock_guard lock(m_mutex);
    try {
        flushPendingItems();
        // Unconfirmed pending items stay in the journal, for the next open to settle.
        if (m_journal && m_pendingMoves.empty()) m_journal->remove();
    } catch (const std::exception&) {
        // The items stay in the journal; the next open writes them.
    }
}

void OperationStore::migrate() {
    m_database.execute("CREATE TABLE IF NOT EXISTS tidora_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    std::vector<Migration> migrations{{"v1", migrateV1}};
    registerLearningMigrations(migrations);
    registerSettingsMigrations(migrations);
    std::unordered_set<std::string> applied;
    {
        auto query = m_database.prepare("SELECT identifier FROM tidora_migrations");
        while (query.step()) applied.insert(query.text(0));
    }
    for (const Migration& migration : migrations) {
        // Only a missing migration takes the write lock, so opening an up-to-date file writes nothing.
        if (applied.contains(migration.identifier)) continue;
        SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
        // Another process may have applied it in the meantime.
        auto again = m_database.prepare("SELECT 1 FROM tidora_migrations WHERE identifier = ?");
        if (again.bindText(1, migration.identifier).step()) continue;
        migration.apply(m_database);
        m_database.prepare("INSERT INTO tidora_migrations (identifier) VALUES (?)")
            .bindText(1, migration.identifier)
            .run();
        transaction.commit();
    }
}

void OperationStore::openJournal() {
    auto journal = ItemJournal::open(*m_journalPath, ItemJournal::Create::no);
    if (!journal) {
        // Missing: nothing to write; held by another live store: leave it to that store.
        m_journalUnavailable = std::filesystem::exists(*m_journalPath);
        return;
    }
    const std::vector<JournalEntry> entries = journal->entries();
    if (!entries.empty()) {
        // What a crashed store left. Its latest batch may be in the tables already (it died between
        // the commit and emptying the journal), so positions stored already are passed over; an
        // entry whose operation is not stored cannot be placed and is dropped, so that it can never
        // stop a later start. A pending item counts only when no finished item confirmed it, and
        // then as the disk shows it now.
        using Place = std::pair<std::string, std::int64_t>;
        std::set<Place> confirmed;
        std::map<Place, std::size_t> lastPending;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const JournalEntry& entry = entries[index];
            const Place place{entry.operationID, entry.position};
            if (entry.pending) {
                lastPending[place] = index;
            } else {
                confirmed.insert(place);
            }
        }
        SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
        std::map<std::string, std::optional<std::unordered_set<std::int64_t>>> stored;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const JournalEntry& entry = entries[index];
            const Place place{entry.operationID, entry.position};
            if (entry.pending && (confirmed.contains(place) || lastPending.at(place) != index)) continue;
            auto found = stored.find(entry.operationID);
            if (found == stored.end()) {
                std::optional<std::unordered_set<std::int64_t>> positions;
                auto exists = m_database.prepare("SELECT 1 FROM operation WHERE id = ?");
                if (exists.bindText(1, entry.operationID).step()) {
                    positions.emplace();
                    auto query = m_database.prepare("SELECT position FROM operationItem WHERE operationId = ?");
                    query.bindText(1, entry.operationID);
                    while (query.step()) positions->insert(query.integer(0));
                }
                found = stored.emplace(entry.operationID, std::move(positions)).first;
            }
            if (!found->second || !found->second->insert(entry.position).second) continue;
            const OperationItem item = entry.pending ? settled(entry.item) : entry.item;
            insertItemRow(itemRow(entry.operationID, entry.position, item, entry.updatedAt));
        }
        transaction.commit();
    }
    journal->clear();
    m_journal = std::move(journal);
}

// ---- rows -----------------------------------------------------------------------------------

// The column positions of an operationItem row in one result, found by name once per query.
struct OperationStore::ItemColumns {
    explicit ItemColumns(const SqliteStatement& s)
        : operationId(s.column("operationId")), position(s.column("position")), itemID(s.column("itemID")),
          path(s.column("path")), ruleID(s.column("ruleID")), category(s.column("category")),
          scope(s.column("scope")), sizeBytes(s.column("sizeBytes")), action(s.column("action")),
          status(s.column("status")), message(s.column("message")), storedPath(s.column("storedPath")),
          updatedAt(s.column("updatedAt")) {}
    int operationId, position, itemID, path, ruleID, category, scope, sizeBytes, action, status, message, storedPath,
        updatedAt;
};

OperationStore::ItemRow OperationStore::readItemRow(const SqliteStatement& query, const ItemColumns& c) {
    return ItemRow{query.text(c.operationId),        query.integer(c.position),
                   query.text(c.itemID),             query.text(c.path),
                   query.text(c.ruleID),             query.text(c.category),
                   query.text(c.scope),              query.integer(c.sizeBytes),
                   query.text(c.action),             query.text(c.status),
                   query.optionalText(c.message),    query.optionalText(c.storedPath),
                   StoredDate::read(query, c.updatedAt)};
}

OperationStore::ItemRow OperationStore::itemRow(const std::string& operationID, std::int64_t position,
                                                const OperationItem& item, Date updatedAt) {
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

OperationItem OperationStore::ItemRow::item() const {
    return OperationItem{.itemID = itemID,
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

void OperationStore::insertOperationRow(const OperationRow& row) {
    m_database
        .prepare(
            "INSERT INTO operation (id, createdAt, actorKind, actorName, actorVersion, "
            "planID) VALUES (?, ?, ?, ?, ?, ?)")
        .bindText(1, row.id)
        .bindText(2, StoredDate::text(row.createdAt))
        .bindText(3, row.actorKind)
        .bindText(4, row.actorName)
        .bindText(5, row.actorVersion)
        .bindText(6, row.planID)
        .run();
}

void OperationStore::insertItemRow(const ItemRow& row) {
    m_database
        .prepare(
            "INSERT INTO operationItem (operationId, position, itemID, path, ruleID, "
            "category, scope, sizeBytes, action, status, message, storedPath, "
            "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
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

OperationSummary OperationStore::summary(const OperationRow& row) {
    std::vector<OperationItem> items;
    auto query = m_database.prepare("SELECT * FROM operationItem WHERE operationId = ? ORDER BY position");
    query.bindText(1, row.id);
    const ItemColumns c(query);
    while (query.step()) items.push_back(readItemRow(query, c).item());
    const ClientInfo actor{ClientKind::fromRaw(row.actorKind).value_or(ClientKind::cli), row.actorName,
                           row.actorVersion};
    return OperationSummary::make(row.id, row.createdAt, actor, row.planID, false, std::move(items));
}

// ---- operations -----------------------------------------------------------------------------

void OperationStore::save(const OperationSummary& summary) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    insertOperationRow(OperationRow{summary.id, summary.createdAt, std::string(summary.actor.kind.raw()),
                                    summary.actor.name, summary.actor.version, summary.planID});
    for (std::size_t position = 0; position < summary.items.size(); ++position) {
        const OperationItem& item = summary.items[position];
        insertItemRow(itemRow(summary.id, static_cast<std::int64_t>(position), item, summary.createdAt));
    }
    transaction.commit();
}

std::vector<OperationSummary> OperationStore::history(std::int64_t limit) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::vector<OperationRow> rows;
    {
        auto query = m_database.prepare("SELECT * FROM operation ORDER BY createdAt DESC LIMIT ?");
        query.bindInteger(1, std::max<std::int64_t>(limit, 1));
        const int id = query.column("id"), createdAt = query.column("createdAt"),
                  actorKind = query.column("actorKind"), actorName = query.column("actorName"),
                  actorVersion = query.column("actorVersion"), planID = query.column("planID");
        while (query.step()) {
            rows.push_back(OperationRow{query.text(id), StoredDate::read(query, createdAt), query.text(actorKind),
                                        query.text(actorName), query.text(actorVersion), query.text(planID)});
        }
    }
    std::vector<OperationSummary> summaries;
    summaries.reserve(rows.size());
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
    if (row) result = summary(*row);
    transaction.commit();
    return result;
}

void OperationStore::updateItem(const std::string& operationID, const std::string& itemID, ItemStatus status,
                                const std::optional<std::string>& message, Date now) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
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
}

std::vector<OperationStore::QuarantineEntry> OperationStore::quarantineEntries(
    Date before, const std::optional<std::string>& failedMovesInside) {
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::vector<QuarantineEntry> entries;
    {
        auto query = m_database.prepare(
            "SELECT operationItem.*, operation.createdAt AS operationCreatedAt FROM operationItem\n"
            "JOIN operation ON operation.id = operationItem.operationId\n"
            "WHERE operationItem.action = ? AND operationItem.status IN (?, ?) AND operation.createdAt < ?\n"
            "ORDER BY operation.createdAt, operationItem.position");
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
            if (row.status != ItemStatus(ItemStatus::done).raw() &&
                !(inside && row.storedPath && row.storedPath->starts_with(*inside))) {
                continue;
            }
            entries.push_back(
                QuarantineEntry{row.operationId, StoredDate::read(query, operationCreatedAt), row.item()});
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
    for (QuarantineEntry& entry : quarantineEntries(before, failedMovesInside)) {
        items.push_back(QuarantinedItemEntry{std::move(entry.operationID), std::move(entry.item)});
    }
    return items;
}

// ---- recording an operation while it runs -------------------------------------------------

OperationStore::RunningOperation OperationStore::beginOperation(std::string id, Date createdAt,
                                                                const ClientInfo& actor, std::string planID) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    insertOperationRow(OperationRow{id, createdAt, std::string(actor.kind.raw()), actor.name, actor.version,
                                    std::move(planID)});
    transaction.commit();
    return RunningOperation{std::move(id), createdAt};
}

void OperationStore::ensureJournal() {
    if (m_journalPath && !m_journal && !m_journalUnavailable) {
        m_journal = ItemJournal::open(*m_journalPath, ItemJournal::Create::yes);
        m_journalUnavailable = !m_journal;
    }
}

void OperationStore::requireOperation(const std::string& operationID) {
    auto exists = m_database.prepare("SELECT 1 FROM operation WHERE id = ?");
    if (!exists.bindText(1, operationID).step()) {
        throw SqliteError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed");
    }
}

void OperationStore::recordPendingItem(const RunningOperation& operation, std::int64_t position,
                                       const OperationItem& item) {
    const std::lock_guard lock(m_mutex);
    ensureJournal();
    requireOperation(operation.id);
    JournalEntry entry{operation.id, position, operation.createdAt, item, true};
    if (m_journal) m_journal->append(entry);
    m_pendingMoves[{operation.id, position}] = std::move(entry);
}

OperationItem OperationStore::settled(const OperationItem& pending) {
    OperationItem item = pending;
    if (item.cloudItemID()) {
        // The upload had finished and matched: the removal of the local copy is what stopped.
        if (Directory::entryStatus(item.path)) {
            item.status = ItemStatus::failed;
            item.message = "Uploaded, but not fully removed: the clean stopped";
        } else {
            item.status = ItemStatus::done;
            item.message.reset();
        }
        return item;
    }
    bool present = false;
    const auto info = item.storedPath ? Directory::entryStatus(*item.storedPath) : std::nullopt;
    if (info) {
        present = true;
        if (item.scope == ItemScope::contents) {
            // The folder of a contents item is made before its entries move in.
            std::vector<std::string> names;
            if (S_ISDIR(info->st_mode)) Directory::listNames(*item.storedPath, names);
            present = !names.empty();
        }
    }
    if (present) {
        item.status = ItemStatus::done;
        item.message.reset();
    } else {
        item.status = ItemStatus::failed;
        item.message = "The clean stopped before this item was moved";
        item.storedPath.reset();
    }
    return item;
}

void OperationStore::recordItem(const RunningOperation& operation, std::int64_t position, const OperationItem& item) {
    const std::lock_guard lock(m_mutex);
    JournalEntry entry{operation.id, position, operation.createdAt, item};
    ensureJournal();
    if (m_journalPath && !m_journal) {
        // Another live store holds the journal: this item gets a transaction of its own.
        SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
        insertItemRow(itemRow(entry.operationID, position, item, entry.updatedAt));
        transaction.commit();
        m_pendingMoves.erase({operation.id, position});
        return;
    }
    // An item of an operation that is not stored could never reach the tables and would hold up
    // every later batch: refused here, once per operation.
    if (m_pending.empty() || m_pending.back().operationID != operation.id) requireOperation(operation.id);
    if (m_journal) m_journal->append(entry);
    m_pendingMoves.erase({operation.id, position});
    m_pending.push_back(std::move(entry));
    if (m_pending.size() >= itemBatchSize) flushPendingItems();
}

void OperationStore::flushPendingItems() {
    if (m_pending.empty()) return;
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    for (const JournalEntry& entry : m_pending) {
        insertItemRow(itemRow(entry.operationID, entry.position, entry.item, entry.updatedAt));
    }
    transaction.commit();
    m_pending.clear();
    // Pending items must outlive a crash: the journal is emptied once none is waiting (what it still
    // holds of the tables is passed over when it is read).
    if (!m_journal || !m_pendingMoves.empty()) return;
    try {
        m_journal->clear();
    } catch (const SystemError&) {
        // The items are in the tables; should the journal outlive a crash, its next open passes
        // over the positions already stored.
    }
}

void OperationStore::finishOperation(const OperationSummary& summary) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    if (!m_database.prepare("SELECT 1 FROM operation WHERE id = ?").bindText(1, summary.id).step()) {
        insertOperationRow(OperationRow{summary.id, summary.createdAt, std::string(summary.actor.kind.raw()),
                                        summary.actor.name, summary.actor.version, summary.planID});
    }
    std::unordered_set<std::int64_t> stored;
    {
        auto query = m_database.prepare("SELECT position FROM operationItem WHERE operationId = ?");
        query.bindText(1, summary.id);
        while (query.step()) stored.insert(query.integer(0));
    }
    for (std::size_t index = 0; index < summary.items.size(); ++index) {
        const auto position = static_cast<std::int64_t>(index);
        if (stored.contains(position)) continue;
        const OperationItem& item = summary.items[index];
        insertItemRow(itemRow(summary.id, position, item, summary.createdAt));
    }
    transaction.commit();
    // Every position of the summary is in the tables now, with what really became of it.
    std::erase_if(m_pendingMoves, [&](const auto& pending) {
        return pending.first.first == summary.id && pending.first.second >= 0 &&
               pending.first.second < static_cast<std::int64_t>(summary.items.size());
    });
}

// ---- the former product's data --------------------------------------------------------------

std::int64_t OperationStore::rebaseStoredPaths(const std::string& from, const std::string& to) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    const std::int64_t length = characterCount(from);
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    m_database
        .prepare(
            "UPDATE operationItem SET storedPath = ? || substr(storedPath, ?)\n"
            "WHERE substr(storedPath, 1, ?) = ?")
        .bindText(1, to)
        .bindInteger(2, length)
        .bindInteger(3, length)
        .bindText(4, from)
        .run();
    const std::int64_t changed = m_database.changes();
    transaction.commit();
    return changed;
}

}  // namespace tidora

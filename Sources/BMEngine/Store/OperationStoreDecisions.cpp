// The history store's decisions, user rules and settings: their migrations, tables and operations.

#include "BMEngine/Store/OperationStore.h"

#include <algorithm>
#include <cctype>

#include "BMCoding/BMCoding.h"
#include "BMCoding/UUID.h"
#include "BMEngine/Store/StoredDate.h"

namespace tidora {

namespace {

// As in "v1", the tables are created only when missing (see there).
void migrateV2Learning(SqliteDatabase& db) {
    // Every decision gets a fresh rowid. operationID may be NULL because record() is given an
    // optional operation. The booleans hold 0 or 1, as record() binds them.
    db.execute(
        "CREATE TABLE IF NOT EXISTS decision ("
        "rowid INTEGER PRIMARY KEY AUTOINCREMENT, "
        "createdAt DATETIME NOT NULL, "
        "patternKey TEXT NOT NULL, "
        "ruleID TEXT NOT NULL, "
        "path TEXT NOT NULL, "
        "positive BOOLEAN NOT NULL, "
        "weight DOUBLE NOT NULL, "
        "isRestore BOOLEAN NOT NULL, "
        "operationID TEXT, "
        "actorKind TEXT NOT NULL)");
    // The path's ON CONFLICT REPLACE clause makes an insert for a path that is already stored
    // delete the older row, and with it the older id, so each path has at most one rule.
    db.execute(
        "CREATE TABLE IF NOT EXISTS preference ("
        "id TEXT NOT NULL PRIMARY KEY, "
        "path TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, "
        "action TEXT NOT NULL, "
        "createdAt DATETIME NOT NULL, "
        "note TEXT)");
}

// One row per setting key ('automation', 'cleaning', 'schedule'). The value is the encoded record,
// replaced as a whole on each save.
void migrateV3Settings(SqliteDatabase& db) {
    db.execute(
        "CREATE TABLE IF NOT EXISTS setting (key TEXT NOT NULL PRIMARY KEY, value BLOB NOT NULL)");
}

// A random UUID's hexadecimal digits, the first 8, in lower case.
std::string newPreferenceID() {
    // Removing the dashes leaves only hexadecimal digits, so the 8 kept below are the UUID's first
    // 8 digits.
    std::string digits = UUID::random().uuidString();
    std::erase(digits, '-');
    digits.resize(8);
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return digits;
}

}  // namespace

// Appended to the list the constructor applies. The identifier is recorded in the database so the
// step runs at most once per file.
void OperationStore::registerLearningMigrations(std::vector<Migration>& migrations) {
    migrations.push_back({"v2-learning", migrateV2Learning});
}

// Same as the learning step: applied once under its identifier, after whatever the list already
// holds.
void OperationStore::registerSettingsMigrations(std::vector<Migration>& migrations) {
    migrations.push_back({"v3-settings", migrateV3Settings});
}

// ---- decisions ------------------------------------------------------------------------------

void OperationStore::record(const std::vector<DecisionEvent>& events,
                            const std::optional<std::string>& operationID, ClientKind actor) {
    // Returns before taking the lock, so an empty list neither flushes the journal nor opens a
    // transaction.
    if (events.empty()) return;
    const std::lock_guard lock(m_mutex);
    // Like every public operation, it first writes the journal's waiting items, so this call sees
    // them in the tables.
    flushPendingItems();
    // Committed only after every insert has run; a throw skips the commit, so no event of the list
    // is stored.
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    for (const DecisionEvent& event : events) {
        // Every event of the call gets the same operationID and actor kind.
        const DecisionRow row{
            .event = event, .operationID = operationID, .actorKind = std::string(actor.raw())};
        m_database
            .prepare(
                "INSERT INTO decision (createdAt, patternKey, ruleID, path, positive, "
                "weight, isRestore, operationID, actorKind) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bindText(1, StoredDate::text(row.event.date))
            .bindText(2, row.event.patternKey)
            .bindText(3, row.event.ruleID)
            .bindText(4, row.event.path)
            .bindInteger(5, row.event.positive ? 1 : 0)
            .bindDouble(6, row.event.weight)
            .bindInteger(7, row.event.isRestore ? 1 : 0)
            .bindOptionalText(8, row.operationID)
            .bindText(9, row.actorKind)
            .run();
    }
    transaction.commit();
}

std::vector<DecisionEvent> OperationStore::decisions(Date since) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    // A read transaction, so every row comes from one consistent state even with writers on other
    // threads.
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::vector<DecisionEvent> events;
    {
        auto query =
            m_database.prepare("SELECT * FROM decision WHERE createdAt >= ? ORDER BY createdAt");
        query.bindText(1, StoredDate::text(since));
        // Column indexes are looked up by name once, before stepping, so the column order of
        // SELECT * does not matter.
        const int createdAt = query.column("createdAt"), patternKey = query.column("patternKey"),
                  ruleID = query.column("ruleID"), path = query.column("path"),
                  positive = query.column("positive"), weight = query.column("weight"),
                  isRestore = query.column("isRestore"), operationID = query.column("operationID"),
                  actorKind = query.column("actorKind");
        while (query.step()) {
            // The whole row is read, but only the event is returned; operationID and actorKind are
            // dropped.
            const DecisionRow row{.event = {.date = StoredDate::read(query, createdAt),
                                            .patternKey = query.text(patternKey),
                                            .ruleID = query.text(ruleID),
                                            .path = query.text(path),
                                            .positive = query.integer(positive) != 0,
                                            .weight = query.real(weight),
                                            .isRestore = query.integer(isRestore) != 0},
                                  .operationID = query.optionalText(operationID),
                                  .actorKind = query.text(actorKind)};
            events.push_back(row.event);
        }
    }
    transaction.commit();
    return events;
}

void OperationStore::forget(const std::string& patternKey) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    m_database.prepare("DELETE FROM decision WHERE patternKey = ?").bindText(1, patternKey).run();
    transaction.commit();
}

// ---- user rules -----------------------------------------------------------------------------

UserPreference OperationStore::PreferenceRow::preference() const {
    // Only the exact text "always" maps to always. "Always", an empty text or any unknown value
    // reads as never.
    const PreferenceAction mapped =
        action == "always" ? PreferenceAction::always : PreferenceAction::never;
    return UserPreference{id, path, mapped, createdAt, note};
}

OperationStore::PreferenceRow OperationStore::readPreferenceRow(const SqliteStatement& query) {
    // Each column is found by name on every call, so it works for any query that selects these
    // columns.
    return PreferenceRow{query.text(query.column("id")), query.text(query.column("path")),
                         query.text(query.column("action")),
                         StoredDate::read(query, query.column("createdAt")),
                         query.optionalText(query.column("note"))};
}

std::vector<UserPreference> OperationStore::preferences() {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::vector<UserPreference> rules;
    {
        // The default collation compares bytes: "B" sorts before "a".
        auto query = m_database.prepare("SELECT * FROM preference ORDER BY path");
        while (query.step()) rules.push_back(readPreferenceRow(query).preference());
    }
    transaction.commit();
    return rules;
}

UserPreference OperationStore::setPreference(const std::string& path, PreferenceAction action,
                                             const std::optional<std::string>& note, Date now) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    // The id and the date are fixed before the transaction begins; createdAt is the caller's now,
    // not a database clock.
    const PreferenceRow inserted{newPreferenceID(), path, std::string(action.raw()), now, note};
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    // The path's conflict clause removes an earlier rule for the same path first.
    m_database
        .prepare(
            "INSERT INTO preference (id, path, action, createdAt, note) "
            "VALUES (?, ?, ?, ?, ?)")
        .bindText(1, inserted.id)
        .bindText(2, inserted.path)
        .bindText(3, inserted.action)
        .bindText(4, StoredDate::text(inserted.createdAt))
        .bindOptionalText(5, inserted.note)
        .run();
    // This fallback is returned if the re-read below finds no row.
    UserPreference stored = inserted.preference();
    {
        // Re-read by the new id, so the caller gets the values as the table holds them, for
        // example the date after it has been stored as text and read back.
        auto query = m_database.prepare("SELECT * FROM preference WHERE id = ?");
        if (query.bindText(1, inserted.id).step()) stored = readPreferenceRow(query).preference();
    }
    transaction.commit();
    return stored;
}

bool OperationStore::removePreference(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    m_database.prepare("DELETE FROM preference WHERE id = ?").bindText(1, id).run();
    // changes() counts the rows of the last statement, so 0 means no rule had this id and the call
    // returns false.
    const bool removed = m_database.changes() > 0;
    transaction.commit();
    return removed;
}

// ---- settings -------------------------------------------------------------------------------
// A value is one JSON object as UTF-8 bytes in a BLOB, dates as seconds since 2001-01-01.

template <class Record>
std::optional<Record> OperationStore::readSetting(const char* sql) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::read);
    std::optional<std::string> bytes;
    {
        auto query = m_database.prepare(sql);
        // Column 0 is the value. A missing key leaves bytes empty, and the function returns
        // nothing.
        if (query.step()) bytes = query.blob(0);
    }
    transaction.commit();
    // Decoding runs after the commit but still under the lock. A value that cannot be decoded
    // throws, and the stored row is left untouched.
    if (!bytes) return std::nullopt;
    return JSONDecoder(DateForm::secondsSinceReferenceDate).decode<Record>(*bytes);
}

// Encodes without the lock, then writes the bytes in one write transaction after flushing the
// journal.
template <class Record>
void OperationStore::writeSetting(const char* sql, const Record& record) {
    // Encoded first: a record that cannot be encoded writes nothing.
    const std::string bytes =
        JSONEncoder(JsonLayout::compact, DateForm::secondsSinceReferenceDate).encode(record);
    // The lock is taken only after encoding, so a slow or failing encode never holds up other
    // callers.
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    // INSERT OR REPLACE on the key makes every save overwrite the key's single row rather than add
    // a second one.
    m_database.prepare(sql).bindBlob(1, bytes).run();
    transaction.commit();
}

// Each setting has its own fixed key; the read and save pairs must use the same key to find each
// other's row.
std::optional<AutomationSettings> OperationStore::automationSettings() {
    return readSetting<AutomationSettings>("SELECT value FROM setting WHERE key = 'automation'");
}

std::optional<CleaningSettings> OperationStore::cleaningSettings() {
    return readSetting<CleaningSettings>("SELECT value FROM setting WHERE key = 'cleaning'");
}

std::optional<ScheduleStatus> OperationStore::scheduleState() {
    return readSetting<ScheduleStatus>("SELECT value FROM setting WHERE key = 'schedule'");
}

void OperationStore::saveAutomationSettings(const AutomationSettings& settings) {
    writeSetting("INSERT OR REPLACE INTO setting (key, value) VALUES ('automation', ?)", settings);
}

void OperationStore::saveCleaningSettings(const CleaningSettings& settings) {
    writeSetting("INSERT OR REPLACE INTO setting (key, value) VALUES ('cleaning', ?)", settings);
}

void OperationStore::saveScheduleState(const ScheduleStatus& state) {
    writeSetting("INSERT OR REPLACE INTO setting (key, value) VALUES ('schedule', ?)", state);
}

}  // namespace tidora

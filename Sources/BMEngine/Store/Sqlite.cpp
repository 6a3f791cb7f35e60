/*
 * Wraps the SQLite C interface for the history store. SqliteDatabase owns one connection and a
 * cache of prepared statements keyed by their exact SQL text. prepare hands out a SqliteStatement
 * that borrows the cached statement, and the statement is reset when that handle ends. Every
 * failing result becomes a SqliteError that carries SQLite's code and message. SqliteTransaction
 * opens a transaction when it is built and rolls it back when it is destroyed, unless commit ran
 * first.
 */
#include "BMEngine/Store/Sqlite.h"

#include <sqlite3.h>

#include <climits>

namespace tidora {

namespace {

// Uses the connection's latest error text when there is a connection, and SQLite's fixed text for
// the code otherwise. Being noreturn lets step end without a return after it.
[[noreturn]] void fail(sqlite3* db, int result) {
    throw SqliteError(result, db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
}

// SQLite takes lengths as int, so anything longer than INT_MAX is refused as SQLITE_TOOBIG before
// the cast can wrap it to a negative length.
int textLength(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw SqliteError(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG));
    return static_cast<int>(text.size());
}

}  // namespace

// ---- SqliteStatement ------------------------------------------------------------------------

SqliteStatement::~SqliteStatement() {
    // A moved-from handle holds no statement. Resetting and unbinding leave the cached statement
    // ready for the next prepare of the same SQL.
    if (m_statement == nullptr) return;
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement) {
    // Only the new handle resets the shared statement when it ends.
    other.m_statement = nullptr;
}

void SqliteStatement::check(int result) const {
    if (result != SQLITE_OK) fail(m_db, result);
}

SqliteStatement& SqliteStatement::bindText(int index, std::string_view text) {
    // An empty view may have no storage; SQLite needs a pointer to store an empty text, not NULL.
    check(sqlite3_bind_text(m_statement, index, text.empty() ? "" : text.data(), textLength(text),
                            SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bindOptionalText(int index,
                                                   const std::optional<std::string>& text) {
    return text ? bindText(index, std::string_view(*text)) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindInteger(int index, std::int64_t value) {
    check(sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(m_statement, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes) {
    check(sqlite3_bind_blob(m_statement, index, bytes.empty() ? "" : bytes.data(),
                            textLength(bytes), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(m_statement, index));
    return *this;
}

// Any result other than a row or the end throws, so a busy or constraint failure never looks like
// an empty result.
bool SqliteStatement::step() {
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail(m_db, result);
}

// Rows that are returned are stepped past and dropped.
void SqliteStatement::run() {
    while (step()) {
    }
}

// Searches the columns in order, so with duplicate names the first one wins.
int SqliteStatement::column(std::string_view name) const {
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        if (const char* found = sqlite3_column_name(m_statement, i);
            found != nullptr && name == found)
            return i;
    }
    throw SqliteError(SQLITE_ERROR, "no such column: " + std::string(name));
}

std::string SqliteStatement::columnName(int column) const {
    const char* name = sqlite3_column_name(m_statement, column);
    return name ? name : "";
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

void SqliteStatement::requireValue(int column) const {
    if (isNull(column))
        throw SqliteError(SQLITE_MISMATCH, "NULL in the required column " + columnName(column));
}

std::string SqliteStatement::text(int column) const {
    requireValue(column);
    // The text is fetched before its byte count, so the count describes the text SQLite converted
    // for this call.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    if (bytes == nullptr) return {};
    return std::string(bytes, static_cast<std::size_t>(size));
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t SqliteStatement::integer(int column) const {
    requireValue(column);
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const {
    requireValue(column);
    return sqlite3_column_double(m_statement, column);
}

// A zero-length blob comes back as a null pointer, which yields an empty string.
std::string SqliteStatement::blob(int column) const {
    requireValue(column);
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    if (bytes == nullptr) return {};
    return std::string(bytes, static_cast<std::size_t>(size));
}

// ---- SqliteDatabase -------------------------------------------------------------------------

void SqliteDatabase::Finalize::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SqliteDatabase::SqliteDatabase(const std::optional<std::string>& path) {
    // The store's own lock serialises the connection, so SQLite's per-connection mutex is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                      SQLITE_OPEN_EXRESCODE | (path ? 0 : SQLITE_OPEN_MEMORY);
    const int result = sqlite3_open_v2(path ? path->c_str() : ":memory:", &m_db, flags, nullptr);
    if (result != SQLITE_OK) {
        // The message is taken before the handle is closed, because SQLite may hand back a handle
        // even when opening fails and closing it frees the text.
        const SqliteError error(result, m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(result));
        sqlite3_close(m_db);
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteDatabase::~SqliteDatabase() {
    // Every cached statement must be finalized before the connection closes; otherwise
    // sqlite3_close refuses with SQLITE_BUSY and leaves the connection open.
    m_statements.clear();
    sqlite3_close(m_db);
}

void SqliteDatabase::execute(std::string_view sql) { prepare(sql).run(); }

// The same SQL text from any caller reaches the same cached statement, so each distinct text is
// compiled once per connection.
SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    auto found = m_statements.find(std::string(sql));
    if (found == m_statements.end()) {
        sqlite3_stmt* statement = nullptr;
        const int result = sqlite3_prepare_v3(m_db, sql.data(), textLength(sql),
                                              SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (result != SQLITE_OK) {
            // Frees whatever the failed prepare may have left behind before the error is thrown.
            sqlite3_finalize(statement);
            fail(m_db, result);
        }
        found = m_statements
                    .emplace(std::string(sql), std::unique_ptr<sqlite3_stmt, Finalize>(statement))
                    .first;
    }
    return SqliteStatement(m_db, found->second.get());
}

std::int64_t SqliteDatabase::changes() const { return sqlite3_changes64(m_db); }

bool SqliteDatabase::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

bool SqliteDatabase::isReadOnly() const { return sqlite3_db_readonly(m_db, "main") == 1; }

bool SqliteDatabase::fileHasMoved() const {
    int moved = 0;
    // SQLite compares the file at its path with the one it holds open; an in-memory database
    // answers that it has no such control.
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

// Uses a separate, uncached preparation and finalizes it before the result is checked, so nothing
// is left behind when it throws.
void SqliteDatabase::compile(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_db, sql.data(), textLength(sql), &statement, nullptr);
    sqlite3_finalize(statement);
    if (result != SQLITE_OK) fail(m_db, result);
}

// ---- SqliteTransaction ----------------------------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDatabase& database, Kind kind) : m_database(database) {
    // For a write, IMMEDIATE takes the write lock at BEGIN. A lock conflict therefore fails here,
    // before any statement of the transaction has run.
    m_database.execute(kind == Kind::write ? "BEGIN IMMEDIATE TRANSACTION"
                                           : "BEGIN DEFERRED TRANSACTION");
}

SqliteTransaction::~SqliteTransaction() {
    if (!m_open) return;
    // A failed statement may already have ended the transaction (a full disk, for one).
    if (!m_database.inTransaction()) return;
    // Rollback only runs while SQLite still reports an open transaction.
    try {
        m_database.execute("ROLLBACK TRANSACTION");
    } catch (const SqliteError&) {
        // Nothing more can be done; SQLite rolls back when the connection closes.
    }
}

void SqliteTransaction::commit() {
    // If COMMIT throws, m_open stays true, so the destructor rolls back whatever SQLite still
    // holds open.
    m_database.execute("COMMIT TRANSACTION");
    m_open = false;
}

}  // namespace tidora

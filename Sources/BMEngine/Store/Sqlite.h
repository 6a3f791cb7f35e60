#pragma once
// A small owner of one SQLite connection and its prepared statements, for the history database.
// Values only ever reach SQL as bound parameters; the SQL texts are constants of the store.
// Not thread-safe: the store serialises every use of a connection behind its own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tidora {

// A failure reported by SQLite, or a stored value that does not fit the record it is read into.
class SqliteError : public std::runtime_error {
public:
    // code is SQLite's extended result code; the text is SQLite's own description.
    SqliteError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }
    // The primary result code (SQLITE_CONSTRAINT for every constraint failure, ...).
    int primaryCode() const { return m_code & 0xff; }

private:
    int m_code;
};

// One use of a prepared statement of a connection. The statement itself stays cached in the
// connection; this handle binds, steps and reads it, and resets it and clears its bindings when it
// ends, so the next use starts clean. Parameter and column indices count as SQLite's do: parameters
// from 1, columns from 0.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    SqliteStatement& bindText(int index, std::string_view text);
    // NULL when absent.
    SqliteStatement& bindOptionalText(int index, const std::optional<std::string>& text);
    SqliteStatement& bindInteger(int index, std::int64_t value);
    SqliteStatement& bindDouble(int index, double value);
    SqliteStatement& bindBlob(int index, std::string_view bytes);
    SqliteStatement& bindNull(int index);

    // Advances to the next row: true when one is ready to read, false when the statement is done.
    // Throws SqliteError.
    bool step();
    // Runs a statement that returns no rows to its end.
    void run();

    // The index of the result column with this name; throws SqliteError when there is none.
    int column(std::string_view name) const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    // The required readers throw SqliteError for NULL, naming the column.
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    // The value's bytes, whatever its storage class.
    std::string blob(int column) const;

private:
    void check(int result) const;
    void requireValue(int column) const;

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

class SqliteDatabase {
public:
    // Opens the file at path, creating it when missing, or a private in-memory database when no
    // path is given. Throws SqliteError when the file cannot be opened. A file that is not a
    // database is only noticed by the first statement that reads it.
    explicit SqliteDatabase(const std::optional<std::string>& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one constant statement that binds nothing (schema, pragmas, transaction control).
    void execute(std::string_view sql);
    // The statement for this SQL text, prepared on first use and kept for the connection's life.
    SqliteStatement prepare(std::string_view sql);
    // Rows changed by the latest INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool inTransaction() const;
    // Whether the connection can only read (SQLite opens a file it may not write read-only).
    bool isReadOnly() const;
    // Whether the file at the path the connection was opened on is no longer the file it holds
    // (deleted or moved away, or another file or a folder put in its place). A connection to such
    // a file can no longer write. False for an in-memory database.
    bool fileHasMoved() const;
    // Compiles the statement against the schema the connection holds, and drops it: throws
    // SqliteError when a table or column it names is missing. Neither runs nor keeps it.
    void compile(std::string_view sql);

private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> m_statements;
};

// A transaction that rolls back unless committed. A read takes SQLite's shared lock at its first
// read; a write takes the write lock at once, so it cannot fail half-way for want of it.
class SqliteTransaction {
public:
    enum class Kind { read, write };

    SqliteTransaction(SqliteDatabase& database, Kind kind);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteDatabase& m_database;
    bool m_open = true;
};

}  // namespace tidora

#pragma once
// Builders and a raw connection for the history store's tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BMEngine/Store/OperationStore.h"
#include "BMEngine/Store/Sqlite.h"
#include "BMEngine/Store/StoredDate.h"
#include "Support/TempDir.h"

namespace tidora::storetest {

inline const ClientInfo cli{ClientKind::cli, "tidora", "0.1.0"};

// A date at whole milliseconds, as the store keeps them.
inline Date at(std::string_view stored) { return *StoredDate::fromText(stored); }

// When the tests' operations begin.
inline const Date started = at("2025-04-01 09:30:00.250");

inline OperationItem item(std::string itemID, ItemAction action = ItemAction::quarantine,
                          ItemStatus status = ItemStatus::done,
                          std::optional<std::string> storedPath = std::nullopt,
                          std::int64_t sizeBytes = 4096,
                          std::optional<std::string> message = std::nullopt) {
    return OperationItem{.itemID = itemID,
                         .path = "/home/me/Library/Caches/" + itemID,
                         .ruleID = "user_caches",
                         .category = CleanCategory::appCaches,
                         .scope = ItemScope::whole,
                         .sizeBytes = sizeBytes,
                         .action = action,
                         .status = status,
                         .message = std::move(message),
                         .storedPath = std::move(storedPath)};
}

// The summary as every read gives it back: recorded, never a dry run, totals from the items.
inline OperationSummary summary(std::string id, Date createdAt, std::vector<OperationItem> items,
                                bool dryRun = false) {
    return OperationSummary::make(std::move(id), createdAt, cli,
                                  "plan-" + std::to_string(items.size()), dryRun, std::move(items));
}

inline OperationSummary asRead(OperationSummary summary) {
    return OperationSummary::make(summary.id, summary.createdAt, summary.actor, summary.planID,
                                  false, std::move(summary.items));
}

// The history database of a temporary home folder, at its real place.
inline std::string databasePath(const testing::TempDir& home) {
    return (home.path() / "Library/Application Support/Tidora/tidora.sqlite").string();
}

// A second connection to a database file, for looking at and changing it behind the store's back.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path) : m_db(path) {
        m_db.execute("PRAGMA foreign_keys = ON");
    }

    void execute(const std::string& sql) { m_db.execute(sql); }
    // The first column of every row, as text ("" for NULL).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        auto query = m_db.prepare(sql);
        while (query.step()) values.push_back(query.isNull(0) ? "" : query.text(0));
        return values;
    }
    std::string value(const std::string& sql) {
        const auto values = column(sql);
        return values.empty() ? "<no row>" : values.front();
    }
    SqliteDatabase& database() { return m_db; }

private:
    SqliteDatabase m_db;
};

// The operation tables of "v1" as the former product made them, under its own bookkeeping table
// ("former_migrations", listing "v1"), with no rows.
inline void createFormerTables(RawDatabase& former) {
    former.execute("CREATE TABLE former_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    former.execute("INSERT INTO former_migrations VALUES ('v1')");
    former.execute(
        "CREATE TABLE operation (id TEXT NOT NULL PRIMARY KEY, createdAt DATETIME NOT NULL, "
        "actorKind TEXT NOT "
        "NULL, actorName TEXT NOT NULL, actorVersion TEXT NOT NULL, planID TEXT NOT NULL)");
    former.execute("CREATE INDEX operation_on_createdAt ON operation(createdAt)");
    former.execute(
        "CREATE TABLE operationItem (rowid INTEGER PRIMARY KEY AUTOINCREMENT, operationId TEXT NOT "
        "NULL "
        "REFERENCES operation(id) ON DELETE CASCADE, position INTEGER NOT NULL, itemID TEXT NOT "
        "NULL, path TEXT "
        "NOT NULL, ruleID TEXT NOT NULL, category TEXT NOT NULL, scope TEXT NOT NULL, sizeBytes "
        "INTEGER NOT NULL, "
        "action TEXT NOT NULL, status TEXT NOT NULL, message TEXT, storedPath TEXT, updatedAt "
        "DATETIME NOT NULL)");
}

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tidora::storetest

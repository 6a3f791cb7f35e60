#pragma once
// The history database: every clean operation with what became of each item, the user's learning
// decisions and rules, and the agent's settings, in one SQLite file ("tidora.sqlite" in the agent's
// data folder). The agent's start-up opens it once and the engine keeps it; the move of the former
// product's data opens one more for a moment.
//
// Items of a running operation are first appended to an item journal beside the database
// ("tidora.sqlite-items"), which outlives a crash of the process, and reach the tables in batches;
// the journal is gone again once the store is released. One live store per file keeps a journal.
//
// Threading: every operation may be called from any thread. They all run one at a time on the one
// connection, in call order; a call blocks until its database work is done. Every write is one
// transaction; every read sees one consistent state. Failures are thrown: SqliteError for the
// database, SystemError for the file system, CodingError or EncodingError for a settings value.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Learning/DecisionEvent.h"
#include "BMEngine/Store/ItemJournal.h"
#include "BMEngine/Store/Sqlite.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/Operation.h"

namespace tidora {

class OperationStore {
public:
    // One named step of the schema, applied at most once per database and recorded there.
    struct Migration {
        std::string identifier;
        // Runs inside the migration's transaction; a throw undoes it.
        std::function<void(SqliteDatabase&)> apply;
    };

    // An item held in the quarantine, with the operation that moved it there and that operation's
    // creation date.
    struct QuarantineEntry {
        std::string operationID;
        Date quarantinedAt;
        OperationItem item;
        friend bool operator==(const QuarantineEntry&, const QuarantineEntry&) = default;
    };
    struct QuarantinedItemEntry {
        std::string operationID;
        OperationItem item;
        friend bool operator==(const QuarantinedItemEntry&, const QuarantinedItemEntry&) = default;
    };

    // An operation being recorded while it runs (beginOperation).
    struct RunningOperation {
        std::string id;
        Date createdAt;
    };

    // Without a path, a private in-memory database that is gone when the store is released. With a
    // path, creates the folders that contain it, opens the file (creating it when missing), applies
    // the missing migrations ("v1", "v2-learning", "v3-settings"; one whose tables are there already
    // is only recorded), and moves into the tables what a store that crashed left in its item
    // journal. A pending item the journal holds without its recordItem becomes a row as the disk
    // shows it: done when something is at its stored path (for an item of scope contents, a folder
    // with at least one entry), else failed with "The clean stopped before this item was moved"
    // and no stored path; for a Trash move that never came, the ".trashinfo" that claimed its name
    // is taken away too. A pending delete becomes done when nothing is left at the path of a whole
    // item, else failed with "Interrupted while deleting: part of it may be gone", keeping the size
    // it was announced with. A pending move to the cloud drive (stored path "cloud:<id>":
    // uploaded, the local copy about to be removed) is settled by its path instead: done when
    // nothing is there, else failed with "Uploaded, but not fully removed: the clean stopped",
    // keeping its stored path. Throws when the folder cannot be created, the file cannot be opened
    // or is not a database, or a migration fails; nothing stays open.
    explicit OperationStore(std::optional<std::string> path = std::nullopt);
    // Writes the items still waiting for a batch; if that fails they stay in the journal for the
    // next open.
    ~OperationStore();
    OperationStore(const OperationStore&) = delete;
    OperationStore& operator=(const OperationStore&) = delete;

    // ---- operations and their items --------------------------------------------------------

    // Stores a finished operation with all its items in one transaction: all or nothing. An id
    // that is already stored fails. Neither dryRun nor the totals are stored.
    void save(const OperationSummary& summary);
    // The newest operations first, at most max(limit, 1), with their items and recomputed totals.
    std::vector<OperationSummary> history(std::int64_t limit);
    // Nothing when there is no operation with this id.
    std::optional<OperationSummary> operation(const std::string& id);
    // Sets status, message (cleared when absent) and updatedAt of every item row of the operation
    // with this item id; none matching is no error. Confirms a recordPendingUpdate of the item.
    void updateItem(const std::string& operationID, const std::string& itemID, ItemStatus status,
                    const std::optional<std::string>& message, Date now);
    // The items with action quarantine and status done of the operations created strictly before
    // the date: oldest operation first, then by position. With `failedMovesInside` (a folder), also
    // the items with action quarantine and status failed whose stored path lies below that folder:
    // a move that failed part-way left entries there, and they must stay reachable.
    std::vector<QuarantineEntry> quarantine(
        Date before, const std::optional<std::string>& failedMovesInside = std::nullopt);
    std::vector<QuarantinedItemEntry> quarantinedItems(
        Date before, const std::optional<std::string>& failedMovesInside = std::nullopt);

    // Whether an item row records a move to the cloud drive of this cloud item (stored path
    // "cloud:<id>") from exactly this path, whatever became of the item since.
    bool recordsCloudMove(const std::string& cloudItemID, const std::string& path);

    // ---- recording an operation while it runs ----------------------------------------------
    // The operation's row first, each item as soon as it is finished, then the final summary, so
    // that a crash in the middle leaves every finished item recorded. history() and operation()
    // show a running operation with the items recorded so far.

    // Stores the operation's row in its own transaction (an id already stored fails).
    RunningOperation beginOperation(std::string id, Date createdAt, const ClientInfo& actor,
                                    std::string planID);
    // Records one finished item at its position in the operation's item list. When the call
    // returns the item survives a crash of the process: it is in the item journal, and the store
    // writes the journal's items into the tables in batches (and before any other operation).
    // Without a journal (an in-memory store, or another live store holding it) a file store writes
    // each item in its own transaction. Throws when the item could not be recorded, or when a
    // batch could not be written; the journal then still holds it for the next batch or open.
    void recordItem(const RunningOperation& operation, std::int64_t position,
                    const OperationItem& item);
    // Announces, right before an item is moved away or deleted, the item as recordItem will record
    // it once the move or delete has succeeded (status done, the stored path it is moved to), so
    // that a crash between the change and recordItem cannot lose it: recordItem for the same
    // position confirms it, and a store opened after a crash settles an unconfirmed one by looking
    // at the disk (see the constructor). Durable like recordItem while the store holds its
    // journal; otherwise it is only remembered. Throws like recordItem.
    void recordPendingItem(const RunningOperation& operation, std::int64_t position,
                           const OperationItem& item);
    // Announces, right before a recorded item is put back (status restored) or its folder detached
    // for the purge (status purged), the item as updateItem will then record it, so that a crash
    // between the change and updateItem cannot leave it listed where it no longer is. A store
    // opened after a crash applies an unconfirmed one when the record still names the stored copy
    // and the disk shows the change made: the copy is gone (for quarantined contents, its folder
    // holds nothing) and, for a restore, something is at the item's path. Durable like
    // recordPendingItem; throws like recordItem.
    void recordPendingUpdate(const std::string& operationID, const OperationItem& item, Date now);
    // Announces, right before a download makes it, a hidden staging entry (a file
    // ".tidora-download-<UUID>" or a folder ".tidora-restore-<UUID>", by its absolute path), so
    // that what a crash leaves of it is removed when a store opens after the crash: exactly the
    // entries so named, never followed through a link. stagingEnded forgets it once the download
    // is over (the entry is then placed or removed). Durable like recordItem; throws like it.
    void recordStaging(const std::string& path);
    void stagingEnded(const std::string& path);

    // Writes the items waiting for a batch, then, in one transaction, every item of the summary
    // whose position is not yet stored (and the operation's row, should it be missing). Items
    // already stored are kept as recorded. The totals are derived from the items on every read,
    // so there is nothing else to store.
    void finishOperation(const OperationSummary& summary);

    // Why an operation could not be recorded now (the file at the path is no longer the one the
    // store opened, a connection that may only read, a folder that takes no rollback journal, a
    // file that is no database or whose tables are not the store's), in SQLite's or the system's
    // words, or for a file no longer at its path what happened and what brings it back; nothing
    // when it could. Cheap: reads the file's header and schema, writes nothing.
    std::optional<std::string> recordingProblem();

    // ---- the former product's data ---------------------------------------------------------

    // Rewrites every stored path that begins with from (exact, case-sensitive) to begin with to
    // instead, keeping exactly one "/" after it. from ends with "/", to does not. Returns the
    // number of item rows changed; one transaction.
    std::int64_t rebaseStoredPaths(const std::string& from, const std::string& to);

    // ---- decisions, user rules and settings ------------------------------------------------

    // Stores all the decisions or, after a failure, none. An empty list writes nothing.
    void record(const std::vector<DecisionEvent>& events,
                const std::optional<std::string>& operationID, ClientKind actor);
    // The decisions dated at or after the date, oldest first.
    std::vector<DecisionEvent> decisions(Date since);
    // Deletes the decisions of exactly this pattern key.
    void forget(const std::string& patternKey);

    // The user's rules by path, in byte order.
    std::vector<UserPreference> preferences();
    // Adds the rule for the path, replacing any rule for exactly the same path (the old id is then
    // gone), and returns it as stored. The path is stored as given.
    UserPreference setPreference(const std::string& path, PreferenceAction action,
                                 const std::optional<std::string>& note, Date now);
    // False when no rule has the id.
    bool removePreference(const std::string& id);

    // Nothing before the first save.
    std::optional<AutomationSettings> automationSettings();
    std::optional<CleaningSettings> cleaningSettings();
    std::optional<ScheduleStatus> scheduleState();
    void saveAutomationSettings(const AutomationSettings& settings);
    void saveCleaningSettings(const CleaningSettings& settings);
    void saveScheduleState(const ScheduleStatus& state);

    // ---- schema ----------------------------------------------------------------------------

    static void registerLearningMigrations(std::vector<Migration>& migrations);
    static void registerSettingsMigrations(std::vector<Migration>& migrations);

    // Items the store takes in one batch transaction from its journal.
    static constexpr std::size_t itemBatchSize = 1024;

private:
    // The rows of the tables; every field is the column of the same name.
    struct OperationRow {
        std::string id;
        Date createdAt;
        std::string actorKind;
        std::string actorName;
        std::string actorVersion;
        std::string planID;
    };
    struct ItemRow {
        std::string operationId;
        std::int64_t position = 0;
        std::string itemID;
        std::string path;
        std::string ruleID;
        std::string category;
        std::string scope;
        std::int64_t sizeBytes = 0;
        std::string action;
        std::string status;
        std::optional<std::string> message;
        std::optional<std::string> storedPath;
        Date updatedAt;

        // Raw values that are none of the enumeration's read as a fixed fallback.
        OperationItem item() const;
    };
    // The event's fields are its columns (its date is createdAt), then who made the decision.
    struct DecisionRow {
        DecisionEvent event;
        std::optional<std::string> operationID;
        std::string actorKind;
    };
    struct PreferenceRow {
        std::string id;
        std::string path;
        std::string action;
        Date createdAt;
        std::optional<std::string> note;

        // Any action text but "always" reads as never.
        UserPreference preference() const;
    };

    struct ItemColumns;
    static ItemRow readItemRow(const SqliteStatement& query, const ItemColumns& columns);
    static ItemRow itemRow(const std::string& operationID, std::int64_t position,
                           const OperationItem& item, Date updatedAt);
    static PreferenceRow readPreferenceRow(const SqliteStatement& query);

    void migrate();
    // The item journal beside the database file ("<path>-items"); only for a file store.
    std::filesystem::path journalPath() const;
    void openJournal();
    void insertOperationRow(const OperationRow& row);
    void insertItemRow(const ItemRow& row);
    // Writes the waiting items in one transaction and empties the journal (unless it holds pending
    // items). Caller holds the lock.
    void flushPendingItems();
    // Opens the journal when the store has a file and no other live store holds it. Caller holds
    // the lock.
    void ensureJournal();
    // Refuses an item of an operation that is not stored. Caller holds the lock.
    void requireOperation(const std::string& operationID);
    // A pending item left by a crash, as the disk shows it now.
    static OperationItem settled(const OperationItem& pending);
    // Applies a pending update left by a crash when the disk shows it made. Caller holds a write
    // transaction.
    void settleUpdate(const JournalEntry& entry);
    // Removes a staging entry a crashed download left, when its name is a staging name.
    static void removeStaging(const std::string& path);
    // Empties the journal once nothing in it is waiting: no batch, no unconfirmed move or update,
    // no staging entry of a running download.
    // Caller holds the lock.
    void clearJournalIfSettled();
    OperationSummary summary(const OperationRow& row);
    std::vector<QuarantineEntry> quarantineEntries(
        Date before, const std::optional<std::string>& failedMovesInside);
    template <class Record>
    std::optional<Record> readSetting(const char* sql);
    template <class Record>
    void writeSetting(const char* sql, const Record& record);

    std::mutex m_mutex;
    // The one serialised connection; used only with m_mutex held.
    SqliteDatabase m_database;
    // The database file's path; absent for an in-memory database.
    const std::optional<std::string> m_path;
    std::unique_ptr<ItemJournal> m_journal;
    // Another live store holds the journal: items go straight into the tables.
    bool m_journalUnavailable = false;
    // Recorded items that are not yet in the tables, in recording order.
    std::vector<JournalEntry> m_pending;
    // Pending items not yet confirmed by recordItem, by operation and position; the journal is kept
    // (not emptied) while there are any.
    std::map<std::pair<std::string, std::int64_t>, JournalEntry> m_pendingMoves;
    // Pending updates not yet confirmed by updateItem, by operation and item id.
    std::set<std::pair<std::string, std::string>> m_pendingUpdates;
    // Staging entries of downloads still running (recordStaging, not yet stagingEnded).
    std::multiset<std::string> m_stagings;
};

}  // namespace tidora

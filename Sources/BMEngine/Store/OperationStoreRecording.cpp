// The history store's recording of operations while they run: the item journal beside the
// database, its items reaching the tables in batches, the moves and updates announced before they
// happen, and what a store opened after a crash makes of the journal it finds.

#include "BMEngine/Store/OperationStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMEngine/Execute/Remover.h"
#include "BMEngine/Store/StoredDate.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"
#include "BMPlatform/Trash.h"

namespace tidora {

namespace {

bool exists(const std::optional<std::string>& path) {
    return path && Directory::entryStatus(*path).has_value();
}

// A folder with at least one entry.
bool holdsEntries(const std::string& path) {
    const auto status = Directory::entryStatus(path);
    std::vector<std::string> names;
    if (status && S_ISDIR(status->st_mode)) Directory::listNames(path, names);
    return !names.empty();
}

// Takes away the ".trashinfo" with which a Trash move claimed its name when the move never came:
// nothing lies at the announced place ("<Trash>/files/<name>") and the record says the entry came
// from the item's path (for a folder's contents, from inside that folder). Any other record stays.
void forgetUnfilledClaim(const OperationItem& pending) {
    const std::string& place = *pending.storedPath;
    const std::string_view files = PathText::parent(place);
    if (PathText::lastComponent(files) != "files") return;
    const Trash trash{std::string(PathText::parent(files))};
    // The record names the entry where the clean reached it: at the item's path (or directly in
    // it) as a canonical path writes it.
    const std::string itemPath = PathText::normalized(pending.path);
    trash.forgetUnfilled(PathText::lastComponent(place), [&](const Trash::Info& record) {
        return pending.scope == ItemScope::contents
                   ? PathText::parent(record.originalPath) == itemPath
                   : record.originalPath == itemPath;
    });
}

}  // namespace

void OperationStore::openJournal() {
    auto journal = ItemJournal::open(journalPath(), ItemJournal::Create::no);
    if (!journal) {
        // Missing: nothing to write; held by another live store: leave it to that store.
        m_journalUnavailable = std::filesystem::exists(journalPath());
        return;
    }
    const std::vector<JournalEntry> entries = journal->entries();
    if (!entries.empty()) {
        // What a crashed store left. Its latest batch may be in the tables already (it died between
        // the commit and emptying the journal), so positions stored already are passed over; an
        // entry whose operation is not stored cannot be placed and is dropped, so that it can never
        // stop a later start. A pending move counts only when no finished item confirmed it, and
        // then as the disk shows it now; so does a pending update, whose row is changed only while
        // it still shows the item where the update would take it from.
        using Place = std::pair<std::string, std::int64_t>;
        std::set<Place> confirmed;
        std::map<Place, std::size_t> lastPending;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const JournalEntry& entry = entries[index];
            const Place place{entry.operationID, entry.position};
            if (entry.kind == JournalEntry::Kind::pendingMove) {
                lastPending[place] = index;
            } else if (entry.kind == JournalEntry::Kind::finished) {
                confirmed.insert(place);
            }
        }
        SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
        std::map<std::string, std::optional<std::unordered_set<std::int64_t>>> stored;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const JournalEntry& entry = entries[index];
            if (entry.kind == JournalEntry::Kind::pendingUpdate) {
                settleUpdate(entry);
                continue;
            }
            if (entry.kind == JournalEntry::Kind::staging) {
                // A download the crash stopped: its partial copy goes; the item it was for stays
                // as recorded (an undo's pending update is settled by the disk), so it can be
                // brought back again.
                removeStaging(entry.item.path);
                continue;
            }
            const Place place{entry.operationID, entry.position};
            const bool pending = entry.kind == JournalEntry::Kind::pendingMove;
            if (pending && (confirmed.contains(place) || lastPending.at(place) != index)) continue;
            auto found = stored.find(entry.operationID);
            if (found == stored.end()) {
                std::optional<std::unordered_set<std::int64_t>> positions;
                auto exists = m_database.prepare("SELECT 1 FROM operation WHERE id = ?");
                if (exists.bindText(1, entry.operationID).step()) {
                    positions.emplace();
                    auto query = m_database.prepare(
                        "SELECT position FROM operationItem WHERE operationId = ?");
                    query.bindText(1, entry.operationID);
                    while (query.step()) positions->insert(query.integer(0));
                }
                found = stored.emplace(entry.operationID, std::move(positions)).first;
            }
            if (!found->second || !found->second->insert(entry.position).second) continue;
            const OperationItem item = pending ? settled(entry.item) : entry.item;
            insertItemRow(itemRow(entry.operationID, entry.position, item, entry.updatedAt));
        }
        transaction.commit();
    }
    journal->clear();
    m_journal = std::move(journal);
}

// ---- recording an operation while it runs -------------------------------------------------

OperationStore::RunningOperation OperationStore::beginOperation(std::string id, Date createdAt,
                                                                const ClientInfo& actor,
                                                                std::string planID) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
    insertOperationRow(OperationRow{id, createdAt, std::string(actor.kind.raw()), actor.name,
                                    actor.version, std::move(planID)});
    transaction.commit();
    return RunningOperation{std::move(id), createdAt};
}

void OperationStore::ensureJournal() {
    if (m_path && !m_journal && !m_journalUnavailable) {
        m_journal = ItemJournal::open(journalPath(), ItemJournal::Create::yes);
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
    JournalEntry entry{operation.id, position, operation.createdAt, item,
                       JournalEntry::Kind::pendingMove};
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
    if (item.action == ItemAction::delete_) {
        // Nothing shows how far a delete went but what is left at the item's place. The announced
        // size stays: it is what the item held when the delete began.
        item.storedPath.reset();
        if (item.scope != ItemScope::contents && !Directory::entryStatus(item.path)) {
            item.status = ItemStatus::done;
            item.message.reset();
        } else {
            item.status = ItemStatus::failed;
            item.message = "Interrupted while deleting: part of it may be gone";
        }
        return item;
    }
    bool present = false;
    if (item.action == ItemAction::trash && item.scope == ItemScope::contents) {
        // Announced with its first entry's place in the Trash; recorded with the folder holding it.
        present = exists(item.storedPath);
        if (present) item.storedPath = std::string(PathText::parent(*item.storedPath));
    } else if (item.scope == ItemScope::contents) {
        // The folder of a contents item is made before its entries move in.
        present = item.storedPath && holdsEntries(*item.storedPath);
    } else {
        present = exists(item.storedPath);
    }
    if (present) {
        item.status = ItemStatus::done;
        item.message.reset();
    } else {
        item.status = ItemStatus::failed;
        item.message = "The clean stopped before this item was moved";
        if (item.action == ItemAction::trash && item.storedPath) forgetUnfilledClaim(pending);
        item.storedPath.reset();
    }
    return item;
}

void OperationStore::recordPendingUpdate(const std::string& operationID, const OperationItem& item,
                                         Date now) {
    const std::lock_guard lock(m_mutex);
    ensureJournal();
    if (m_journal)
        m_journal->append(
            JournalEntry{operationID, 0, now, item, JournalEntry::Kind::pendingUpdate});
    m_pendingUpdates.insert({operationID, item.itemID});
}

void OperationStore::settleUpdate(const JournalEntry& entry) {
    const OperationItem& wanted = entry.item;
    if (!wanted.storedPath) return;
    std::optional<std::pair<std::string, std::optional<std::string>>> recorded;
    {
        auto query = m_database.prepare(
            "SELECT status, storedPath FROM operationItem WHERE operationId = ? AND itemID = ?");
        query.bindText(1, entry.operationID).bindText(2, wanted.itemID);
        if (query.step()) recorded.emplace(query.text(0), query.optionalText(1));
    }
    // Only a record that still shows the copy where the update takes it from is changed.
    if (!recorded || recorded->second != wanted.storedPath ||
        (recorded->first != ItemStatus(ItemStatus::done).raw() &&
         recorded->first != ItemStatus(ItemStatus::failed).raw())) {
        return;
    }
    const std::string& stored = *wanted.storedPath;
    // A cloud copy stays on the drive whatever became of the item here.
    const bool copyLeft =
        wanted.cloudItemID() ? false
        : wanted.scope == ItemScope::contents && wanted.action == ItemAction::quarantine
            ? holdsEntries(stored)
            : exists(stored);
    if (copyLeft) return;
    // Put back: the copy is gone and the item is at its place. Detached: the copy is gone (its
    // folder went to the purge folder, which the purge worker empties).
    if (wanted.status == ItemStatus::restored && !exists(wanted.path)) return;
    if (wanted.status != ItemStatus::restored && wanted.status != ItemStatus::purged) return;
    m_database
        .prepare(
            "UPDATE operationItem SET status = ?, message = NULL, updatedAt = ?\n"
            "WHERE operationId = ? AND itemID = ?")
        .bindText(1, wanted.status.raw())
        .bindText(2, StoredDate::text(entry.updatedAt))
        .bindText(3, entry.operationID)
        .bindText(4, wanted.itemID)
        .run();
}

void OperationStore::recordStaging(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    ensureJournal();
    OperationItem named;
    named.path = path;
    if (m_journal)
        m_journal->append(JournalEntry{{}, 0, Date(), named, JournalEntry::Kind::staging});
    m_stagings.insert(path);
}

void OperationStore::stagingEnded(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_stagings.find(path);
    if (found == m_stagings.end()) return;
    m_stagings.erase(found);
    clearJournalIfSettled();
}

void OperationStore::removeStaging(const std::string& path) {
    const std::string_view name = PathText::lastComponent(path);
    if (!path.starts_with("/") ||
        (!name.starts_with(".tidora-download-") && !name.starts_with(".tidora-restore-"))) {
        return;
    }
    // Reached without following a link, and removed as it is: a link is removed, never followed.
    (void)Remover::remove(path);
}

void OperationStore::recordItem(const RunningOperation& operation, std::int64_t position,
                                const OperationItem& item) {
    const std::lock_guard lock(m_mutex);
    JournalEntry entry{operation.id, position, operation.createdAt, item};
    ensureJournal();
    if (m_path && !m_journal) {
        // Another live store holds the journal: this item gets a transaction of its own.
        SqliteTransaction transaction(m_database, SqliteTransaction::Kind::write);
        insertItemRow(itemRow(entry.operationID, position, item, entry.updatedAt));
        transaction.commit();
        m_pendingMoves.erase({operation.id, position});
        return;
    }
    // An item of an operation that is not stored could never reach the tables and would hold up
    // every later batch: refused here, once per operation.
    if (m_pending.empty() || m_pending.back().operationID != operation.id)
        requireOperation(operation.id);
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
    clearJournalIfSettled();
}

void OperationStore::clearJournalIfSettled() {
    // Pending items must outlive a crash: the journal is emptied once none is waiting (what it still
    // holds of the tables is passed over when it is read).
    if (!m_journal || !m_pending.empty() || !m_pendingMoves.empty() || !m_pendingUpdates.empty() ||
        !m_stagings.empty()) {
        return;
    }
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
    if (!m_database.prepare("SELECT 1 FROM operation WHERE id = ?")
             .bindText(1, summary.id)
             .step()) {
        insertOperationRow(OperationRow{summary.id, summary.createdAt,
                                        std::string(summary.actor.kind.raw()), summary.actor.name,
                                        summary.actor.version, summary.planID});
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

}  // namespace tidora

#pragma once
// The journal of finished items that the history store has not yet written into its tables. The
// store appends each finished item here with a single write, which survives a crash of the process,
// and moves the items into the database in batches; a store opened after a crash moves what the
// journal still holds. One live store holds a journal at a time (an advisory lock on the file).
// Writes are not flushed to the disk itself: a power failure may lose the latest entries, as it may
// lose the file moves that they record.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/Operation.h"

namespace tidora {

// One entry of the journal, with the item's place in its operation and the row's updatedAt.
struct JournalEntry {
    enum class Kind {
        // An item finished, waiting to be written into the tables.
        finished,
        // An item as it will be once the move about to start has succeeded
        // (OperationStore::recordPendingItem).
        pendingMove,
        // A recorded item as it will be once it has been put back or detached for the purge
        // (OperationStore::recordPendingUpdate); the position is not used.
        pendingUpdate,
        // A hidden staging entry a download is about to make (OperationStore::recordStaging): its
        // path is the item's path; nothing else is used.
        staging,
    };

    std::string operationID;
    std::int64_t position = 0;
    Date updatedAt;
    OperationItem item;
    Kind kind = Kind::finished;

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

class ItemJournal {
public:
    enum class Create { no, yes };

    // Opens the journal file and takes its lock. Gives nothing when the file is missing (and create
    // is no) or when another live store holds it. Throws SystemError for other failures.
    static std::unique_ptr<ItemJournal> open(const std::filesystem::path& path, Create create);
    // Releases the lock; the file stays.
    ~ItemJournal();
    ItemJournal(const ItemJournal&) = delete;
    ItemJournal& operator=(const ItemJournal&) = delete;

    // The whole entries in the order they were appended. An entry cut short by a crash, or any
    // damage, ends the list there: what follows it is not read.
    std::vector<JournalEntry> entries() const;
    // Appends one entry; when it cannot be written whole, the journal is left as it was and
    // SystemError is thrown.
    void append(const JournalEntry& entry);
    // Forgets every entry (they are in the tables now).
    void clear();
    // Deletes the file while still holding its lock.
    void remove();

    const std::filesystem::path& path() const { return m_path; }

private:
    ItemJournal(std::filesystem::path path, int fd, std::int64_t size);

    std::filesystem::path m_path;
    int m_fd;
    // Bytes of whole entries; a failed append is cut back to it.
    std::int64_t m_size;
};

}  // namespace tidora

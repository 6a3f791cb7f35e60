#pragma once
// The quarantine as clients see it: what it holds with the dates it goes, chosen items put back,
// chosen or expired items detached for the purge, the purge's progress, and the folders of the
// quarantine the history does not name. Owns the purge worker, which removes detached items on a
// thread of its own and then notes the quarantine folder as changed for disk usage.
//
// Every call may come from any thread. Purges take the engine's lock of stored items (shared with
// restores) from reading the records to writing the last outcome, so that no two of them act on
// the same item.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Clean/Cleaning.h"
#include "BMEngine/Disk/DiskUsageCache.h"
#include "BMEngine/Execute/Checkpoint.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/PurgeWorker.h"
#include "BMEngine/Settings/Settings.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

class Quarantine {
public:
    struct Collaborators {
        // Absent when the history database could not be opened.
        std::shared_ptr<OperationStore> store;
        const Executor& executor;
        const Settings& settings;
        // Puts items back (restore).
        Cleaning& cleaning;
        DiskUsageCache& usage;
        std::function<Date()> clock;
        CheckpointObserver checkpoint;
        // Held by every restore and purge of stored items.
        std::mutex& storedItemsWork;
    };

    // A folder of the quarantine that no stored operation names: its history was lost (a file
    // emptied or deleted while the agent was stopped). Its items cannot be listed, restored or
    // purged, and nothing removes it.
    struct UnrecordedFolder {
        std::string path;
        // Allocated bytes of its files.
        std::int64_t bytes = 0;
        friend bool operator==(const UnrecordedFolder&, const UnrecordedFolder&) = default;
    };

    explicit Quarantine(Collaborators collaborators);
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    // What the quarantine holds, oldest operation first. Throws storage_unavailable.
    std::vector<QuarantinedItem> items() const;
    // Puts the named items back, operation by operation; the quarantine afterwards.
    std::vector<QuarantinedItem> restore(const std::vector<QuarantineReference>& references);
    // Detaches the named items for the purge worker (Docker objects are removed at once); the
    // quarantine afterwards, without them.
    std::vector<QuarantinedItem> purge(const std::vector<QuarantineReference>& references);
    PurgeStatus purgeStatus() const;
    // Detaches the items of operations made before the retention period; how many. Never fails.
    std::int64_t purgeExpired();
    // The operation folders of the quarantine (the purge folder aside) that the history does not
    // name, in name order. Nothing without a history store, or when it cannot be read.
    std::vector<UnrecordedFolder> unrecordedFolders() const;

    PurgeWorker& purgeWorker() { return m_purge; }

private:
    // Settles a quarantined Docker object: removed (purged) or kept in Docker (restored). False
    // for anything else. Throws when its record cannot be updated.
    bool finishDockerQuarantine(const std::string& operationID, const OperationItem& item,
                                OperationStore& store) const;
    // Counts a detached item into the purge's progress.
    void noteDetached(std::int64_t sizeBytes);

    const Collaborators m_with;
    // Last, so that its thread ends before what it calls back goes.
    PurgeWorker m_purge;
};

}  // namespace tidora

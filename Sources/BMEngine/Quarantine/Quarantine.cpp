// The quarantine: listing what it holds with the dates it goes, putting chosen items back,
// detaching chosen or expired items for the purge worker, and the purge's progress.

#include "BMEngine/Quarantine/Quarantine.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMEngine/Scan/DirectorySizer.h"
#include "BMEngine/Store/StoreCalls.h"
#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

// The item as its record reads once it is detached for the purge.
OperationItem purged(OperationItem item) {
    item.status = ItemStatus::purged;
    item.message.reset();
    return item;
}

// Every operation ever stored was made before it.
const Date distantFuture =
    Date::fromMicrosecondsSince1970(std::numeric_limits<std::int64_t>::max());

}  // namespace

Quarantine::Quarantine(Collaborators collaborators)
    : m_with(std::move(collaborators)), m_purge(m_with.executor.purgingRoot(), [this] {
          m_with.usage.noteChanges({m_with.executor.quarantineRoot});
      }) {}

std::vector<QuarantinedItem> Quarantine::items() const {
    const double retention = m_with.settings.quarantineRetention();
    OperationStore& store = StoreCalls::require(m_with.store);
    // Items whose move failed part-way are listed too: their entries lie in the quarantine folder.
    const std::vector<OperationStore::QuarantineEntry> entries = StoreCalls::run(
        [&] { return store.quarantine(distantFuture, m_with.executor.quarantineRoot); });
    std::vector<QuarantinedItem> listed;
    listed.reserve(entries.size());
    for (const OperationStore::QuarantineEntry& entry : entries) {
        listed.push_back(QuarantinedItem{entry.operationID, entry.item.itemID, entry.item.path,
                                         entry.item.category, entry.item.sizeBytes,
                                         entry.quarantinedAt,
                                         entry.quarantinedAt.addingSeconds(retention)});
    }
    return listed;
}

std::vector<QuarantinedItem> Quarantine::restore(
    const std::vector<QuarantineReference>& references) {
    std::map<std::string, std::set<std::string>> byOperation;
    for (const QuarantineReference& reference : references)
        byOperation[reference.operationID].insert(reference.itemID);
    for (const auto& [operationID, itemIDs] : byOperation)
        m_with.cleaning.restore(operationID, itemIDs);
    return items();
}

bool Quarantine::finishDockerQuarantine(const std::string& operationID, const OperationItem& item,
                                        OperationStore& store) const {
    if (!item.storedPath) return false;
    const std::optional<DockerItem> docker = DockerItem::fromStoredPath(*item.storedPath);
    if (!docker) return false;
    const std::optional<std::string> refusal =
        m_with.executor.docker ? m_with.executor.docker->remove(*docker)
                               : std::optional<std::string>("Docker is not available");
    const Date now = m_with.clock();
    if (!refusal) {
        store.updateItem(operationID, item.itemID, ItemStatus::purged, std::nullopt, now);
    } else {
        // The object stays in Docker and leaves the quarantine list.
        store.updateItem(operationID, item.itemID, ItemStatus::restored,
                         "Kept: Docker would not remove it (" + *refusal + ")", now);
    }
    return true;
}

void Quarantine::noteDetached(std::int64_t sizeBytes) {
    m_purge.progress().add(sizeBytes);
    m_purge.noteDetached();
}

std::vector<QuarantinedItem> Quarantine::purge(const std::vector<QuarantineReference>& references) {
    OperationStore& store = StoreCalls::require(m_with.store);
    std::unique_lock work(m_with.storedItemsWork);
    const std::vector<OperationStore::QuarantineEntry> entries = StoreCalls::run(
        [&] { return store.quarantine(distantFuture, m_with.executor.quarantineRoot); });
    const std::unordered_set<QuarantineReference> wanted(references.begin(), references.end());
    try {
        for (const OperationStore::QuarantineEntry& entry : entries) {
            if (!wanted.contains(QuarantineReference{entry.operationID, entry.item.itemID}))
                continue;
            if (StoreCalls::run(
                    [&] { return finishDockerQuarantine(entry.operationID, entry.item, store); }))
                continue;
            StoreCalls::run([&] {
                store.recordPendingUpdate(entry.operationID, purged(entry.item), m_with.clock());
            });
            if (!m_with.executor.detachForPurge(entry.item)) continue;
            m_with.checkpoint(Checkpoint::itemDetached);
            // Counted before its record changes: its files are on their way out either way.
            noteDetached(entry.item.sizeBytes);
            StoreCalls::run([&] {
                store.updateItem(entry.operationID, entry.item.itemID, ItemStatus::purged,
                                 std::nullopt, m_with.clock());
            });
        }
    } catch (...) {
        // What was detached before the failure is still removed.
        m_purge.start();
        throw;
    }
    work.unlock();
    m_purge.start();
    return items();
}

PurgeStatus Quarantine::purgeStatus() const { return m_purge.progress().status(); }

std::int64_t Quarantine::purgeExpired() {
    if (!m_with.store) return 0;
    const Date cutoff = m_with.clock().addingSeconds(-m_with.settings.quarantineRetention());
    std::unique_lock work(m_with.storedItemsWork);
    std::vector<OperationStore::QuarantinedItemEntry> entries;
    try {
        entries = m_with.store->quarantinedItems(cutoff, m_with.executor.quarantineRoot);
    } catch (const std::exception&) {
        return 0;
    }
    std::int64_t detached = 0;
    for (const OperationStore::QuarantinedItemEntry& entry : entries) {
        try {
            if (finishDockerQuarantine(entry.operationID, entry.item, *m_with.store)) continue;
        } catch (const std::exception&) {
            // The timer's purge ignores a record it could not update; the detach below passes over
            // a Docker object.
        }
        try {
            m_with.store->recordPendingUpdate(entry.operationID, purged(entry.item),
                                              m_with.clock());
        } catch (const std::exception&) {
            // Unannounced, a crash right after the detach would leave the item listed: it waits.
            continue;
        }
        if (!m_with.executor.detachForPurge(entry.item)) continue;
        m_with.checkpoint(Checkpoint::itemDetached);
        noteDetached(entry.item.sizeBytes);
        ++detached;
        try {
            m_with.store->updateItem(entry.operationID, entry.item.itemID, ItemStatus::purged,
                                     std::nullopt, m_with.clock());
        } catch (const std::exception&) {
            // Ignored, as every failure of the timer's purge.
        }
    }
    work.unlock();
    m_purge.start();
    return detached;
}

std::vector<Quarantine::UnrecordedFolder> Quarantine::unrecordedFolders() const {
    std::vector<UnrecordedFolder> folders;
    if (!m_with.store) return folders;
    std::vector<std::string> names;
    if (Directory::listNames(m_with.executor.quarantineRoot, names) != 0) return folders;
    std::ranges::sort(names);
    const std::string purging(PathText::lastComponent(m_with.executor.purgingRoot()));
    for (const std::string& name : names) {
        if (name == purging) continue;
        const std::string path = PathText::child(m_with.executor.quarantineRoot, name);
        try {
            if (m_with.store->operation(name)) continue;
        } catch (const std::exception&) {
            // A history that cannot be read is reported as such; nothing is said of its folders.
            return {};
        }
        folders.push_back(UnrecordedFolder{path, DirectorySizer::measure(path, 1).bytes});
    }
    return folders;
}

}  // namespace tidora

// The history store's answer for the cloud service: which item moves to the cloud drive it records.

#include "BMEngine/Store/OperationStore.h"

#include "BMProtocol/CloudConstants.h"

namespace tidora {

bool OperationStore::recordsCloudMove(const std::string& cloudItemID, const std::string& path) {
    const std::lock_guard lock(m_mutex);
    flushPendingItems();
    auto query = m_database.prepare(
        "SELECT 1 FROM operationItem WHERE action = 'cloud' AND storedPath = ? AND path = ? LIMIT "
        "1");
    return query.bindText(1, CloudConstants::storedPath(cloudItemID)).bindText(2, path).step();
}

}  // namespace tidora

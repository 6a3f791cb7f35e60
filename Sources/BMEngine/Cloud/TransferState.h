#pragma once
// The running uploads and downloads of the agent's cloud service, shown in its status. Transfer
// threads update the byte counts while status requests read the newest transfer, so every
// operation takes the object's own lock for a moment and calls nothing while it holds it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/Cloud.h"

namespace tidora {

class TransferState {
public:
    // The startedAt of new transfers; called under the lock, so it must not call back.
    using Clock = std::function<Date()>;

    explicit TransferState(Clock clock = {});

    // A new entry with doneBytes 0; its fresh random id.
    std::string begin(CloudTransfer::Direction direction, std::string name,
                      std::int64_t totalBytes);
    // Sets the entry's doneBytes; an id not in the table changes nothing.
    void update(const std::string& id, std::int64_t doneBytes);
    // The most recently begun transfer still running; none when none runs.
    std::optional<CloudTransfer> current() const;
    // Removes the entry; an id not in the table changes nothing.
    void end(const std::string& id);

private:
    const Clock m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, CloudTransfer> m_transfers;
    // Ids of running transfers, oldest first.
    std::vector<std::string> m_order;
};

}  // namespace tidora

#pragma once
// The live progress of one clean, shared between the executor's loop (which marks items current
// and finished), a cloud upload's progress callback (any thread) and the engine, which answers
// progress requests from snapshots. One lock of its own, never held together with another.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

class CleanTracker {
public:
    // Active from the start; totals count every given item, duplicates included.
    CleanTracker(std::string planID, const std::vector<PlanItem>& items, Date now);

    CleanTracker(const CleanTracker&) = delete;
    CleanTracker& operator=(const CleanTracker&) = delete;

    // The item becomes the current one with 0 bytes done.
    void begin(const std::string& itemID);
    // Bytes done so far of the current item, capped at its planned size; reports for any other
    // item are ignored.
    void advance(const std::string& itemID, std::int64_t bytes);
    // Records the item as finished, adding its planned size whatever its status.
    void finish(const OperationItem& outcome);
    // The clean is over: inactive, no current item; what finished stays.
    void end();
    CleanProgress snapshot() const;

private:
    mutable std::mutex m_lock;
    CleanProgress m_progress;
    // Planned size per item id (the first item's for a repeated id); fixed at creation.
    std::unordered_map<std::string, std::int64_t> m_sizes;
};

}  // namespace tidora

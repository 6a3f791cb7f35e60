#pragma once
// The progress of the background quarantine purge: the engine adds the size of each item it
// detaches, the purge worker adds the bytes the remover frees and marks the end, and purgeStatus
// requests read it. One lock of its own, never held together with another.

#include <cstdint>
#include <mutex>

#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

class PurgeProgress {
public:
    // Whether the worker's removals left anything behind.
    enum class Leftovers { none, some };

    PurgeProgress() = default;
    PurgeProgress(const PurgeProgress&) = delete;
    PurgeProgress& operator=(const PurgeProgress&) = delete;

    // Counts one detached item into the current purge; while idle this starts a fresh count.
    void add(std::int64_t bytes);
    // The worker has started; the totals stay.
    void markActive();
    // Bytes freed so far.
    void advance(std::int64_t bytes);
    // The worker is done. A purge that removed everything shows all of its bytes removed (the
    // remover counts allocated blocks, which may fall short of the planned sizes); one that left
    // files behind keeps the bytes it really freed.
    void finish(Leftovers leftovers = Leftovers::none);
    // totalBytes is never below removedBytes.
    PurgeStatus status() const;

private:
    mutable std::mutex m_lock;
    bool m_active = false;
    std::int64_t m_total = 0;
    std::int64_t m_done = 0;
};

}  // namespace tidora

/*
 * A mutex-guarded byte count for one purge at a time. add starts the count, advance and finish
 * move it, and status reads a consistent snapshot.
 */
#include "BMEngine/Execute/PurgeProgress.h"

#include <algorithm>

#include "BMProtocol/ByteSum.h"

namespace tidora {

void PurgeProgress::add(std::int64_t bytes) {
    std::lock_guard lock(m_lock);
    // The first add after finish starts afresh. For example, a finished 500/500 purge followed by
    // add(200) reads 0 of 200.
    if (!m_active) {
        m_total = 0;
        m_done = 0;
    }
    m_total = addBytes(m_total, bytes);
    m_active = true;
}

void PurgeProgress::markActive() {
    std::lock_guard lock(m_lock);
    m_active = true;
}

void PurgeProgress::advance(std::int64_t bytes) {
    std::lock_guard lock(m_lock);
    m_done = addBytes(m_done, bytes);
}

void PurgeProgress::finish(Leftovers leftovers) {
    std::lock_guard lock(m_lock);
    m_active = false;
    if (leftovers == Leftovers::none) m_done = std::max(m_done, m_total);
}

PurgeStatus PurgeProgress::status() const {
    std::lock_guard lock(m_lock);
    // Reporting the larger value keeps removed bytes from exceeding the total.
    return PurgeStatus{m_active, std::max(m_total, m_done), m_done};
}

}  // namespace tidora

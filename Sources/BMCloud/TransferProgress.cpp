/*
 * Keeps running byte totals under a mutex and reports each new total only after the lock is
 * released, so a callback never runs with it held; SendProgress tallies its own attempt's bytes so
 * that rollback subtracts exactly those from the shared counter.
 */
#include "BMCloud/TransferProgress.h"

namespace tidora {

void ByteCounter::add(std::int64_t delta) {
    std::int64_t total = 0;
    {
        std::lock_guard lock(m_mutex);
        m_total += delta;
        total = m_total;
    }
    report(total);
}

void ByteCounter::set(std::int64_t total) {
    {
        std::lock_guard lock(m_mutex);
        m_total = total;
    }
    report(total);
}

std::int64_t ByteCounter::total() const {
    std::lock_guard lock(m_mutex);
    return m_total;
}

void ByteCounter::report(std::int64_t total) const {
    if (m_report) m_report(total);
}

void SendProgress::didSendBodyData(std::int64_t n) {
    {
        std::lock_guard lock(m_mutex);
        m_sent += n;
    }
    m_counter->add(n);
}

void SendProgress::sentSoFar(std::int64_t cumulative) {
    std::int64_t delta = 0;
    {
        std::lock_guard lock(m_mutex);
        // Cumulative 100 then 250 gives a delta of 150; a repeated or smaller count adds nothing.
        delta = cumulative - m_cumulative;
        m_cumulative = cumulative;
    }
    if (delta > 0) didSendBodyData(delta);
}

void SendProgress::rollback() {
    std::int64_t taken = 0;
    {
        std::lock_guard lock(m_mutex);
        taken = m_sent;
        m_sent = 0;
    }
    if (taken > 0) m_counter->add(-taken);
}

void SendProgress::commit() {
    std::lock_guard lock(m_mutex);
    m_sent = 0;
}

}  // namespace tidora

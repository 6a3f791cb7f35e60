#pragma once
// The byte accounting of the cloud transfers. A ByteCounter holds the running total of one
// transfer (one file upload, one folder upload or restore); SendProgress counts one PUT attempt's
// bytes into it and can take them back when the attempt fails; ReceiveProgress passes a download's
// running total on. The HTTP stack calls them on the threads that run the exchanges, several at
// once; every lock is held for one addition only, two locks are never held together, and reports
// are made with no lock held, so reports from parallel parts may arrive out of order.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tidora {

// Called with a running byte total; from any thread, possibly several at once.
using TransferProgressCallback = std::function<void(std::int64_t total)>;

class ByteCounter {
public:
    explicit ByteCounter(TransferProgressCallback report = {}) : m_report(std::move(report)) {}

    // Changes the total by delta (negative to take bytes back), then reports the new total.
    void add(std::int64_t delta);
    // Sets the total, then reports it (the folder transfers: base + the current file's total).
    void set(std::int64_t total);
    std::int64_t total() const;

private:
    void report(std::int64_t total) const;

    mutable std::mutex m_mutex;
    std::int64_t m_total = 0;
    const TransferProgressCallback m_report;
};

// One PUT attempt of one part; made only over the upload's counter.
class SendProgress {
public:
    explicit SendProgress(std::shared_ptr<ByteCounter> counter) : m_counter(std::move(counter)) {}

    // n more bytes went out: counted here, then into the counter.
    void didSendBodyData(std::int64_t n);
    // The HTTP stack's cumulative count of this attempt, turned into didSendBodyData deltas.
    void sentSoFar(std::int64_t cumulative);
    // The attempt failed: its counted bytes leave the counter's total.
    void rollback();
    // The attempt succeeded: its bytes stay counted.
    void commit();

private:
    std::shared_ptr<ByteCounter> m_counter;
    std::mutex m_mutex;
    std::int64_t m_sent = 0;
    std::int64_t m_cumulative = 0;
};

// One download: passes the total bytes written so far on to the callback, when there is one.
class ReceiveProgress {
public:
    explicit ReceiveProgress(TransferProgressCallback report) : m_report(std::move(report)) {}
    void didWriteData(std::int64_t totalBytesWritten) const {
        if (m_report) m_report(totalBytesWritten);
    }

private:
    TransferProgressCallback m_report;
};

}  // namespace tidora

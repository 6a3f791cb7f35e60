/*
 * One asking job at a time, tracked by m_running, walks the listing offset by offset through
 * m_fetch. It records each page in m_arrived and hands its decoding to a separate worker job.
 * take() either answers from a decoded entry, parks one Answer in m_waiting, or declines. All
 * state lives under m_mutex. Every Answer and every resume() runs after the lock is released,
 * because a stopped pool runs submitted jobs inline on the calling thread. stop() drops everything
 * that arrived and answers a parked take with cancelledFailure().
 */
#include "tdDrive/PageReadAhead.h"

#include <utility>

#include "BMCloud/CloudError.h"

namespace tidora::drive {

std::shared_ptr<PageReadAhead> PageReadAhead::start(std::int64_t offset, Fetch fetch, Decode decode,
                                                    std::shared_ptr<DriveWorkers> workers,
                                                    Cancellation cancellation) {
    // Built through make_shared so that shared_from_this works in resume() and run(); the first
    // request is queued right away.
    auto readAhead =
        std::make_shared<PageReadAhead>(Token{}, offset, std::move(fetch), std::move(decode),
                                        std::move(workers), std::move(cancellation));
    bool resume = false;
    {
        const std::lock_guard lock(readAhead->m_mutex);
        resume = readAhead->resumeLocked();
    }
    if (resume) readAhead->resume();
    return readAhead;
}

PageReadAhead::PageReadAhead(Token, std::int64_t offset, Fetch fetch, Decode decode,
                             std::shared_ptr<DriveWorkers> workers, Cancellation cancellation)
    : m_fetch(std::move(fetch)),
      m_decode(std::move(decode)),
      m_workers(std::move(workers)),
      m_cancellation(std::move(cancellation)),
      m_next(offset) {}

// Keeps at most one asking job: only the caller that flips m_running from false gets true and must
// call resume().
bool PageReadAhead::resumeLocked() {
    if (m_running || m_finished || m_stopped) return false;
    m_running = true;
    return true;
}

void PageReadAhead::resume() {
    m_workers->submit([self = shared_from_this()] { self->run(); });
}

PageReadAhead::Answer PageReadAhead::takeWaitingLocked(std::int64_t offset) {
    // An empty Answer means no take waits for this offset; a take parked for another page stays
    // parked.
    if (!m_waiting || m_waitingOffset != offset) return {};
    return std::exchange(m_waiting, {});
}

void PageReadAhead::run() {
    for (;;) {
        std::int64_t offset = 0;
        {
            const std::lock_guard lock(m_mutex);
            // Pauses once lookahead (2) pages are held untaken; for example, pages at 0 and 50
            // waiting in m_arrived stop the loop until a take removes one and resumeLocked
            // restarts it.
            if (m_stopped || m_arrived.size() >= lookahead) {
                m_running = false;
                return;
            }
            offset = m_next;
        }
        CloudAPI::RawPage raw;
        std::exception_ptr failure;
        try {
            // The request runs without the lock, so takes and decodes go on meanwhile.
            raw = m_fetch(offset, m_cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        Answer waiting;
        bool more = false;
        {
            const std::lock_guard lock(m_mutex);
            // A stop during the request discards its result; stop() has already answered any
            // waiting take.
            if (m_stopped) {
                m_running = false;
                return;
            }
            // A next page that does not start beyond this one would be asked for forever.
            more = !failure && raw.nextOffset && *raw.nextOffset > offset;
            if (more) {
                m_next = *raw.nextOffset;
            } else {
                m_finished = true;
                m_running = false;
            }
            // A failure goes straight to a take waiting for this offset, or is stored as already
            // decoded so a later take gets it at once. A success is stored undecoded, which makes
            // a take park until decodeArrived fills it.
            if (failure) {
                waiting = takeWaitingLocked(offset);
                if (!waiting)
                    m_arrived[offset] = Arrived{.decoded = true, .page = {}, .failure = failure};
            } else {
                m_arrived[offset] = Arrived{};
            }
        }
        // Decoded and answered elsewhere: this job goes on to the next request at once.
        if (waiting) {
            m_workers->submit([waiting = std::move(waiting), failure] { waiting({}, failure); });
        } else if (!failure) {
            m_workers->submit([self = shared_from_this(), offset, raw = std::move(raw)] {
                self->decodeArrived(offset, raw);
            });
        }
        if (!more) return;
    }
}

void PageReadAhead::decodeArrived(std::int64_t offset, const CloudAPI::RawPage& raw) {
    Arrived decoded{.decoded = true, .page = {}, .failure = nullptr};
    try {
        decoded.page = m_decode(raw);
    } catch (...) {
        decoded.failure = std::current_exception();
    }
    Answer waiting;
    bool resume = false;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_arrived.find(offset);
        // Stopped, or dropped by a take of a later page, meanwhile.
        if (m_stopped || found == m_arrived.end()) return;
        // Handing the page straight to the waiting take frees a lookahead slot, so asking may
        // restart.
        waiting = takeWaitingLocked(offset);
        if (waiting) {
            m_arrived.erase(found);
            resume = resumeLocked();
        } else {
            found->second = std::move(decoded);
        }
    }
    if (resume) this->resume();
    // Answered only after the lock is released and after the restart is queued.
    if (waiting) waiting(std::move(decoded.page), decoded.failure);
}

bool PageReadAhead::take(std::int64_t offset, Answer answer) {
    std::unique_lock lock(m_mutex);
    // Only one take may wait at a time; a second take while one waits is refused.
    if (m_stopped || m_waiting) return false;
    // Pages before the one asked for will not be asked for in this listing.
    m_arrived.erase(m_arrived.begin(), m_arrived.lower_bound(offset));
    if (const auto found = m_arrived.find(offset); found != m_arrived.end()) {
        // The page has arrived but is still being decoded, so the take is parked and decodeArrived
        // answers it.
        if (!found->second.decoded) {
            m_waiting = std::move(answer);
            m_waitingOffset = offset;
            return true;
        }
        Arrived arrived = std::move(found->second);
        m_arrived.erase(found);
        const bool resume = resumeLocked();
        lock.unlock();
        if (resume) this->resume();
        answer(std::move(arrived.page), arrived.failure);
        return true;
    }
    // A page not yet arrived is accepted only if it is the next one to be asked for. For example,
    // after a page with nextOffset 100, take(100) parks and take(200) returns false.
    if (m_finished || offset != m_next) return false;
    m_waiting = std::move(answer);
    m_waitingOffset = offset;
    // Restarts the asking job if it had paused on the lookahead limit.
    const bool resume = resumeLocked();
    lock.unlock();
    if (resume) this->resume();
    return true;
}

std::exception_ptr PageReadAhead::cancelledFailure() {
    return std::make_exception_ptr(CloudError::network("The transfer was cancelled"));
}

void PageReadAhead::stop() {
    Answer waiting;
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_arrived.clear();
        waiting = std::exchange(m_waiting, {});
    }
    if (waiting) {
        // Given on a worker, or inline on this thread when the pool has already stopped.
        m_workers->submit([waiting = std::move(waiting)] { waiting({}, cancelledFailure()); });
    }
}

}  // namespace tidora::drive

#include "tdDrive/PageReadAhead.h"

#include <utility>

#include "BMCloud/CloudError.h"

namespace tidora::drive {

std::shared_ptr<PageReadAhead> PageReadAhead::start(std::int64_t offset, Fetch fetch,
                                                    std::shared_ptr<DriveWorkers> workers,
                                                    Cancellation cancellation) {
    auto readAhead = std::make_shared<PageReadAhead>(Token{}, offset, std::move(fetch), std::move(workers),
                                                     std::move(cancellation));
    const std::lock_guard lock(readAhead->m_mutex);
    readAhead->resumeLocked();
    return readAhead;
}

PageReadAhead::PageReadAhead(Token, std::int64_t offset, Fetch fetch, std::shared_ptr<DriveWorkers> workers,
                             Cancellation cancellation)
    : m_fetch(std::move(fetch)),
      m_workers(std::move(workers)),
      m_cancellation(std::move(cancellation)),
      m_next(offset) {}

void PageReadAhead::resumeLocked() {
    if (m_running || m_finished || m_stopped) return;
    m_running = true;
    m_workers->submit([self = shared_from_this()] { self->run(); });
}

void PageReadAhead::run() {
    for (;;) {
        std::int64_t offset = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped || m_arrived.size() >= lookahead) {
                m_running = false;
                return;
            }
            offset = m_next;
        }
        Arrived arrived;
        try {
            arrived.page = m_fetch(offset, m_cancellation);
        } catch (...) {
            arrived.failure = std::current_exception();
        }
        Answer waiting;
        bool more = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped) {
                m_running = false;
                return;
            }
            // A next page that does not start beyond this one would be asked for forever.
            more = !arrived.failure && arrived.page.nextOffset && *arrived.page.nextOffset > offset;
            if (more) {
                m_next = *arrived.page.nextOffset;
            } else {
                m_finished = true;
                m_running = false;
            }
            if (m_waiting) {
                waiting = std::exchange(m_waiting, {});
            } else {
                m_arrived.emplace(offset, std::move(arrived));
            }
        }
        // Decoded and taken in elsewhere: this job goes on to the next request at once.
        if (waiting) {
            m_workers->submit([waiting = std::move(waiting), arrived = std::move(arrived)]() mutable {
                waiting(std::move(arrived.page), arrived.failure);
            });
        }
        if (!more) return;
    }
}

bool PageReadAhead::take(std::int64_t offset, Answer answer) {
    std::unique_lock lock(m_mutex);
    if (m_stopped || m_waiting) return false;
    // Pages before the one asked for will not be asked for in this listing.
    m_arrived.erase(m_arrived.begin(), m_arrived.lower_bound(offset));
    if (const auto found = m_arrived.find(offset); found != m_arrived.end()) {
        Arrived arrived = std::move(found->second);
        m_arrived.erase(found);
        resumeLocked();
        lock.unlock();
        answer(std::move(arrived.page), arrived.failure);
        return true;
    }
    if (m_finished || offset != m_next) return false;
    m_waiting = std::move(answer);
    resumeLocked();
    return true;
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
        m_workers->submit([waiting = std::move(waiting)] {
            waiting({}, std::make_exception_ptr(CloudError::network("The transfer was cancelled")));
        });
    }
}

}  // namespace tidora::drive

/*
 * Keeps the book of extension calls that are still waiting for an answer. open gives each call a
 * number and a deadline one patience away, and touch and moves of the progress count push that
 * deadline on. complete removes a call, while expire gives up every call past its deadline and
 * runs its onGiveUp. Call is the handle a caller holds, forwarding to its book by number.
 */
#include "FileProvider/Host/CallBook.h"

#include <utility>
#include <vector>

namespace tidora::FileProvider {

bool Call::complete() { return m_book->complete(m_number, m_description); }

void Call::touch() { m_book->touch(m_number); }

void Call::setProgress(ProgressPointer progress) {
    m_book->setProgress(m_number, std::move(progress));
}

CallBook::CallBook(const TimerClock& clock, const Logger& logger, Duration patience)
    : m_clock(clock), m_logger(logger), m_patience(patience) {}

// Each progress handler captures this book, so every handler still set is cleared before the book
// is gone. The map is swapped out under the lock and the handlers are cleared after it is
// released, because a running handler calls touch, which takes the lock.
CallBook::~CallBook() {
    std::map<std::uint64_t, Entry> open;
    {
        const std::lock_guard lock(m_mutex);
        open.swap(m_open);
    }
    for (auto& [number, entry] : open) {
        if (entry.progress) entry.progress->setCompletedUnitCountHandler(nullptr);
    }
}

std::shared_ptr<Call> CallBook::open(std::string description, std::function<void()> onGiveUp) {
    auto call = std::make_shared<Call>();
    const std::lock_guard lock(m_mutex);
    call->m_book = this;
    call->m_number = m_next++;
    // The description is copied here before it is moved into the entry below.
    call->m_description = description;
    m_open.emplace(call->m_number, Entry{std::move(description), nullptr,
                                         m_clock.now() + m_patience, std::move(onGiveUp)});
    return call;
}

bool CallBook::complete(std::uint64_t number, const std::string& description) {
    {
        std::unique_lock lock(m_mutex);
        if (const auto found = m_open.find(number); found != m_open.end()) {
            const ProgressPointer progress = std::move(found->second.progress);
            m_open.erase(found);
            lock.unlock();
            // Outside the book's lock: the progress's handler takes it.
            if (progress) progress->setCompletedUnitCountHandler(nullptr);
            // false means a second answer, or an answer after expire gave the call up.
            return true;
        }
    }
    m_logger.log(Logger::Level::fault,
                 "The extension answered " + description +
                     " again (or after it was given up); the answer is dropped");
    return false;
}

void CallBook::touch(std::uint64_t number) {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_open.find(number); found != m_open.end()) {
        found->second.deadline = m_clock.now() + m_patience;
    }
}

void CallBook::setProgress(std::uint64_t number, ProgressPointer progress) {
    if (!progress) return;
    // Each move of the count is progress, and the patience runs from it. The handler is set before
    // the call is looked up, so that whoever removes the call (here, its completion or its giving
    // up) also clears the handler, and no handler outlives its call.
    progress->setCompletedUnitCountHandler([this, number] { touch(number); });
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_open.find(number); found != m_open.end()) {
            found->second.progress = std::move(progress);
            return;
        }
    }
    progress->setCompletedUnitCountHandler(nullptr);
}

std::optional<CallBook::TimePoint> CallBook::expire() {
    std::vector<Entry> givenUp;
    std::optional<TimePoint> next;
    {
        const std::lock_guard lock(m_mutex);
        const TimePoint now = m_clock.now();
        for (auto it = m_open.begin(); it != m_open.end();) {
            Entry& entry = it->second;
            // A deadline equal to now counts as passed. With patience of 30 s and open deadlines
            // at now−1 s and now+10 s, the first call is given up and now+10 s is returned as the
            // next check; a book with nothing open returns nothing.
            if (entry.deadline <= now) {
                givenUp.push_back(std::move(entry));
                it = m_open.erase(it);
                continue;
            }
            if (!next || entry.deadline < *next) next = entry.deadline;
            ++it;
        }
    }
    // Logging, cancelling and onGiveUp all run after the lock is released, so a handler or an
    // onGiveUp that calls back into the book does not deadlock on the mutex.
    for (Entry& entry : givenUp) {
        m_logger.error(
            "No answer from the extension to " + entry.description + " for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_patience).count()) +
            " s; given up");
        if (entry.progress) {
            entry.progress->setCompletedUnitCountHandler(nullptr);
            entry.progress->cancel();
        }
        entry.onGiveUp();
    }
    return next;
}

}  // namespace tidora::FileProvider

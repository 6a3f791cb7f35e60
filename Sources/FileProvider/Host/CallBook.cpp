#include "FileProvider/Host/CallBook.h"

#include <utility>
#include <vector>

namespace tidora::FileProvider {

bool Call::complete() { return m_book->complete(m_number, m_description); }

void Call::touch() { m_book->touch(m_number); }

void Call::setProgress(ProgressPointer progress) { m_book->setProgress(m_number, std::move(progress)); }

CallBook::CallBook(const TimerClock& clock, const Logger& logger, Duration patience)
    : m_clock(clock), m_logger(logger), m_patience(patience) {}

std::shared_ptr<Call> CallBook::open(std::string description, std::function<void()> onGiveUp) {
    auto call = std::make_shared<Call>();
    const std::lock_guard lock(m_mutex);
    call->m_book = this;
    call->m_number = m_next++;
    call->m_description = description;
    m_open.emplace(call->m_number,
                   Entry{std::move(description), nullptr, 0, m_clock.now() + m_patience, std::move(onGiveUp)});
    return call;
}

bool CallBook::complete(std::uint64_t number, const std::string& description) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_open.erase(number) == 1) return true;
    }
    m_logger.log(Logger::Level::fault, "The extension answered " + description + " again (or after it was given up); the answer is dropped");
    return false;
}

void CallBook::touch(std::uint64_t number) {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_open.find(number); found != m_open.end()) {
        found->second.deadline = m_clock.now() + m_patience;
    }
}

void CallBook::setProgress(std::uint64_t number, ProgressPointer progress) {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_open.find(number); found != m_open.end() && progress) {
        found->second.lastCompleted = progress->completedUnitCount();
        found->second.progress = std::move(progress);
    }
}

std::optional<CallBook::TimePoint> CallBook::expire() {
    std::vector<Entry> givenUp;
    std::optional<TimePoint> next;
    {
        const std::lock_guard lock(m_mutex);
        const TimePoint now = m_clock.now();
        for (auto it = m_open.begin(); it != m_open.end();) {
            Entry& entry = it->second;
            if (entry.deadline <= now && entry.progress) {
                // A progress that moved since the last look is a call still at work.
                const std::int64_t completed = entry.progress->completedUnitCount();
                if (completed != entry.lastCompleted) {
                    entry.lastCompleted = completed;
                    entry.deadline = now + m_patience;
                }
            }
            if (entry.deadline <= now) {
                givenUp.push_back(std::move(entry));
                it = m_open.erase(it);
                continue;
            }
            if (!next || entry.deadline < *next) next = entry.deadline;
            ++it;
        }
    }
    for (Entry& entry : givenUp) {
        m_logger.error("No answer from the extension to " + entry.description + " for " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_patience).count()) +
                       " s; given up");
        if (entry.progress) entry.progress->cancel();
        entry.onGiveUp();
    }
    return next;
}

std::size_t CallBook::openCalls() const {
    const std::lock_guard lock(m_mutex);
    return m_open.size();
}

}  // namespace tidora::FileProvider

#pragma once
// Saves of one settings record held by the agent, one after the other: each waits for the saves
// before it, then builds its record from the value the agent answered last, so that two quick
// changes never send a record that drops the other's change. Main thread only.

#include <functional>
#include <memory>
#include <utility>

#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

template <class Record>
class SaveQueue {
public:
    using Send = std::function<Task<Record>(Record record)>;

    // `current` is the model's copy of the record; it must outlive the queue.
    explicit SaveQueue(Observable<Record>& current) : m_current(current) {}

    // Once the saves queued before have ended: applies `change` to a copy of the current record,
    // sends it and stores the record the agent answers. Throws the send's failure, leaving the
    // current record as it was.
    Task<void> save(std::function<void(Record&)> change, Send send) {
        const auto previous = std::exchange(m_last, std::make_shared<Latch>());
        const auto mine = m_last;
        if (previous) co_await previous->wait();
        try {
            Record copy = m_current.get();
            change(copy);
            Record stored = co_await send(std::move(copy));
            m_current.set(std::move(stored));
        } catch (...) {
            mine->open();
            throw;
        }
        mine->open();
    }

private:
    Observable<Record>& m_current;
    std::shared_ptr<Latch> m_last;
};

}  // namespace tidora::app

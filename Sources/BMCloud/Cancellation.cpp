/*
 * Each Cancellation points at a shared State whose flag, guarded by its mutex, only ever goes from
 * false to true. cancel() sets it, wakes every sleepFor waiting on that state, then cancels each
 * child that is still alive.
 */
#include "BMCloud/Cancellation.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tidora {

struct Cancellation::State {
    std::mutex mutex;
    std::condition_variable woken;
    bool cancelled = false;
    std::vector<std::weak_ptr<State>> children;
};

Cancellation Cancellation::make() { return Cancellation(std::make_shared<State>()); }

Cancellation Cancellation::child() const {
    auto state = std::make_shared<State>();
    if (!m_state) return Cancellation(state);
    std::lock_guard lock(m_state->mutex);
    state->cancelled = m_state->cancelled;
    // Dead children are pruned each time a new child is added, so a long-lived parent's list stays
    // bounded by its living children.
    std::erase_if(m_state->children,
                  [](const std::weak_ptr<State>& child) { return child.expired(); });
    m_state->children.push_back(state);
    return Cancellation(state);
}

void Cancellation::cancel() const {
    if (!m_state) return;
    std::vector<std::weak_ptr<State>> children;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled) return;
        m_state->cancelled = true;
        // The children are copied so that they are cancelled after this lock is released, so a
        // parent's mutex is never held while a child's is taken.
        children = m_state->children;
    }
    m_state->woken.notify_all();
    for (const auto& weak : children) {
        if (auto child = weak.lock()) Cancellation(std::move(child)).cancel();
    }
}

bool Cancellation::isCancelled() const {
    if (!m_state) return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

bool Cancellation::sleepFor(std::chrono::milliseconds duration) const {
    if (!m_state) {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, duration, [] { return false; });
        return true;
    }
    std::unique_lock lock(m_state->mutex);
    return !m_state->woken.wait_for(lock, duration, [&] { return m_state->cancelled; });
}

}  // namespace tidora

/*
 * Runs blocking work on detached threads and resumes the awaiting coroutine on the main thread
 * through the executor's mailbox.
 */
#include "TidoraAppCore/Background.h"

#include <thread>

namespace tidora::app {

void ThreadBackground::start(std::function<void()> work) { std::thread(std::move(work)).detach(); }

struct BackgroundAwaiter::State {
    std::coroutine_handle<> handle;
    bool pending = true;
};

BackgroundAwaiter::~BackgroundAwaiter() {
    // Destroyed while waiting: the result, when it comes, finds nobody to resume.
    if (m_state) m_state->pending = false;
}

void BackgroundAwaiter::start(std::coroutine_handle<> awaiting, const TaskContext& context) {
    m_state = std::make_shared<State>();
    m_state->handle = awaiting;
    // The worker gets only a weak reference to State. If the awaiter is gone first, either lock
    // fails or pending is false, and the handle is never resumed.
    m_background.start([work = std::move(m_work), mailbox = context.executor->mailbox(),
                        weak = std::weak_ptr<State>(m_state)]() mutable {
        work();
        mailbox->post([weak] {
            const auto state = weak.lock();
            if (!state || !state->pending) return;
            state->pending = false;
            state->handle.resume();
        });
    });
}

}  // namespace tidora::app

#pragma once
// Blocking work kept off the main thread: agent calls, the login item's systemctl, the desktop's
// opener, the password check. The work runs elsewhere and its result comes back to the awaiting
// task on the main thread, through the executor's mailbox.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class Background {
public:
    virtual ~Background() = default;
    // Runs `work` away from the calling thread, without waiting for it. `work` must not throw.
    virtual void start(std::function<void()> work) = 0;
};

// A detached thread for each piece of work: nothing ever waits for one, so quitting never waits
// for a slow agent or a hung program.
class ThreadBackground final : public Background {
public:
    void start(std::function<void()> work) override;
};

// Resumes the awaiting task on the main thread once `work` has run in the background. The work
// must not touch anything of the main thread's; it may outlive the awaiting task.
class BackgroundAwaiter {
public:
    BackgroundAwaiter(Background& background, std::function<void()> work)
        : m_background(background), m_work(std::move(work)) {}
    BackgroundAwaiter(BackgroundAwaiter&&) = default;
    ~BackgroundAwaiter();

    bool await_ready() noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting) {
        start(awaiting, awaiting.promise().context);
    }
    void await_resume() noexcept { m_state.reset(); }

    struct State;

private:
    void start(std::coroutine_handle<> awaiting, const TaskContext& context);

    Background& m_background;
    std::function<void()> m_work;
    std::shared_ptr<State> m_state;
};

// The result of `work()`, computed in the background; its exception is rethrown in the awaiting task.
template <class Work>
auto offMain(Background& background, Work work) -> Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    struct Box {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    // The job is made before the wait, not inside its expression: GCC 12 frees captures of frame
    // variables made within a co_await operand too early.
    auto box = std::make_shared<Box>();
    std::function<void()> job = [box, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                box->value.emplace(work());
            }
        } catch (...) {
            box->error = std::current_exception();
        }
    };
    co_await BackgroundAwaiter(background, std::move(job));
    if (box->error) std::rethrow_exception(box->error);
    if constexpr (!std::is_void_v<Result>) co_return std::move(*box->value);
}

}  // namespace tidora::app

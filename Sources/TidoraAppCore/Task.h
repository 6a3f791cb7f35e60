#pragma once
// The application's asynchronous operations as C++20 coroutines on the main thread. A Task<T> is
// lazy: it starts when a coroutine awaits it and then runs within the awaiting task's context (its
// executor and its cancellation). A task nobody awaits is started as a root with
// MainExecutor::spawn, which keeps it until it ends.
//
// Cancellation is cooperative, as screens need it: cancelling a root marks it and every task it
// awaits, wakes the waits that asked to end early (Wake::early), and lets a coroutine ask
// `co_await cancelled()`. An agent call already sent still completes and its answer is still
// delivered; nothing is torn down mid-way.
//
// Main thread only, except where a function says otherwise.
//
// GCC 12 miscompiles some coroutine forms, so this code keeps to others: await into a named
// variable, never inside a condition or a larger expression; name a lambda before passing it to
// an awaited call, never write it inside the co_await.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tidora::app {

class MainExecutor;

// Whether a root task was asked to stop, and who wants to hear of it.
class CancelState {
public:
    bool cancelled() const { return m_cancelled; }
    // Marks the task cancelled and runs every registered wake-up once.
    void cancel();
    // A wake-up for a wait that ends early on cancellation; the key forgets it.
    std::uint64_t onCancel(std::function<void()> wake);
    void forget(std::uint64_t key);

private:
    bool m_cancelled = false;
    std::uint64_t m_nextKey = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_wakes;
};

// What every task of one root shares.
struct TaskContext {
    MainExecutor* executor = nullptr;
    std::shared_ptr<CancelState> cancel;
};

template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
    TaskContext context;
    // The coroutine awaiting this one; none for a root.
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    // A root's sequence number in its executor; 0 for an awaited task.
    std::uint64_t rootID = 0;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> finished) noexcept {
            PromiseBase& promise = finished.promise();
            if (promise.continuation) return promise.continuation;
            finishRoot(promise, finished);
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    // Hands an ended root back to its executor, which destroys its frame.
    static void finishRoot(PromiseBase& promise, std::coroutine_handle<> frame) noexcept;
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T take() {
        if (exception) std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (exception) std::rethrow_exception(exception);
    }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle) : m_handle(handle) {}
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (m_handle) m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (m_handle) m_handle.destroy();
    }

    struct Awaiter {
        Handle handle;
        bool await_ready() noexcept { return false; }
        template <class AwaitingPromise>
        std::coroutine_handle<> await_suspend(
            std::coroutine_handle<AwaitingPromise> awaiting) noexcept {
            handle.promise().context = awaiting.promise().context;
            handle.promise().continuation = awaiting;
            return handle;
        }
        T await_resume() { return handle.promise().take(); }
    };

    // Starts the task in the awaiting coroutine's context and resumes that one with its result
    // (or its exception) when it ends.
    Awaiter operator co_await() && noexcept { return Awaiter{m_handle}; }

    // Gives up ownership of the frame (to the executor that runs it as a root).
    Handle release() noexcept { return std::exchange(m_handle, {}); }

private:
    Handle m_handle;
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace detail

// `co_await cancelled()`: whether the awaiting task's root was cancelled.
struct CancelledQuery {
    bool value = false;
    bool await_ready() noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
        const auto& cancel = awaiting.promise().context.cancel;
        value = cancel && cancel->cancelled();
        return false;
    }
    bool await_resume() noexcept { return value; }
};
inline CancelledQuery cancelled() { return {}; }

// How a wait takes its task's cancellation.
enum class Wake {
    // The wait lasts its whole time, cancelled or not (loops that must keep their pace).
    onTime,
    // The wait ends at once when the task is or becomes cancelled.
    early,
};

// `co_await sleepFor(d)`: resumes on the main thread once `d` has passed on the executor's clock.
// True when the whole time passed, false when cancellation cut it short (Wake::early only).
class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::steady_clock::duration delay, Wake wake)
        : m_delay(delay), m_wake(wake) {}
    SleepAwaiter(SleepAwaiter&&) = default;
    ~SleepAwaiter();

    bool await_ready() noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting) {
        start(awaiting, awaiting.promise().context);
    }
    bool await_resume();

    struct State;

private:
    void start(std::coroutine_handle<> awaiting, const TaskContext& context);

    std::chrono::steady_clock::duration m_delay;
    Wake m_wake;
    std::shared_ptr<State> m_state;
};

inline SleepAwaiter sleepFor(std::chrono::steady_clock::duration delay, Wake wake = Wake::onTime) {
    return SleepAwaiter(delay, wake);
}

// A one-time event that tasks can wait for: `co_await latch.wait()` resumes (on the main thread,
// through the executor) once open() has been called, or at once when it already has been.
class Latch {
public:
    void open();
    bool isOpen() const { return m_open; }

    class Awaiter {
    public:
        explicit Awaiter(Latch& latch) : m_latch(latch) {}
        ~Awaiter();
        bool await_ready() noexcept { return m_latch.m_open; }
        template <class Promise>
        void await_suspend(std::coroutine_handle<Promise> awaiting) {
            add(awaiting, awaiting.promise().context);
        }
        void await_resume() noexcept {}

    private:
        void add(std::coroutine_handle<> awaiting, const TaskContext& context);

        Latch& m_latch;
        std::shared_ptr<bool> m_alive;
    };
    Awaiter wait() { return Awaiter(*this); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        MainExecutor* executor;
        std::weak_ptr<bool> alive;
    };
    bool m_open = false;
    std::vector<Waiter> m_waiters;
};

}  // namespace tidora::app

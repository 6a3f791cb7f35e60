#pragma once
// The application's main thread as the models see it: work posted to run there in order, work that
// runs after a delay on the executor's clock, the clock itself, and the root tasks it keeps until
// they end. The Qt application drives one over its event loop (QtMainExecutor), the tests over a
// virtual clock (ManualExecutor), the end-to-end driver over a plain loop (RunLoopExecutor).
//
// Threads: post() through the mailbox is safe from any thread (worker threads deliver their
// results that way); everything else is for the main thread.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "TidoraAppCore/Task.h"

namespace tidora::app {

// Where work for the main thread waits. Safe from any thread; holders may outlive the executor:
// once it has closed, posts are dropped.
class Mailbox {
public:
    // `wake` is called (under the mailbox's lock) after each post, to get the main thread to drain.
    explicit Mailbox(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // False (and the work dropped) once closed.
    bool post(std::function<void()> work);
    std::deque<std::function<void()>> take();
    bool empty() const;
    void close();

private:
    mutable std::mutex m_mutex;
    std::function<void()> m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_closed = false;
};

// A root task as its spawner sees it: whether it has ended, and a way to cancel it. Copies share
// the task; dropping every copy changes nothing.
class TaskHandle {
public:
    TaskHandle() = default;
    TaskHandle(std::shared_ptr<CancelState> cancel, std::shared_ptr<bool> done)
        : m_cancel(std::move(cancel)), m_done(std::move(done)) {}

    void cancel() const {
        if (m_cancel) m_cancel->cancel();
    }
    bool isDone() const { return !m_done || *m_done; }

private:
    std::shared_ptr<CancelState> m_cancel;
    std::shared_ptr<bool> m_done;
};

// A task bound to the life of its owner (a screen, a window): cancelled when this is destroyed.
class ScopedTask {
public:
    ScopedTask() = default;
    explicit ScopedTask(TaskHandle handle) : m_handle(std::move(handle)) {}
    ScopedTask(ScopedTask&&) = default;
    ScopedTask& operator=(ScopedTask&& other) noexcept {
        m_handle.cancel();
        m_handle = std::move(other.m_handle);
        other.m_handle = {};
        return *this;
    }
    ~ScopedTask() { m_handle.cancel(); }

    const TaskHandle& handle() const { return m_handle; }

private:
    TaskHandle m_handle;
};

class MainExecutor {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;

    virtual ~MainExecutor();
    MainExecutor(const MainExecutor&) = delete;
    MainExecutor& operator=(const MainExecutor&) = delete;

    // Runs `work` on the main thread after what was posted before it. Safe from any thread.
    void post(std::function<void()> work) { m_mailbox->post(std::move(work)); }
    // The mailbox behind post(), for threads that may outlive the executor.
    const std::shared_ptr<Mailbox>& mailbox() const { return m_mailbox; }

    // Runs `work` on the main thread once `delay` has passed on this executor's clock.
    virtual void postAfter(Duration delay, std::function<void()> work) = 0;
    virtual TimePoint now() const = 0;

    // Starts `task` as a root, on a later turn of the main thread; the executor keeps it until it
    // ends. An exception that escapes it is logged.
    TaskHandle spawn(Task<void> task);
    // Roots that have not ended yet.
    std::size_t liveTasks() const { return m_roots.size(); }

    // Closes the mailbox and destroys every root that has not ended, where it waits: nothing of
    // theirs runs again. The application calls it on quit, before its models go; derived
    // executors call it first in their destructors.
    void shutdown();

protected:
    explicit MainExecutor(std::function<void()> wake)
        : m_mailbox(std::make_shared<Mailbox>(std::move(wake))) {}

    // Runs what the mailbox holds now; returns how many items ran.
    std::size_t drainMailbox();

private:
    friend struct detail::PromiseBase;
    struct Root {
        std::coroutine_handle<> frame;
        std::shared_ptr<bool> done;
    };
    void finishRoot(std::uint64_t id);

    std::shared_ptr<Mailbox> m_mailbox;
    std::map<std::uint64_t, Root> m_roots;
    std::uint64_t m_nextRoot = 1;
};

// An executor on a virtual clock that moves only when the test says so: posted work runs in
// runUntilIdle(), delayed work when advance() reaches its time. Nothing runs on its own.
class ManualExecutor final : public MainExecutor {
public:
    ManualExecutor();
    ~ManualExecutor() override;

    void postAfter(Duration delay, std::function<void()> work) override;
    TimePoint now() const override { return m_now; }

    // Runs posted work, and what it posts, until none is left. Returns how many items ran.
    std::size_t runUntilIdle();
    // Moves the clock forward by `by`, running each delayed item when the clock reaches its time
    // (in time order, then in the order posted) and everything posted meanwhile.
    void advance(Duration by);
    // Delayed items not yet run.
    std::size_t pendingTimers() const { return m_timers.size(); }

private:
    TimePoint m_now{};
    std::uint64_t m_sequence = 0;
    std::multimap<std::pair<TimePoint, std::uint64_t>, std::function<void()>> m_timers;
};

// An executor on the steady clock that runs on the thread that calls run(); for programs without
// an event loop of their own.
class RunLoopExecutor final : public MainExecutor {
public:
    RunLoopExecutor();
    ~RunLoopExecutor() override;

    void postAfter(Duration delay, std::function<void()> work) override;
    TimePoint now() const override { return Clock::now(); }

    // Runs posted and delayed work on the calling thread until `task` has ended.
    void runUntilDone(const TaskHandle& task);

private:
    struct Wakeup {
        std::mutex mutex;
        std::condition_variable changed;
        bool posted = false;
    };
    explicit RunLoopExecutor(std::shared_ptr<Wakeup> wakeup);

    std::shared_ptr<Wakeup> m_wakeup;
    std::uint64_t m_sequence = 0;
    std::multimap<std::pair<TimePoint, std::uint64_t>, std::function<void()>> m_timers;
};

}  // namespace tidora::app

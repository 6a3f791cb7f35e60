/*
 * Runs the main-thread side of the application's tasks. Any thread may post closures into a locked
 * Mailbox, and an executor drains them in order. spawn keeps each root coroutine in a map by id
 * until the promise's end hook logs any escaped exception and has the executor erase, mark done
 * and destroy it. CancelState, SleepAwaiter and Latch resume waiting coroutines by posting, and
 * use weak references so a wait destroyed first is never resumed. ManualExecutor runs timers on a
 * virtual clock moved by advance(). RunLoopExecutor sleeps on a condition variable until a post or
 * the next timer.
 */
#include "TidoraAppCore/MainExecutor.h"

#include <exception>
#include <string>
#include <vector>

#include "BMPlatform/Logger.h"
#include "BMProtocol/BMConstants.h"

namespace tidora::app {

// ---- Mailbox

bool Mailbox::post(std::function<void()> work) {
    const std::lock_guard lock(m_mutex);
    // A closed mailbox refuses work, so posts from threads that outlive the executor are dropped
    // instead of queued.
    if (m_closed) return false;
    m_work.push_back(std::move(work));
    if (m_wake) m_wake();
    return true;
}

std::deque<std::function<void()>> Mailbox::take() {
    const std::lock_guard lock(m_mutex);
    // The whole queue is swapped out, so work posted while these items run waits for the next
    // take.
    return std::exchange(m_work, {});
}

bool Mailbox::empty() const {
    const std::lock_guard lock(m_mutex);
    return m_work.empty();
}

void Mailbox::close() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        // Closing and emptying happen in one locked step, so no post can slip in between them.
        dropped = std::exchange(m_work, {});
    }
    // The dropped work is destroyed outside the lock: it may hold the last reference to things
    // whose destructors post.
}

// ---- MainExecutor

MainExecutor::~MainExecutor() { shutdown(); }

TaskHandle MainExecutor::spawn(Task<void> task) {
    // The executor owns the frame from here on. The context is set before the first resume, so the
    // task starts with this executor and its cancel state.
    const auto frame = task.release();
    const std::uint64_t id = m_nextRoot++;
    auto cancel = std::make_shared<CancelState>();
    auto done = std::make_shared<bool>(false);
    frame.promise().context = TaskContext{this, cancel};
    frame.promise().rootID = id;
    m_roots.emplace(id, Root{frame, done});
    // The first resume is posted, so the task starts on a later turn. It looks the root up by id
    // so that a root already ended or destroyed is not resumed.
    post([this, id] {
        const auto found = m_roots.find(id);
        if (found != m_roots.end()) found->second.frame.resume();
    });
    return TaskHandle(std::move(cancel), std::move(done));
}

void MainExecutor::finishRoot(std::uint64_t id) {
    const auto found = m_roots.find(id);
    if (found == m_roots.end()) return;
    // The root is copied before its map entry is erased, so its frame and done flag stay usable
    // afterwards.
    Root root = found->second;
    m_roots.erase(found);
    *root.done = true;
    root.frame.destroy();
}

void MainExecutor::shutdown() {
    m_mailbox->close();
    // Destroying a root destroys the tasks it awaits; their waits see that and never resume.
    while (!m_roots.empty()) {
        // Each root is removed before its frame is destroyed, and the loop restarts from begin().
        // The map is therefore never iterated while a destruction runs.
        const auto first = m_roots.begin();
        Root root = first->second;
        m_roots.erase(first);
        *root.done = true;
        root.frame.destroy();
    }
}

std::size_t MainExecutor::drainMailbox() {
    std::size_t ran = 0;
    // take() is called once, so work posted by these items runs in a later drain and is not
    // counted here.
    for (auto& work : m_mailbox->take()) {
        work();
        ++ran;
    }
    return ran;
}

void detail::PromiseBase::finishRoot(PromiseBase& promise, std::coroutine_handle<>) noexcept {
    // An escaped exception is only logged, not rethrown: with std::exception's message, or as
    // unknown for anything else.
    if (promise.exception) {
        try {
            std::rethrow_exception(promise.exception);
        } catch (const std::exception& e) {
            Logger(std::string(BMConstants::logSubsystem), "app")
                .error(std::string("A task ended with an error: ") + e.what());
        } catch (...) {
            Logger(std::string(BMConstants::logSubsystem), "app")
                .error("A task ended with an unknown error");
        }
    }
    // This runs only when the promise has an executor; the executor ignores an id it no longer
    // holds.
    if (promise.context.executor) promise.context.executor->finishRoot(promise.rootID);
}

// ---- CancelState

void CancelState::cancel() {
    // Cancelling twice does nothing, so each wake runs at most once.
    if (m_cancelled) return;
    m_cancelled = true;
    // The wakes are moved out before being called, so a wake that registers or forgets does not
    // change the list being walked.
    auto wakes = std::exchange(m_wakes, {});
    for (auto& [key, wake] : wakes) wake();
}

std::uint64_t CancelState::onCancel(std::function<void()> wake) {
    const std::uint64_t key = m_nextKey++;
    m_wakes.emplace_back(key, std::move(wake));
    return key;
}

void CancelState::forget(std::uint64_t key) {
    // Forgetting an unknown or already-run key is a no-op.
    std::erase_if(m_wakes, [key](const auto& entry) { return entry.first == key; });
}

// ---- SleepAwaiter

struct SleepAwaiter::State {
    std::coroutine_handle<> handle;
    // Cleared by whichever comes first, the timer or the cancel wake, or by the awaiter's
    // destructor; later wakes then do nothing.
    bool pending = true;
    bool cutShort = false;
    std::shared_ptr<CancelState> cancel;
    std::uint64_t cancelKey = 0;
};

SleepAwaiter::~SleepAwaiter() {
    if (!m_state) return;
    // Destroyed while waiting (its task was destroyed): the timer and the wake-up find it gone.
    m_state->pending = false;
    if (m_state->cancel && m_state->cancelKey != 0) m_state->cancel->forget(m_state->cancelKey);
}

void SleepAwaiter::start(std::coroutine_handle<> awaiting, const TaskContext& context) {
    m_state = std::make_shared<State>();
    m_state->handle = awaiting;
    // The callbacks hold only a weak reference, so they do not keep the state alive after the
    // awaiter is gone.
    const std::weak_ptr<State> weak = m_state;
    const auto resume = [weak](bool cutShort) {
        const auto state = weak.lock();
        // The first wake wins. pending is cleared before resuming, so the other wake, arriving
        // later, returns.
        if (!state || !state->pending) return;
        state->pending = false;
        state->cutShort = cutShort;
        state->handle.resume();
    };
    MainExecutor& executor = *context.executor;
    // Only an early-waking sleep whose task has a cancel state listens for cancellation.
    if (m_wake == Wake::early && context.cancel) {
        // When the task is already cancelled, the sleep is cut short on the next turn and no timer
        // is armed.
        if (context.cancel->cancelled()) {
            executor.post([resume] { resume(true); });
            return;
        }
        m_state->cancel = context.cancel;
        // The cancel wake posts its resume instead of resuming directly, so the task never resumes
        // inside cancel() itself.
        m_state->cancelKey = context.cancel->onCancel(
            [&executor, resume] { executor.post([resume] { resume(true); }); });
    }
    executor.postAfter(m_delay, [resume] { resume(false); });
}

bool SleepAwaiter::await_resume() {
    // The result is true when the full delay passed and false when the sleep was cut short.
    // Resetting the state afterwards makes the destructor do nothing.
    const bool whole = !m_state->cutShort;
    if (m_state->cancel && m_state->cancelKey != 0) m_state->cancel->forget(m_state->cancelKey);
    m_state.reset();
    return whole;
}

// ---- Latch

void Latch::open() {
    // The latch opens once. Each waiter is resumed through its own executor, and only if its
    // awaiter still exists, which alive shows.
    if (m_open) return;
    m_open = true;
    for (const Waiter& waiter : std::exchange(m_waiters, {})) {
        waiter.executor->post([handle = waiter.handle, alive = waiter.alive] {
            if (alive.lock()) handle.resume();
        });
    }
}

Latch::Awaiter::~Awaiter() = default;

void Latch::Awaiter::add(std::coroutine_handle<> awaiting, const TaskContext& context) {
    // A new alive flag is made per wait. When the awaiter is destroyed the flag goes with it, and
    // open() skips that waiter.
    m_alive = std::make_shared<bool>(true);
    m_latch.m_waiters.push_back(Waiter{awaiting, context.executor, m_alive});
}

// ---- ManualExecutor

ManualExecutor::ManualExecutor() : MainExecutor(nullptr) {}

ManualExecutor::~ManualExecutor() { shutdown(); }

void ManualExecutor::postAfter(Duration delay, std::function<void()> work) {
    // A negative delay counts as zero, so the item is due at the current virtual time.
    if (delay < Duration::zero()) delay = Duration::zero();
    // Keyed by (time, sequence), so items due at the same time run in the order posted.
    m_timers.emplace(std::pair{m_now + delay, m_sequence++}, std::move(work));
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t ran = 0;
    for (;;) {
        // Each pass drains the mailbox, then runs at most one due timer. The loop ends on the
        // first pass that ran nothing.
        std::size_t step = drainMailbox();
        // Delayed work whose time has come (a delay of zero is due at once).
        if (!m_timers.empty() && m_timers.begin()->first.first <= m_now) {
            auto work = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            work();
            ++step;
        }
        if (step == 0) return ran;
        ran += step;
    }
}

void ManualExecutor::advance(Duration by) {
    // From 0s, advance(10s) with timers at 3s and 7s sets the clock to 3s and runs, then to 7s and
    // runs, then finishes at 10s. std::max keeps the clock from moving back for items already
    // overdue.
    const TimePoint end = m_now + by;
    runUntilIdle();
    while (!m_timers.empty() && m_timers.begin()->first.first <= end) {
        m_now = std::max(m_now, m_timers.begin()->first.first);
        runUntilIdle();
    }
    m_now = end;
    runUntilIdle();
}

// ---- RunLoopExecutor

RunLoopExecutor::RunLoopExecutor() : RunLoopExecutor(std::make_shared<Wakeup>()) {}

// The wake-up is called under the mailbox's lock and takes only its own; the loop never holds its
// own lock while it looks into the mailbox.
RunLoopExecutor::RunLoopExecutor(std::shared_ptr<Wakeup> wakeup)
    : MainExecutor([wakeup] {
          // The wake sets posted under the wakeup lock, so a waiting runUntilDone sees it through
          // its wait predicate.
          const std::lock_guard lock(wakeup->mutex);
          wakeup->posted = true;
          wakeup->changed.notify_one();
      }),
      m_wakeup(std::move(wakeup)) {}

RunLoopExecutor::~RunLoopExecutor() { shutdown(); }

void RunLoopExecutor::postAfter(Duration delay, std::function<void()> work) {
    // Delays are measured from the steady clock's current time, clamped at zero.
    m_timers.emplace(std::pair{now() + std::max(delay, Duration::zero()), m_sequence++},
                     std::move(work));
}

void RunLoopExecutor::runUntilDone(const TaskHandle& task) {
    while (!task.isDone()) {
        {
            const std::lock_guard lock(m_wakeup->mutex);
            // posted is cleared before the mailbox is checked, so a post that arrives after the
            // check leaves it true and the wait below returns at once.
            m_wakeup->posted = false;
        }
        // After any posted work, or after a due timer, the loop starts over so the done check and
        // the mailbox come first.
        if (drainMailbox() > 0) continue;
        if (!m_timers.empty() && m_timers.begin()->first.first <= now()) {
            auto work = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            work();
            continue;
        }
        std::unique_lock lock(m_wakeup->mutex);
        // Without timers the loop waits only for a post; otherwise it also wakes at the earliest
        // timer's time and checks again.
        if (m_timers.empty()) {
            m_wakeup->changed.wait(lock, [&] { return m_wakeup->posted; });
        } else {
            m_wakeup->changed.wait_until(lock, m_timers.begin()->first.first,
                                         [&] { return m_wakeup->posted; });
        }
    }
}

}  // namespace tidora::app

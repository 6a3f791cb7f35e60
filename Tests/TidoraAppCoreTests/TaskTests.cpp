/*
 * Exercises the app's coroutine runtime. Tasks run on a ManualExecutor whose virtual clock moves
 * only through advance. sleepFor reports whether its wait ran whole, and cancellation shows
 * through cancelled() or an early wake. Latch releases its waiters, offMain hands work to a
 * Background and resumes with its value or exception, and Observable notifies subscribers only on
 * real changes. The helpers answerAfter and addUp chain awaited tasks and log what happened, so
 * the tests can read the order of events.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/InlineBackground.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {
namespace {

using namespace std::chrono_literals;

// Logs "slept" when the wait ran its full length or "cut" when it was woken early, then returns
// value.
Task<int> answerAfter(std::chrono::milliseconds delay, int value, std::vector<std::string>& log) {
    const bool whole = co_await sleepFor(delay);
    log.push_back(whole ? "slept" : "cut");
    co_return value;
}

Task<void> addUp(std::vector<std::string>& log, int& total) {
    const int a = co_await answerAfter(100ms, 1, log);
    const int b = co_await answerAfter(200ms, 2, log);
    total = a + b;
}

// set and update return whether the value changed. Equal writes neither notify nor bump the
// revision, so the single real change gives told 1 and revision 1.
TEST(Observable, TellsOnlyRealChanges) {
    Observable<std::string> value("a");
    int told = 0;
    const Subscription subscription = value.observe([&] { ++told; });
    EXPECT_FALSE(value.set("a"));
    EXPECT_TRUE(value.set("b"));
    EXPECT_FALSE(value.update([](std::string& text) { text = "b"; }));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(value.revision(), 1u);
}

// told ends at 2: scoped sees set(1) and kept sees set(2). killer resets second during the same
// emit, so the +100 is never added. kept is reset after value is gone.
TEST(Observable, SubscriptionEndsWithItsOwnerAndMayOutliveTheValue) {
    int told = 0;
    Subscription kept;
    {
        Observable<int> value(0);
        {
            const Subscription scoped = value.observe([&] { ++told; });
            value.set(1);
        }
        kept = value.observe([&] { ++told; });
        // A slot that ends a later one during the emit: the ended one is not called.
        Subscription second;
        const Subscription killer = value.observe([&] { second.reset(); });
        second = value.observe([&] { told += 100; });
        value.set(2);
    }
    kept.reset();
    EXPECT_EQ(told, 2);
}

// spawn only queues the task, and runUntilIdle carries it to its first sleep. The 100ms wait ends
// at 100ms, not 99. The second wait ends 200ms later, giving a total of 1+2=3, after which no
// tasks are left.
TEST(MainExecutor, AwaitedTasksRunInOrderOnTheVirtualClock) {
    ManualExecutor executor;
    std::vector<std::string> log;
    int total = 0;
    const TaskHandle handle = executor.spawn(addUp(log, total));
    EXPECT_TRUE(log.empty()) << "a spawned task starts on a later turn";
    executor.runUntilIdle();
    executor.advance(99ms);
    EXPECT_TRUE(log.empty());
    executor.advance(1ms);
    EXPECT_EQ(log, std::vector<std::string>{"slept"});
    executor.advance(200ms);
    EXPECT_EQ(total, 3);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(executor.liveTasks(), 0u);
}

Task<void> cancellable(std::vector<std::string>& log) {
    const int value = co_await answerAfter(1000ms, 7, log);
    const bool wasCancelled = co_await cancelled();
    log.push_back(wasCancelled ? "cancelled " + std::to_string(value) : "done");
}

Task<void> earlyWait(std::vector<std::string>& log) {
    const bool whole = co_await sleepFor(1000ms, Wake::early);
    log.push_back(whole ? "whole" : "early");
}

// Cancellation does not cut the plain sleep: it still logs "slept" at 1000ms and only then sees
// cancelled() return true. The Wake::early sleep wakes at once with whole false.
TEST(MainExecutor, CancellationCutsOnlyEarlyWaits) {
    ManualExecutor executor;
    std::vector<std::string> log;
    const TaskHandle onTime = executor.spawn(cancellable(log));
    const TaskHandle early = executor.spawn(earlyWait(log));
    executor.runUntilIdle();
    onTime.cancel();
    early.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"early"});
    executor.advance(1000ms);
    EXPECT_EQ(log, (std::vector<std::string>{"early", "slept", "cancelled 7"}));
}

// shutdown destroys the suspended frame. Advancing the clock afterwards resumes nothing, so the
// log stays empty.
TEST(MainExecutor, ShutdownDestroysWaitingTasksWithoutRunningThem) {
    std::vector<std::string> log;
    {
        ManualExecutor executor;
        ScopedTask scoped(executor.spawn(cancellable(log)));
        executor.runUntilIdle();
        EXPECT_EQ(executor.liveTasks(), 1u);
        executor.shutdown();
        EXPECT_EQ(executor.liveTasks(), 0u);
        executor.advance(2000ms);
    }
    EXPECT_TRUE(log.empty());
}

// Throws after a suspension, so the exception leaves a resumed coroutine rather than the first
// run.
Task<void> throwing() {
    co_await sleepFor(1ms);
    throw std::runtime_error("boom");
}

Task<void> catching(std::string& caught) {
    try {
        co_await throwing();
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
}

TEST(MainExecutor, ExceptionsReachTheAwaitingTask) {
    ManualExecutor executor;
    std::string caught;
    executor.spawn(catching(caught));
    executor.advance(1ms);
    EXPECT_EQ(caught, "boom");
}

Task<void> waitFor(Latch& latch, int& woken) {
    co_await latch.wait();
    ++woken;
}

// open wakes both waiters once. A wait that starts after the latch is open passes straight
// through.
TEST(Latch, WakesEveryWaiterOnceAndLetsLaterOnesThrough) {
    ManualExecutor executor;
    Latch latch;
    int woken = 0;
    executor.spawn(waitFor(latch, woken));
    executor.spawn(waitFor(latch, woken));
    executor.runUntilIdle();
    EXPECT_EQ(woken, 0);
    latch.open();
    executor.runUntilIdle();
    EXPECT_EQ(woken, 2);
    executor.spawn(waitFor(latch, woken));
    executor.runUntilIdle();
    EXPECT_EQ(woken, 3);
}

// The first offMain yields 42. The second throws, and the exception is rethrown at its co_await,
// so result holds the message rather than "42".
Task<void> inBackground(Background& background, std::string& result) {
    try {
        const auto answer = [] { return 41 + 1; };
        const auto failure = [] { throw std::runtime_error("failed there"); };
        const int value = co_await offMain(background, answer);
        co_await offMain(background, failure);
        result = std::to_string(value);
    } catch (const std::runtime_error& error) {
        result = error.what();
    }
}

TEST(Background, ResultsAndErrorsComeBackThroughTheMailbox) {
    ManualExecutor executor;
    testing::InlineBackground background;
    std::string result;
    executor.spawn(inBackground(background, result));
    executor.runUntilIdle();
    // InlineBackground counts each job it starts, so both offMain calls reached it.
    EXPECT_EQ(background.started, 2);
    EXPECT_EQ(result, "failed there");
}

}  // namespace
}  // namespace tidora::app

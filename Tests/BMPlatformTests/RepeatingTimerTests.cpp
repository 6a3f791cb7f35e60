#include "BMPlatform/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BMPlatform/SerialQueue.h"
#include "Support/ManualTimerClock.h"

namespace tidora {
namespace {

using namespace std::chrono_literals;
using testing::ManualTimerClock;

// Counts runs of a timer's work and lets the test wait for a number of them.
class Runs {
public:
    void add() {
        const std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    // Whether `count` runs happened; gives up after a minute, so that a fault fails the test
    // rather than hanging it.
    bool reach(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_count >= count; });
    }
    int count() {
        const std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(RepeatingTimerThreads, FiresAfterTheFirstDelayThenEveryInterval) {
    ManualTimerClock clock;
    Runs runs;
    RepeatingTimer timer(clock, 2s, 10s, [&] { runs.add(); });

    clock.advance(1999ms);
    clock.waitForSleeper();
    EXPECT_EQ(timer.fires(), 0u);

    clock.advance(1ms);  // 2 s
    ASSERT_TRUE(runs.reach(1));
    clock.advance(9s);  // 11 s: the second fire is due at 12 s
    clock.waitForSleeper();
    EXPECT_EQ(timer.fires(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(runs.reach(2));
    clock.advance(10s);
    ASSERT_TRUE(runs.reach(3));
}

TEST(RepeatingTimerThreads, MissedFiresFoldIntoOne) {
    ManualTimerClock clock;
    Runs runs;
    RepeatingTimer timer(clock, 1s, 10s, [&] { runs.add(); });
    clock.advance(1h);  // as after a long sleep of the machine
    ASSERT_TRUE(runs.reach(1));
    clock.waitForSleeper();
    EXPECT_EQ(timer.fires(), 1u);
}

TEST(RepeatingTimerThreads, ASlowRunOverlapsTheNextFire) {
    ManualTimerClock clock;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    Runs started;
    Runs finished;
    RepeatingTimer timer(clock, 1s, 1s, [&] {
        started.add();
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        finished.add();
    });
    clock.advance(1s);
    ASSERT_TRUE(started.reach(1));
    clock.advance(1s);
    ASSERT_TRUE(started.reach(2));  // while the first run still waits
    EXPECT_EQ(finished.count(), 0);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(finished.reach(2));
}

TEST(RepeatingTimerThreads, StopWaitsForRunningWorkAndEndsTheFires) {
    ManualTimerClock clock;
    std::atomic<bool> finished = false;
    Runs started;
    // The run goes on until the stop has ended the timer's sleep, and only then finishes.
    RepeatingTimer timer(clock, 1s, 1s, [&] {
        started.add();
        clock.waitForStoppedSleep();
        finished = true;
    });
    clock.advance(1s);
    ASSERT_TRUE(started.reach(1));
    timer.stop();
    EXPECT_TRUE(finished);
    clock.advance(10s);
    EXPECT_EQ(timer.fires(), 1u);
}

TEST(RepeatingTimerThreads, TheSystemClockFiresAndStopsPromptly) {
    Runs runs;
    RepeatingTimer timer(TimerClock::system(), 10ms, 10ms, [&] { runs.add(); });
    ASSERT_TRUE(runs.reach(3));
    // A stop that did not end the sleep would keep this timer for an hour.
    auto idle = std::make_shared<RepeatingTimer>(TimerClock::system(), 1h, 1h, [] {});
    auto stopped = std::async(std::launch::async, [idle] { idle->stop(); });
    EXPECT_EQ(stopped.wait_for(60s), std::future_status::ready);
}

TEST(SerialQueueThreads, RunsWorkOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    Runs done;
    {
        SerialQueue queue;
        for (int i = 0; i < 20; ++i) {
            queue.post([&, i] {
                if (++running > 1) overlapped = true;
                order.push_back(i);
                --running;
                done.add();
            });
        }
        ASSERT_TRUE(done.reach(20));
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace tidora

#pragma once
// What the engine's test folders share: a clock the test moves, a gate one thread waits at until
// another opens it, the end of a background scan, and a plain plan item.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "BMCoding/Date.h"
#include "BMEngine/Scan/ScanJobs.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/ScanProgress.h"

namespace tidora::testing {

// Every "now" of a unit under test; safe to read from any thread.
class FakeClock {
public:
    // A whole second, as the history database keeps dates to the millisecond.
    FakeClock()
        : m_micros(static_cast<std::int64_t>(std::floor(Date::now().secondsSince1970())) *
                   1'000'000) {}

    Date now() const {
        {
            const std::lock_guard lock(m_mutex);
            ++m_reads;
        }
        m_read.notify_all();
        return Date::fromMicrosecondsSince1970(m_micros.load());
    }
    void advance(double seconds) {
        m_micros += static_cast<std::int64_t>(std::llround(seconds * 1e6));
    }
    std::function<Date()> function() {
        return [this] { return now(); };
    }

    // How many times the clock has been read, and a wait until it has been read `count` times:
    // a thread of the unit has reached a step that reads it.
    std::int64_t reads() const {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }
    void waitForReads(std::int64_t count) const {
        std::unique_lock lock(m_mutex);
        m_read.wait(lock, [&] { return m_reads >= count; });
    }

private:
    std::atomic<std::int64_t> m_micros;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_read;
    mutable std::int64_t m_reads = 0;
};

// A gate one thread waits at until another opens it.
class Gate {
public:
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Gives up after a while, so that a fault makes a failure rather than a test that never ends.
    void wait() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; })) {
            ADD_FAILURE() << "a gate was never opened";
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The progress of a background scan once every scan of `jobs` has ended.
inline ScanProgress finishedScan(const ScanJobs& jobs, const std::string& id) {
    jobs.waitUntilIdle();
    const ScanProgress progress = jobs.progress(id);
    EXPECT_TRUE(progress.finished);
    return progress;
}

// A plan item of a cache folder named by its id, deleted by default.
inline PlanItem cacheItem(const std::string& id, std::int64_t sizeBytes = 10,
                          Autonomy autonomy = Autonomy::auto_) {
    return PlanItem{.id = id,
                    .path = "/home/me/Library/Caches/" + id,
                    .name = id,
                    .ruleID = "rule",
                    .category = CleanCategory::appCaches,
                    .tier = CleanTier::safe,
                    .autonomy = autonomy,
                    .scope = ItemScope::whole,
                    .sizeBytes = sizeBytes,
                    .fileCount = 1,
                    .regenerable = true,
                    .isSymlink = false,
                    .defaultAction = ItemAction::delete_,
                    .selected = true,
                    .reason = ""};
}

}  // namespace tidora::testing

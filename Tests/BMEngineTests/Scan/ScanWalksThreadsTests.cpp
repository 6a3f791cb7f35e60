// Shared walks: scans asked for while an equal walk waits join it, walks beyond the limit wait in
// order, each caller gets the walk's result (or its failure), and trackers follow the walk's.

#include "BMEngine/Scan/ScanWalks.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BMEngineTests/TestSupport.h"

namespace tidora {
namespace {

using testing::FakeClock;
using testing::Gate;

ScanOptions only(std::vector<CleanCategory> categories) {
    ScanOptions options;
    options.categories = std::move(categories);
    return options;
}

// A walk that notes the options of each run, lets the first run wait at a gate, and says in its
// result which run it was.
class RecordedWalks {
public:
    Gate firstEntered;
    Gate releaseFirst;

    ScanWalks::Walked walk(const ScanOptions& options, ScanTracker* tracker) {
        std::size_t run = 0;
        {
            const std::lock_guard lock(m_mutex);
            m_runs.push_back(options);
            m_trackers.push_back(tracker);
            run = m_runs.size();
        }
        if (run == 1) {
            firstEntered.open();
            releaseFirst.wait();
        }
        if (tracker != nullptr)
            tracker->searching(CleanCategory::appLeftovers, "/walk/" + std::to_string(run));
        return ScanWalks::Walked{.startedAt = {},
                                 .settings = {},
                                 .items = {},
                                 .skipped = {SkipNote{"walk", std::to_string(run)}}};
    }
    std::vector<ScanOptions> runs() {
        const std::lock_guard lock(m_mutex);
        return m_runs;
    }
    std::vector<ScanTracker*> trackers() {
        const std::lock_guard lock(m_mutex);
        return m_trackers;
    }

private:
    std::mutex m_mutex;
    std::vector<ScanOptions> m_runs;
    std::vector<ScanTracker*> m_trackers;
};

std::string runOf(const std::shared_ptr<const ScanWalks::Walked>& walked) {
    return walked->skipped.at(0).reason;
}

TEST(ScanWalksThreads, ScansAskedForWhileAnEqualWalkWaitsShareItAndWalksBeyondTheLimitWaitInOrder) {
    RecordedWalks walks;
    ScanWalks shared([&](const ScanOptions& options,
                         ScanTracker* tracker) { return walks.walk(options, tracker); },
                     1);
    const ScanOptions caches = only({CleanCategory::appCaches, CleanCategory::appLeftovers});
    ScanOptions rescan = caches;
    rescan.basePlanID = "0123456789";
    FakeClock clock;
    ScanTracker first("scan-b", {CleanCategory::appLeftovers}, {CleanCategory::appLeftovers},
                      clock.now(), clock.function());
    ScanTracker second("scan-c", {CleanCategory::appLeftovers}, {CleanCategory::appLeftovers},
                       clock.now(), clock.function());

    std::map<std::string, std::shared_ptr<const ScanWalks::Walked>> results;
    std::mutex mutex;
    std::vector<std::thread> scans;
    const auto ask = [&](const std::string& name, const ScanOptions& options,
                         ScanTracker* tracker) {
        scans.emplace_back([&, name, options, tracker] {
            auto walked = shared.walk(options, tracker);
            const std::lock_guard lock(mutex);
            results[name] = walked;
        });
    };
    ask("a", caches, nullptr);
    walks.firstEntered.wait();
    // One after the other, so that the order of asking is known.
    ask("b", caches, &first);
    shared.waitUntilQueued(1);
    ask("c", caches, &second);
    shared.waitUntilQueued(2);
    ask("d", only({CleanCategory::logs}), nullptr);
    shared.waitUntilQueued(3);
    ask("e", rescan, nullptr);  // the plan it refreshes plays no part in the walk
    shared.waitUntilQueued(4);
    walks.releaseFirst.open();
    for (std::thread& scan : scans) scan.join();

    EXPECT_EQ(walks.runs(),
              (std::vector<ScanOptions>{caches, caches, only({CleanCategory::logs})}));
    EXPECT_EQ(runOf(results["a"]), "1");
    EXPECT_EQ(runOf(results["b"]), "2");
    EXPECT_EQ(results["c"], results["b"]);
    EXPECT_EQ(results["e"], results["b"]);
    EXPECT_EQ(runOf(results["d"]), "3");

    // The shared walk reported to the first tracker given; the second shows the same steps under
    // its own id.
    EXPECT_EQ(walks.trackers(), (std::vector<ScanTracker*>{nullptr, &first, nullptr}));
    const ScanProgress followed = second.snapshot();
    EXPECT_EQ(followed.scanID, "scan-c");
    ASSERT_EQ(followed.steps.size(), 1u);
    EXPECT_EQ(followed.steps[0].status, ScanProgress::Status::running);
    EXPECT_EQ(followed.steps[0].currentPath, "/walk/2");
    // Each tracker ends on its own; ending one ends the steps both show.
    second.finish("plan-c", std::nullopt);
    EXPECT_TRUE(second.snapshot().finished);
    EXPECT_FALSE(first.snapshot().finished);
    EXPECT_EQ(first.snapshot().steps[0].status, ScanProgress::Status::done);
}

TEST(ScanWalksThreads, AWalkThatFailsFailsTheScanAndTheNextWalkRuns) {
    int runs = 0;
    ScanWalks shared(
        [&](const ScanOptions&, ScanTracker*) -> ScanWalks::Walked {
            if (++runs == 1) throw std::runtime_error("out of memory");
            return {};
        },
        1);
    EXPECT_THROW(shared.walk(ScanOptions{}, nullptr), std::runtime_error);
    EXPECT_NO_THROW(shared.walk(ScanOptions{}, nullptr));
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tidora

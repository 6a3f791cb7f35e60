#pragma once
// The engine over a temporary home folder (see Engine/EngineTestSupport.h), here with a recorded
// approval presenter, a running-applications query that a test can hold, a disk-usage build that
// is counted and can be held, and ways to reach the quarantine's purge worker.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BMEngineTests/Engine/EngineTestSupport.h"

namespace tidora {

inline void PrintTo(const PurgeStatus& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }
inline void PrintTo(const ScheduleStatus& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }
inline void PrintTo(const ApprovalRequest& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }

class EngineServicesTestAccess {
public:
    // Builds indexes on one thread and counts them; `before` runs first (a test may hold it).
    static void countBuilds(Engine& engine, std::shared_ptr<std::atomic<int>> builds,
                            std::function<void()> before = {}) {
        engine.m_buildUsageIndex = [builds, before](const std::string& root, int depth, Date now) {
            ++*builds;
            if (before) before();
            return DiskUsageIndex::build(root, depth, now, 1);
        };
    }
    static std::size_t usageIndexCount(Engine& engine) {
        const Engine::Lock lock(engine.m_mutex);
        return engine.m_usageIndexes.size();
    }
    static void waitForPurge(Engine& engine) { engine.m_purge.waitUntilIdle(); }
    static bool purgeRunning(Engine& engine) { return engine.m_purge.isRunning(); }
};

namespace testing {

struct ServicesHome : EngineHome {
    std::mutex presentedMutex;
    std::vector<std::string> presented;
    std::mutex queryMutex;
    std::shared_ptr<Gate> holdRunningQuery;
    // The next running-applications query opens runningQueryEntered and waits until the returned
    // gate is opened.
    std::shared_ptr<Gate> holdNextRunningQuery() {
        const std::lock_guard lock(queryMutex);
        holdRunningQuery = std::make_shared<Gate>();
        return holdRunningQuery;
    }
    Gate runningQueryEntered;

    explicit ServicesHome(History history = History::memory) : EngineHome(history) {}

    std::unique_ptr<Engine> engine(Engine::Configuration configuration = {}) {
        return std::make_unique<Engine>(
            rules, SafetyGuard(SafetyPolicy::standard(home().string())), quarantine(), store,
            AppInventory({(home() / "Applications").string()}), appLocator,
            [this] {
                std::shared_ptr<Gate> hold;
                {
                    const std::lock_guard lock(queryMutex);
                    hold = std::exchange(holdRunningQuery, nullptr);
                }
                if (hold) {
                    runningQueryEntered.open();
                    hold->wait();
                }
                return running;
            },
            [this](const std::string& id) {
                const std::lock_guard lock(presentedMutex);
                presented.push_back(id);
            },
            docker ? docker : std::optional<DockerFinder>(DockerFinder(home().string(), std::string())), nullptr,
            cloud, configuration, clock.function());
    }

    std::vector<std::string> presentedIDs() {
        const std::lock_guard lock(presentedMutex);
        return presented;
    }
};

// Quarantines cache files of the given sizes (named by `prefix` and their position) with one real
// clean through the engine, at the clock's time; returns the operation.
inline OperationSummary quarantineFiles(ServicesHome& home, Engine& engine, const std::string& prefix,
                                        const std::vector<std::int64_t>& sizes) {
    std::vector<PlanItem> items;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string relative = "Library/Caches/" + prefix + std::to_string(i);
        home.file(relative + "/data", 10);
        items.push_back(home.planItem(relative, ItemAction::quarantine, Autonomy::auto_, sizes[i]));
        ids.push_back(items.back().id);
    }
    const CleanPlan plan = EngineTestAccess::storePlan(engine, items);
    return engine.clean(request(plan.id, ids), app);
}

inline std::vector<QuarantineReference> references(const OperationSummary& operation) {
    std::vector<QuarantineReference> result;
    for (const OperationItem& item : operation.items) result.push_back({operation.id, item.itemID});
    return result;
}

inline std::vector<std::string> pathsOf(const std::vector<QuarantinedItem>& items) {
    std::vector<std::string> result;
    for (const QuarantinedItem& item : items) result.push_back(item.path);
    return result;
}

// A Docker program that refuses every removal with `error`.
inline DockerFinder refusingDocker(const std::string& home, const std::string& error) {
    return DockerFinder(home, std::string("/usr/bin/docker"),
                        [error](const std::string&, const std::vector<std::string>&) {
                            return DockerFinder::RunResult{1, "", error};
                        });
}

}  // namespace testing
}  // namespace tidora
